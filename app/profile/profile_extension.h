#pragma once
// The operations on one profile's file that the update logic builds on:
// recovering the file, downloading the account's subscription configuration,
// validating new bytes (our own checks, then the core's trial load), replacing
// the active file crash-safely, staging a candidate for the next start, and
// reading a staged candidate back only while it belongs to the active file.
#include "common/app_path.h"
#include "core/core_controller.h"
#include "models/profile.h"
#include "profile/file_replacement.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace mv {

/// The user text of a subscription whose node list is empty.
inline const QString kEmptyProxyListText = QStringLiteral("订阅配置错误：节点列表为空，请联系客服处理");

/// Where a subscription's text comes from (the account's backend endpoint).
using SubscriptionFetcher = std::function<QCoro::Task<QString>()>;
/// The account's subscription endpoint through the user service.
SubscriptionFetcher accountSubscriptionFetcher();

/// Whether a failed download may pass on a later attempt: socket failures,
/// time-outs, connection errors, failures of no particular kind and HTTP
/// 408, 429 and 5xx; not a rejected certificate, a cancel, another status,
/// a malformed answer or a business error.
bool isRetryableFetchFailure(const std::exception_ptr &error);

/// Downloads the subscription text as UTF-8 bytes; any failure becomes a
/// ProfileUpdateFetchException.
QCoro::Task<QByteArray> fetchUpdateBytes(SubscriptionFetcher fetcher = accountSubscriptionFetcher());

class ProfileExtension {
public:
    ProfileExtension(Profile profile, CoreController &core, AppPath &paths = appPath());

    const Profile &profile() const { return m_profile; }
    /// The active file's path; throws InvalidArgumentError for an unsafe id.
    QString filePath() const;
    QString stagedPath() const { return filePath() + QStringLiteral(".pending"); }

    /// Recovers an interrupted replacement; whether the active file exists.
    bool check() const;
    /// Downloads when there is no file and the profile has a URL.
    QCoro::Task<> checkAndUpdate(SubscriptionFetcher fetcher = accountSubscriptionFetcher());
    QCoro::Task<Profile> update(SubscriptionFetcher fetcher = accountSubscriptionFetcher());

    /// Throws with the reason when the bytes must not become a profile.
    QCoro::Task<> validateUpdateBytes(QByteArray bytes);
    /// Validate, replace the active file, drop staged files; the new record.
    QCoro::Task<Profile> saveSubscriptionUpdate(QByteArray bytes);
    /// The record after a successful update.
    Profile profileAfterSubscriptionUpdate() const;
    /// Deletes the staged candidate and its side files; never fails.
    void deleteStagedUpdateFiles() const;
    /// The active file, recovered or created empty.
    QString getFile() const;

    AtomicFileReplacement beginValidatedActiveUpdate(const QByteArray &bytes) const;
    AtomicFileReplacement beginValidatedStagedUpdate(const QByteArray &bytes) const;
    /// The staged candidate, whole, while it belongs to the active file;
    /// otherwise it is deleted and the answer is none.
    std::optional<QByteArray> readStagedUpdateBytes() const;

private:
    std::optional<QByteArray> readActiveBytes() const;

    Profile m_profile;
    CoreController &m_core;
    AppPath &m_paths;
};

} // namespace mv

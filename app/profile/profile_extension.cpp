/*
 * Fetches, checks and stores the subscription content of one profile. An update runs fetch,
 * validation, file replacement and removal of staged files in that order, so a failed fetch or
 * check leaves the stored file as it was. A second route parks new content in a staged file,
 * encoded together with the active content, and hands it back only while it still matches the
 * active file. Reads of either file run recovery first, so an interrupted replacement is settled
 * before its bytes are used. The held profile is not modified; an update returns a changed copy.
 */
#include "profile/profile_extension.h"

#include "common/app_exception.h"
#include "common/common_print.h"
#include "common/http_client_exception.h"
#include "platform/atomic_file.h"
#include "profile/profile_guard.h"
#include "profile/profile_update_coordinator.h"
#include "services/api_exception.h"
#include "services/user_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mv {

namespace {

// A 503 or 429 may pass with time and is worth another try, a 404 is not. A missing status counts
// as not retryable.
bool isRetryableStatus(std::optional<int> status) {
    if (!status) return false;
    return *status == 408 || *status == 429 || (*status >= 500 && *status <= 599);
}

// A missing file gives `nullopt` and one over the limit an empty array, so callers can tell the
// two apart. A file that exists but cannot be opened throws.
std::optional<QByteArray> readBounded(const QString &path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (file.size() > kMaxProfileBytes + 1024) return QByteArray(); // never matches, never handed on
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") +
                              file.errorString());
    return file.readAll();
}

/// The raw-text test for an empty node list (also inside a group).
void refuseEmptyProxyList(const QByteArray &bytes) {
    // These forms are compared byte for byte, with no YAML parsing, so a match does not depend on
    // how far the key is indented.
    const QByteArray emptyLists[] = {QByteArrayLiteral("proxies: []"), QByteArrayLiteral("proxies:\n  []"),
                                     QByteArrayLiteral("proxies: [ ]")};
    for (const QByteArray &form : emptyLists) {
        if (!bytes.contains(form)) continue;
        commonPrint().logDiagnostic(
            QStringLiteral("Subscription profile validation failed"),
            DiagnosticInfo{.cause = QStringLiteral("empty_proxy_list"),
                           .component = QStringLiteral("profile_config"),
                           .errorCode = QStringLiteral("APP_PROFILE_EMPTY_PROXY_LIST"),
                           .operation = QStringLiteral("validate"),
                           .schema = QStringLiteral("profile_config_v1"),
                           .logLevel = LogLevel::error});
        throw AppException(kEmptyProxyListText);
    }
}

} // namespace

SubscriptionFetcher accountSubscriptionFetcher() {
    return []() -> QCoro::Task<QString> {
        auto request = userService().getSubscribeConfig();
        QString text = co_await std::move(request);
        co_return text;
    };
}

// Rethrowing is how the stored exception gets its type back, so that the handlers can sort it.
// Failures of an unlisted type end in the last handler and are not retried.
bool isRetryableFetchFailure(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiRequestFailure &e) {
        switch (e.kind()) {
        case HttpFailureKind::badCertificate:
        case HttpFailureKind::cancelled:
            return false;
        case HttpFailureKind::badResponse:
            // The status of the exception itself wins, and that of the attached response is used
            // only when the first is absent. With neither, the answer is no retry.
            return isRetryableStatus(
                e.statusCode() ? e.statusCode()
                               : (e.response() ? std::optional<int>(e.response()->status) : std::nullopt));
        // The remaining kinds carry no verdict from the server about the request, so they count as
        // passing trouble.
        default:
            return true;
        }
    } catch (const HttpClientException &e) {
        switch (e.kind()) {
        case HttpFailureKind::badCertificate:
        case HttpFailureKind::cancelled:
            return false;
        case HttpFailureKind::badResponse:
            return isRetryableStatus(e.statusCode());
        default:
            return true;
        }
    } catch (const SocketError &) {
        return true;
    } catch (const TimeoutError &) {
        return true;
    } catch (...) {
        return false;
    }
}

QCoro::Task<QByteArray> fetchUpdateBytes(SubscriptionFetcher fetcher) {
    std::exception_ptr failure;
    QString text;
    try {
        // The call itself is inside the `try` as well, so a fetcher that throws before it returns
        // a task is reported like a failed download.
        auto request = fetcher();
        text = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        QString detail;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            detail = QString::fromUtf8(e.what());
        } catch (...) {
        }
        // Callers see one exception type for each failed fetch, with the retry decision already
        // made. The detail stays empty when the failure is not a `std::exception`.
        throw ProfileUpdateFetchException(isRetryableFetchFailure(failure), detail);
    }
    co_return text.toUtf8();
}

ProfileExtension::ProfileExtension(Profile profile, CoreController &core, AppPath &paths)
    : m_profile(std::move(profile)), m_core(core), m_paths(paths) {}

QString ProfileExtension::filePath() const {
    return m_paths.getProfilePath(m_profile.id);
}

bool ProfileExtension::check() const {
    // This can change the disk: a backup left by a crash is put back and then counts as present.
    return restorePreviousFileIfNeeded(filePath());
}

QCoro::Task<> ProfileExtension::checkAndUpdate(SubscriptionFetcher fetcher) {
    const bool present = check();
    // A file restored by `check` is enough, so nothing is downloaded then. A profile without a URL
    // has no source to fetch from and ends here even when its file is missing.
    if (present || m_profile.url.isEmpty()) co_return;
    auto updating = update(std::move(fetcher));
    co_await std::move(updating);
}

QCoro::Task<Profile> ProfileExtension::update(SubscriptionFetcher fetcher) {
    QByteArray bytes = co_await fetchUpdateBytes(std::move(fetcher));
    Profile updated = co_await saveSubscriptionUpdate(std::move(bytes));
    co_return updated;
}

QCoro::Task<> ProfileExtension::validateUpdateBytes(QByteArray bytes) {
    // Our own bounds first: hostile bytes never reach the core or the disk.
    checkProfileBytes(bytes);
    // The core answers with an empty text when it accepts the bytes. Its verdict comes before the
    // empty-list test, so content that fails both is reported with the core's text.
    const QString verdict = co_await m_core.validateConfigFormBytes(bytes);
    if (!verdict.isEmpty()) throw AppException(verdict);
    refuseEmptyProxyList(bytes);
}

QCoro::Task<Profile> ProfileExtension::saveSubscriptionUpdate(QByteArray bytes) {
    const QString target = filePath(); // refuses an unsafe id before anything happens
    // The bytes are passed by value, so this coroutine keeps its own copy to write after the
    // check.
    co_await validateUpdateBytes(bytes);
    replaceFileAtomically(target, bytes);
    // Reached only after the replacement was committed, so a failed one keeps the staged
    // candidate.
    deleteStagedUpdateFiles();
    co_return profileAfterSubscriptionUpdate();
}

Profile ProfileExtension::profileAfterSubscriptionUpdate() const {
    Profile p = m_profile;
    // Only an absent label is filled in; one that is set stays, even when it is an empty text.
    if (!p.label) p.label = QStringLiteral("VIP订阅");
    p.lastUpdateDate = DateTime::now();
    p.subscriptionInfo.reset();
    p.isUpdating = false;
    return p;
}

void ProfileExtension::deleteStagedUpdateFiles() const {
    const QString staged = stagedPath();
    for (const QString &suffix : {QString(), QStringLiteral(".previous"), QStringLiteral(".updating")})
        deleteQuietly(staged + suffix);
}

QString ProfileExtension::getFile() const {
    const QString path = filePath();
    // With no file and nothing to restore, an empty private file is created so that the returned
    // path exists.
    if (!restorePreviousFileIfNeeded(path)) {
        ensurePrivateFolder(QFileInfo(path).absolutePath());
        QFile file(path);
        // `NewOnly` refuses to open a file that already exists, so one that appeared since the
        // recovery is not truncated. The `exists` test then accepts it instead of throwing.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !file.exists())
            throw FileSystemError(QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                                  file.errorString());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return path;
}

// Nothing is checked here: the caller must have validated the bytes, and must end the returned
// handle with `commit` or `rollback`.
AtomicFileReplacement ProfileExtension::beginValidatedActiveUpdate(const QByteArray &bytes) const {
    return beginFileReplacement(filePath(), bytes);
}

std::optional<QByteArray> ProfileExtension::readActiveBytes() const {
    const QString path = filePath();
    // The answer is not needed, as `readBounded` reports a missing file itself. While a
    // replacement of this path is open, recovery does nothing and the bytes read are the new,
    // uncommitted ones.
    restorePreviousFileIfNeeded(path);
    return readBounded(path);
}

AtomicFileReplacement ProfileExtension::beginValidatedStagedUpdate(const QByteArray &bytes) const {
    // The active content is read now and encoded with the candidate, which lets
    // `readStagedUpdateBytes` notice later that the profile has changed in between.
    const std::optional<QByteArray> active = readActiveBytes();
    return beginFileReplacement(stagedPath(), encodeStagedProfileCandidate(active, bytes));
}

std::optional<QByteArray> ProfileExtension::readStagedUpdateBytes() const {
    const QString staged = stagedPath();
    restorePreviousFileIfNeeded(staged);
    if (!QFileInfo::exists(staged)) return std::nullopt;
    const std::optional<QByteArray> candidate = readBounded(staged);
    const std::optional<QByteArray> active = readActiveBytes();
    // The candidate is returned in its stored, encoded form. An oversized file arrives as an empty
    // array and does not match. A candidate that fails the match is deleted below, so the next
    // call finds no staged file.
    if (candidate && stagedProfileCandidateMatchesActive(active, *candidate)) return candidate;
    deleteStagedUpdateFiles();
    return std::nullopt;
}

} // namespace mv

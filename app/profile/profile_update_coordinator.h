#pragma once
// What the profile refresh flows share: the staged-candidate format that ties
// a pending update to the active file it was made against, the single-flight
// holder, the retry ladder, the download-outside / commit-inside operation,
// the apply-only-while-still-needed operation, the choice of the current
// profile, the owner of a file in the profiles folder, and the start-up
// recovery of the profile files.
#include "common/app_exception.h"
#include "common/safe_diagnostic_exception.h"
#include "enum/enum_support.h"
#include "platform/completer.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mv {

MV_ENUM(ProfileUpdateApplyMode, foreground, immediate, debounced, staged, skip)
MV_ENUM(ProfileRefreshAttemptResult, success, transientFailure, permanentFailure, inactiveTarget, superseded)

/// Downloading a subscription's bytes failed; `retryable` when a later
/// attempt may pass.
class ProfileUpdateFetchException : public AppException, public SafeDiagnosticException {
public:
    explicit ProfileUpdateFetchException(bool retryable, QString detail = {});
    MV_EXCEPTION_NAME(ProfileUpdateFetchException)
    bool retryable() const { return m_retryable; }
    /// What went wrong underneath (for logs; never shown).
    const QString &detail() const { return m_detail; }

    QString diagnosticErrorCode() const override { return QStringLiteral("APP_PROFILE_UPDATE_FETCH_FAILED"); }
    QString diagnosticCause() const override;
    TextMap diagnosticFacts() const override;

private:
    bool m_retryable;
    QString m_detail;
};

// --- Staged candidates ---------------------------------------------------------

inline const QByteArray kStagedHeaderPrefix = QByteArrayLiteral("# tessara-active-sha256: ");

/// Lower-case hexadecimal SHA-256 of the bytes, or "missing" without bytes.
QString profileBytesFingerprint(const std::optional<QByteArray> &bytes);
/// The header line naming the active file's fingerprint, then the candidate.
QByteArray encodeStagedProfileCandidate(const std::optional<QByteArray> &active, const QByteArray &candidate);
/// Whether a staged file was made against exactly this active content.
bool stagedProfileCandidateMatchesActive(const std::optional<QByteArray> &active, const QByteArray &staged);

// --- Choosing and owning -------------------------------------------------------

/// False without a current id; else whether the ids are equal.
bool isForegroundSubscriptionTarget(const std::optional<QString> &currentId, const QString &profileId);
/// The current id when listed, else the preferred one when listed, else the
/// first; none without ids.
std::optional<QString> resolveCurrentProfileId(const std::optional<QString> &currentId,
                                               const std::optional<QString> &preferredId,
                                               const std::vector<QString> &ids);
/// The id of the profile that owns a file of the profiles folder (its own
/// file, staged candidate, side files or provider folder).
QString profileCacheOwnerId(const QString &path);

/// Start-up: finishes every interrupted replacement of the profiles' files
/// and staged candidates and removes their stale download files. A file that
/// cannot be recovered now is logged ("Profile cache recovery deferred") and
/// left for its next access.
void recoverProfileFiles(const QString &profilesFolder, const std::vector<QString> &profileIds);

// --- Coordination --------------------------------------------------------------

/// One running action at a time; callers that come while it runs share its
/// result. A finished result is never cached.
template<class T> class SingleFlight {
    using Outcome = std::pair<std::optional<T>, std::exception_ptr>;
    struct Flight {
        Completer<Outcome> done;
    };

public:
    bool isRunning() const { return m_inFlight != nullptr; }
    /// Forgets the running action: its callers still get its result, the
    /// next `run` starts a new one.
    void reset() { m_inFlight.reset(); }

    QCoro::Task<T> run(std::function<QCoro::Task<T>()> action) {
        if (auto joined = m_inFlight) {
            Outcome shared = co_await joined->done;
            if (shared.second) std::rethrow_exception(shared.second);
            co_return std::move(*shared.first);
        }
        auto flight = std::make_shared<Flight>();
        m_inFlight = flight;
        Outcome outcome;
        try {
            auto task = action();
            T value = co_await std::move(task);
            outcome.first = std::move(value);
        } catch (...) {
            outcome.second = std::current_exception();
        }
        if (m_inFlight == flight) m_inFlight.reset();
        flight->done.complete(outcome);
        if (outcome.second) std::rethrow_exception(outcome.second);
        co_return std::move(*outcome.first);
    }

private:
    std::shared_ptr<Flight> m_inFlight;
};

/// The waits between transient failures: 2 s, 5 s, 15 s, then 60 s.
std::chrono::milliseconds profileRefreshRetryDelay(int retryIndex);

/// Repeats the attempt until it succeeds (true), a non-transient result or
/// the may-go-on test ends it (false). No upper bound on attempts.
QCoro::Task<bool>
retryProfileRefreshUntilSuccess(std::function<QCoro::Task<ProfileRefreshAttemptResult>()> attempt,
                                std::function<bool()> mayGoOn,
                                std::function<QCoro::Task<>(std::chrono::milliseconds)> wait);

using ExclusiveBoolRunner = std::function<QCoro::Task<bool>(std::function<QCoro::Task<bool>()>)>;
using ExclusiveRunner = std::function<QCoro::Task<>(std::function<QCoro::Task<>()>)>;

/// Downloads outside the exclusive section, then commits inside it while
/// the update is still current; answers the commit's result, or false.
template<class T>
QCoro::Task<bool> fetchProfileUpdateBeforeExclusiveCommit(std::function<QCoro::Task<bool>(T)> commit,
                                                          std::function<QCoro::Task<T>()> download,
                                                          ExclusiveBoolRunner runner,
                                                          std::function<bool()> stillCurrent) {
    auto downloading = download();
    T bytes = co_await std::move(downloading);
    std::function<QCoro::Task<bool>()> inside = [commit, stillCurrent,
                                                 bytes = std::move(bytes)]() -> QCoro::Task<bool> {
        const bool current = stillCurrent();
        if (!current) co_return false;
        auto committing = commit(bytes);
        const bool committed = co_await std::move(committing);
        co_return committed;
    };
    auto running = runner(std::move(inside));
    const bool result = co_await std::move(running);
    co_return result;
}

/// Runs the apply inside the exclusive section, only when it is still needed
/// at that moment.
QCoro::Task<> applyUpdatedProfileIfStillNeeded(std::function<QCoro::Task<>()> apply,
                                               std::function<bool()> stillNeeded, ExclusiveRunner runner);

} // namespace mv

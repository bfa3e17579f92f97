/*
 * Holds the rules a profile refresh follows from download failure to commit. A staged candidate
 * carries the fingerprint of the active bytes in its first line, so a later comparison tells
 * whether the active file has changed since. The retry loop and the guarded apply take their
 * conditions, waits and exclusive runner as functions, and ask the conditions again after a
 * suspension because the state may have moved on. The file helpers map names back to profile ids
 * and recover each profile's active and staged files.
 */
#include "profile/profile_update_coordinator.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "profile/file_replacement.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

namespace mv {

ProfileUpdateFetchException::ProfileUpdateFetchException(bool retryable, QString detail)
    : AppException(QStringLiteral("获取订阅配置失败")), m_retryable(retryable), m_detail(std::move(detail)) {}

QString ProfileUpdateFetchException::diagnosticCause() const {
    return m_retryable ? QStringLiteral("transient_network_failure")
                       : QStringLiteral("permanent_response_failure");
}

TextMap ProfileUpdateFetchException::diagnosticFacts() const {
    return TextMap{
        {QStringLiteral("retryable"), m_retryable ? QStringLiteral("true") : QStringLiteral("false")}};
}

// No file and an empty file stay distinct: the first gives "missing", the second the SHA-256 of
// zero bytes. A candidate staged without an active file therefore stops matching once even an
// empty one appears.
QString profileBytesFingerprint(const std::optional<QByteArray> &bytes) {
    if (!bytes) return QStringLiteral("missing");
    return QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray encodeStagedProfileCandidate(const std::optional<QByteArray> &active,
                                        const QByteArray &candidate) {
    QByteArray out = kStagedHeaderPrefix + profileBytesFingerprint(active).toLatin1() + '\n';
    out += candidate;
    return out;
}

bool stagedProfileCandidateMatchesActive(const std::optional<QByteArray> &active, const QByteArray &staged) {
    const qsizetype lineEnd = staged.indexOf('\n');
    // Covers both a file without a newline (-1) and one whose first line is empty (0); neither can
    // hold the header.
    if (lineEnd <= 0) return false;
    const QString header = QString::fromUtf8(staged.left(lineEnd));
    const QString prefix = QString::fromLatin1(kStagedHeaderPrefix);
    if (!header.startsWith(prefix)) return false;
    // trimmed() lets a header line that ends in CR LF still match.
    return header.mid(prefix.size()).trimmed() == profileBytesFingerprint(active);
}

bool isForegroundSubscriptionTarget(const std::optional<QString> &currentId, const QString &profileId) {
    return currentId && *currentId == profileId;
}

// An id that is no longer listed is passed over: with ids {a, b}, current c and preferred b the
// answer is b; with preferred d it is a.
std::optional<QString> resolveCurrentProfileId(const std::optional<QString> &currentId,
                                               const std::optional<QString> &preferredId,
                                               const std::vector<QString> &ids) {
    if (ids.empty()) return std::nullopt;
    const auto listed = [&](const std::optional<QString> &id) {
        return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
    };
    if (listed(currentId)) return currentId;
    if (listed(preferredId)) return preferredId;
    return ids.front();
}

// Strips from the outside in. "42.yaml.pending.17-3.download" loses the download part, then
// ".pending", then ".yaml", leaving "42". ".pending" has to come last among the suffixes because a
// staged file has side files of its own, such as "42.yaml.pending.previous".
QString profileCacheOwnerId(const QString &path) {
    QString name = path;
    name.replace(u'\\', u'/');
    name = name.mid(name.lastIndexOf(u'/') + 1);
    static const QRegularExpression download(QStringLiteral("\\.[0-9]+-[0-9]+\\.download$"));
    const auto match = download.match(name);
    if (match.hasMatch()) name.truncate(match.capturedStart());
    for (const QString suffix :
         {QStringLiteral(".updating"), QStringLiteral(".previous"), QStringLiteral(".pending")})
        while (name.endsWith(suffix))
            name.chop(suffix.size());
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 is kept, so a name such as ".yaml" does not become an empty id.
    if (dot > 0) name.truncate(dot);
    return name;
}

void recoverProfileFiles(const QString &profilesFolder, const std::vector<QString> &profileIds) {
    const QDir folder(profilesFolder);
    for (const QString &id : profileIds) {
        // The id becomes part of a path, so one that is not a plain file name is skipped before
        // any file is touched.
        if (!isSafeFileName(id)) continue;
        const QString active = folder.filePath(id + QStringLiteral(".yaml"));
        for (const QString &target : {active, active + QStringLiteral(".pending")}) {
            // Caught per file, so one that cannot be recovered does not keep the remaining files
            // from their turn.
            try {
                restorePreviousFileIfNeeded(target);
            } catch (...) {
                commonPrint().logError(QStringLiteral("Profile cache recovery deferred"),
                                       std::current_exception(),
                                       LogErrorOptions{.logLevel = LogLevel::warning});
            }
        }
    }
}

std::chrono::milliseconds profileRefreshRetryDelay(int retryIndex) {
    using namespace std::chrono_literals;
    static constexpr std::chrono::milliseconds kLadder[] = {2s, 5s, 15s, 60s};
    // Clamped at both ends: a negative index waits 2 s, and index 3 and above stay at 60 s.
    return kLadder[std::clamp(retryIndex, 0, 3)];
}

QCoro::Task<bool>
retryProfileRefreshUntilSuccess(std::function<QCoro::Task<ProfileRefreshAttemptResult>()> attempt,
                                std::function<bool()> mayGoOn,
                                std::function<QCoro::Task<>(std::chrono::milliseconds)> wait) {
    int n = 0;
    for (;;) {
        // Asked at the top of every round, so also after a wait, during which the target may have
        // changed. An exception from the attempt is not caught here and ends the loop.
        const bool goOn = mayGoOn();
        if (!goOn) co_return false;
        auto attempting = attempt();
        const ProfileRefreshAttemptResult result = co_await std::move(attempting);
        switch (result) {
        case ProfileRefreshAttemptResult::success:
            co_return true;
        case ProfileRefreshAttemptResult::permanentFailure:
        case ProfileRefreshAttemptResult::inactiveTarget:
        case ProfileRefreshAttemptResult::superseded:
            co_return false;
        case ProfileRefreshAttemptResult::transientFailure:
            break;
        }
        // Asked before the wait too, so that a refresh no longer wanted ends now and not up to 60
        // s later.
        const bool stillGoOn = mayGoOn();
        if (!stillGoOn) co_return false;
        auto waiting = wait(profileRefreshRetryDelay(n));
        co_await std::move(waiting);
        ++n;
    }
}

QCoro::Task<> applyUpdatedProfileIfStillNeeded(std::function<QCoro::Task<>()> apply,
                                               std::function<bool()> stillNeeded, ExclusiveRunner runner) {
    // The test runs inside the exclusive section because the answer can change while waiting to
    // enter it. A lambda coroutine reads its captures from the closure object, so the runner must
    // keep the closure alive until its task ends.
    std::function<QCoro::Task<>()> inside = [apply, stillNeeded]() -> QCoro::Task<> {
        const bool needed = stillNeeded();
        if (!needed) co_return;
        auto applying = apply();
        co_await std::move(applying);
    };
    auto running = runner(std::move(inside));
    co_await std::move(running);
}

} // namespace mv

// The subscription side of GlobalUser: the account's profile (the first one
// of the configuration) is created from the subscription text when no profile
// exists, brought up to date on request, and retried in the background on
// the ladder 2 s, 5 s, 15 s, then 60 s while the network lets attempts down.
// Download, validation, crash-safe replacement and applying belong to the
// controller (AccountProfileSink); this side decides when, in which mode, how
// often, and how to read the outcome.
#include "state/global_user.h"

#include "common/common_print.h"
#include "platform/coro.h"
#include "platform/detached.h"
#include "profile/profile_extension.h"
#include "providers/state_records.h"
#include "state/account_services.h"

#include <algorithm>

namespace mv {

namespace {

// Both arguments are taken by value, so the sleeping coroutine owns its token and does not depend
// on the notifier's member, which is replaced while a loop may still be waiting.
QCoro::Task<> waitForSubscriptionRetry(std::chrono::milliseconds delay, CancelToken wake) {
    co_await sleepFor(delay, std::move(wake));
}

// The reference leads into the shared records, which can change at a suspension. Callers therefore
// ask again after each co_await, and copy a profile they need across one.
const Config &accountConfig() {
    return stateRecords().config;
}

bool accountProfileExists(const QString &id) {
    const auto &profiles = accountConfig().profiles;
    return std::any_of(profiles.begin(), profiles.end(), [&](const Profile &p) { return p.id == id; });
}

// A copy is returned, so the caller can hold it while the list changes; nullopt means the profile
// is no longer there.
std::optional<Profile> accountProfileById(const QString &id) {
    for (const Profile &p : accountConfig().profiles)
        if (p.id == id) return p;
    return std::nullopt;
}

} // namespace

// Each attempt keeps the session number it started with and passes here only while that number
// stands. An attempt begun at 4 is stale once the counter reads 5, even if the same account is
// still signed in.
bool GlobalUser::subscriptionAttemptCurrent(qint64 session) const {
    return mounted() && value().isLoggedIn && m_subscriptionSession == session;
}

// The counter goes up first, so anything triggered by the later steps already sees the old session
// as stale. With resetLoop false the loop marker, the started flag and the flight stay, yet a
// running loop still loses its session and is woken.
void GlobalUser::invalidateSubscriptionRefreshSession(bool resetLoop) {
    ++m_subscriptionSession;
    if (resetLoop) {
        m_backgroundTask.reset();
        m_backgroundStarted = false;
        // Dropping the flight lets the next synchronisation begin its own run instead of being
        // tied to one that belongs to the ended session.
        m_subscriptionFlight.reset();
    }
    if (auto *sink = m_services->profileSink) sink->invalidateProfileUpdateRequests();
    // A loop of the old session that waits for its next attempt ends now
    // (it holds the notifier; left asleep it would outlive the cell).
    std::exchange(m_backgroundWake, CancelToken()).cancel();
}

// The started flag stays set after the loop has ended, so repeated calls do nothing until an
// invalidation clears it. Only restart, or a forced refresh, gets past it within one sign-in.
void GlobalUser::refreshSubscriptionInBackground(bool restart) {
    if (restart) invalidateSubscriptionRefreshSession();
    if (!value().isLoggedIn || m_backgroundStarted || m_backgroundTask) return;
    m_backgroundStarted = true;
    // The new number belongs to this loop alone; attempts that captured an earlier one become
    // stale here.
    const qint64 session = ++m_subscriptionSession;
    const qint64 successCount = m_syncSuccessCount;
    // Only the pointer's identity matters, the int is never read. It must be stored before the
    // loop is called, because a QCoro task runs at once up to its first suspension and may already
    // clear the member.
    auto task = std::make_shared<int>(0);
    m_backgroundTask = task;
    mv::detach(backgroundLoop(session, successCount, task),
               QStringLiteral("Background subscription refresh"));
}

QCoro::Task<> GlobalUser::backgroundLoop(qint64 session, qint64 successCount, std::shared_ptr<int> task) {
    // This reference keeps the notifier alive across every suspension below, which is what lets
    // the lambdas capture a plain this.
    auto self = shared_from_this();
    bool succeeded = false;
    std::exception_ptr failure;
    try {
        std::function<QCoro::Task<ProfileRefreshAttemptResult>()> attempt = [this] {
            return synchronizeSubscription(ProfileUpdateApplyMode::immediate, AfterApply());
        };
        // A success reached by another path also ends the loop: if the count was 3 at the start
        // and a different synchronisation raises it to 4, no further attempt is wanted.
        std::function<bool()> mayGoOn = [this, session, successCount] {
            return mounted() && value().isLoggedIn && m_subscriptionSession == session &&
                   m_syncSuccessCount == successCount;
        };
        // The token is copied now, so a later invalidation cancels exactly this loop's waits,
        // while the fresh token it installs serves the next loop.
        std::function<QCoro::Task<>(std::chrono::milliseconds)> wait =
            [wake = m_backgroundWake](std::chrono::milliseconds delay) {
                return waitForSubscriptionRetry(delay, wake);
            };
        auto retrying = retryProfileRefreshUntilSuccess(attempt, mayGoOn, wait);
        succeeded = co_await std::move(retrying);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a restart the member holds the newer loop's marker; clearing it without this
    // comparison would make that loop look finished.
    if (m_backgroundTask == task) m_backgroundTask.reset();
    if (failure) {
        // An exception is logged even for a stale loop, but a plain lack of success is reported
        // only if the session still stands and no other path succeeded.
        commonPrint().log(QStringLiteral("[APP] 后台订阅刷新异常，继续使用本地缓存"), LogLevel::warning);
    } else if (!succeeded && m_syncSuccessCount == successCount && mounted() && value().isLoggedIn &&
               m_subscriptionSession == session) {
        commonPrint().log(QStringLiteral("[APP] 后台订阅刷新未完成，继续使用本地缓存"), LogLevel::warning);
    }
}

QCoro::Task<ProfileRefreshAttemptResult> GlobalUser::refreshSubscriptionNow(AfterApply afterForegroundApply) {
    return ensureSubscribeUrlFor(ProfileUpdateApplyMode::foreground, true, std::move(afterForegroundApply));
}

QCoro::Task<bool> GlobalUser::ensureSubscribeUrl(bool applyUpdatedProfile) {
    auto self = shared_from_this();
    const auto mode = applyUpdatedProfile ? ProfileUpdateApplyMode::immediate : ProfileUpdateApplyMode::skip;
    auto ensuring = ensureSubscribeUrlFor(mode, false, AfterApply());
    const ProfileRefreshAttemptResult result = co_await std::move(ensuring);
    if (result != ProfileRefreshAttemptResult::success) co_return false;
    co_return !accountConfig().profiles.empty();
}

// Unforced, an existing profile is enough and no request is made. Forced, the present session and
// its background loop end first, so the foreground run does not compete with them; the outcome
// then decides whether a loop is needed again.
QCoro::Task<ProfileRefreshAttemptResult>
GlobalUser::ensureSubscribeUrlFor(ProfileUpdateApplyMode mode, bool force, AfterApply afterForegroundApply) {
    auto self = shared_from_this();
    if (!value().isLoggedIn) co_return ProfileRefreshAttemptResult::superseded;
    if (!force && !accountConfig().profiles.empty()) co_return ProfileRefreshAttemptResult::success;
    if (force) invalidateSubscriptionRefreshSession();
    auto syncing = synchronizeSubscription(mode, std::move(afterForegroundApply));
    ProfileRefreshAttemptResult result = co_await std::move(syncing);
    // The profile can vanish between the commit and this point. Success with an empty list is
    // turned into a transient failure, so a forced refresh goes on to retry in the background.
    if (result == ProfileRefreshAttemptResult::success && accountConfig().profiles.empty())
        result = ProfileRefreshAttemptResult::transientFailure;
    if (force) {
        // Success, a permanent failure or an inactive target needs no loop, so the flag alone
        // marks the background work as settled. A superseded run leaves the flags to whichever
        // flow overtook it.
        if (result == ProfileRefreshAttemptResult::transientFailure)
            refreshSubscriptionInBackground();
        else if (result != ProfileRefreshAttemptResult::superseded)
            m_backgroundStarted = true;
    }
    co_return result;
}

QCoro::Task<ProfileRefreshAttemptResult>
GlobalUser::synchronizeSubscription(ProfileUpdateApplyMode mode, AfterApply afterForegroundApply) {
    // The flight is a member of the notifier, so a strong pointer kept in its callback would make
    // the notifier own itself.
    std::weak_ptr<GlobalUser> weak = weak_from_this();
    return m_subscriptionFlight.run(
        [weak, mode, afterForegroundApply]() -> QCoro::Task<ProfileRefreshAttemptResult> {
            auto self = weak.lock();
            if (!self) throw StateError("the account session was discarded");
            return self->performSubscriptionRefresh(afterForegroundApply, mode);
        });
}

// Turns exceptions into results. The session is read when the run starts, after any invalidation
// by the caller, so the attempt is bound to the session it serves.
QCoro::Task<ProfileRefreshAttemptResult>
GlobalUser::performSubscriptionRefresh(AfterApply afterForegroundApply, ProfileUpdateApplyMode mode) {
    auto self = shared_from_this();
    const qint64 session = m_subscriptionSession;
    ProfileRefreshAttemptResult result = ProfileRefreshAttemptResult::transientFailure;
    std::exception_ptr failure;
    try {
        auto attempting = attemptSubscriptionRefresh(std::move(afterForegroundApply), mode, session);
        result = co_await std::move(attempting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return result;
    try {
        std::rethrow_exception(failure);
    } catch (const ProfileUpdateFetchException &e) {
        commonPrint().log(QStringLiteral("[APP] 后台订阅请求失败，继续使用本地缓存"), LogLevel::warning);
        // Only the fetch error can be permanent; any other exception, such as failed validation,
        // counts as transient.
        co_return e.retryable() ? ProfileRefreshAttemptResult::transientFailure
                                : ProfileRefreshAttemptResult::permanentFailure;
    } catch (...) {
        commonPrint().log(QStringLiteral("[APP] 新订阅未通过校验，继续使用本地缓存"), LogLevel::warning);
    }
    co_return ProfileRefreshAttemptResult::transientFailure;
}

QCoro::Task<ProfileRefreshAttemptResult>
GlobalUser::attemptSubscriptionRefresh(AfterApply afterForegroundApply, ProfileUpdateApplyMode mode,
                                       qint64 session) {
    // Without a controller there is no profile machinery to hand the
    // subscription to: nothing to do, nothing to retry.
    AccountProfileSink *sink = m_services->profileSink;
    if (!sink) co_return ProfileRefreshAttemptResult::superseded;
    std::weak_ptr<GlobalUser> weak = weak_from_this();
    AccountProfileSink::StillCurrent stillCurrent = [weak, session] {
        auto s = weak.lock();
        return s && s->subscriptionAttemptCurrent(session);
    };
    const bool foreground = mode == ProfileUpdateApplyMode::foreground;

    if (!accountConfig().profiles.empty()) {
        // Copied because the awaits below can let the configuration's list change.
        const Profile profile = accountConfig().profiles.front();
        auto repairing = sink->repairCurrentProfileSelection(profile.id, stillCurrent);
        const bool repaired = co_await std::move(repairing);
        if (repaired) sink->savePreferencesDebounce();
        // Checked after the repair, which may change the current profile: a foreground refresh
        // must not update a profile the user is not using.
        if (foreground && !isForegroundSubscriptionTarget(accountConfig().currentProfileId, profile.id))
            co_return ProfileRefreshAttemptResult::inactiveTarget;
        auto updating = sink->updateProfile(profile, afterForegroundApply, mode, stillCurrent, std::nullopt);
        const bool committed = co_await std::move(updating);
        if (committed) {
            ++m_syncSuccessCount;
            co_return ProfileRefreshAttemptResult::success;
        }
        // Staleness is tested before failure, because a forced caller answers a transient failure
        // by starting a new background loop.
        if (!stillCurrent()) co_return ProfileRefreshAttemptResult::superseded;
        // Nothing to commit while the profile is still there counts as done.
        co_return !foreground && accountProfileExists(profile.id)
            ? ProfileRefreshAttemptResult::success
            : ProfileRefreshAttemptResult::transientFailure;
    }

    // The id made here is how the stored profile is found again after it has been added.
    const Profile fresh = Profile::normal(QString(), kSubscriptionLabel);
    auto fetching = fetchUpdateBytes();
    const QByteArray bytes = co_await std::move(fetching);
    auto adding = sink->addFetchedProfile(fresh, bytes, stillCurrent, foreground);
    const bool added = co_await std::move(adding);
    if (!added) {
        if (!stillCurrent()) co_return ProfileRefreshAttemptResult::superseded;
        // Outside the foreground a profile that appeared meanwhile is fine.
        co_return foreground ? ProfileRefreshAttemptResult::transientFailure
                             : ProfileRefreshAttemptResult::success;
    }
    // Adding is enough for the other modes. The foreground goes on to apply the stored copy,
    // handing over the bytes already fetched.
    if (foreground) {
        const std::optional<Profile> stored = accountProfileById(fresh.id);
        if (!stored) co_return ProfileRefreshAttemptResult::transientFailure;
        auto updating = sink->updateProfile(*stored, afterForegroundApply, mode, stillCurrent, bytes);
        const bool applied = co_await std::move(updating);
        if (!applied) {
            // A run that was overtaken, signed out or unmounted is superseded; only a live one
            // reports a failure worth retrying.
            if (m_subscriptionSession != session || !value().isLoggedIn)
                co_return ProfileRefreshAttemptResult::superseded;
            co_return mounted() ? ProfileRefreshAttemptResult::transientFailure
                                : ProfileRefreshAttemptResult::superseded;
        }
    }
    // Reached only after the add, and in the foreground the apply, went through. The raised count
    // also stops a loop that captured the earlier value.
    ++m_syncSuccessCount;
    co_return ProfileRefreshAttemptResult::success;
}

} // namespace mv

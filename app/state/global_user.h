#pragma once
// GlobalUser: the one owner of the signed-in account, the keep-alive notifier
// of `globalUserProvider`.
//
// It builds the session from storage at start (the stored sign-in from the
// credential store, the account records from the preferences cache), signs
// in by account and password, by device or as a guest, refreshes the access
// token every 5400 s, reloads and caches the account records, and signs out
// with a clean-up job that stays pending until it has once run to its end.
// Its second set of members keeps the account's subscription profile in step
// with the backend (global_user_subscription.cpp).
//
// Every auth transition (each sign-in kind, sign-out, disposal) raises the
// lifecycle generation: a flow captured before it stops at its next check,
// quietly and without touching the state. A network failure never signs
// anyone out; an authentication refusal does so only for a request that
// carried the token stored now.
#include "common/cancel_token.h"
#include "models/account/global_user_state.h"
#include "models/account/user_session.h"
#include "profile/profile_update_coordinator.h"
#include "providers/cell_container.h"
#include "state/account_profile_sink.h"

#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace mv {

class UserService;
struct AccountServices;

/// A sign-in that failed; its message is what the sign-in sheet shows.
class LoginFailedException : public AppException {
public:
    using AppException::AppException;
    MV_EXCEPTION_NAME(LoginFailedException)
};

/// Whether an error is a network failure in the account flows' sense: a
/// transport failure of kind connection/send/receive time-out, connection
/// error or unknown. Certificates, HTTP statuses and cancellations are not.
bool isAccountNetworkFailure(const std::exception_ptr &error);
/// Whether an error is a backend refusal with an authentication code
/// (40001, 40002, 40100).
bool isAuthenticationRefusal(const std::exception_ptr &error);

class GlobalUser : public Notifier<GlobalUserState>, public std::enable_shared_from_this<GlobalUser> {
public:
    static constexpr std::chrono::milliseconds kTokenRefreshInterval{5400LL * 1000};

    static inline const QString kUserInfoKey = QStringLiteral("user_info");
    static inline const QString kCoinBalanceKey = QStringLiteral("user_coin_balance");
    static inline const QString kPointsBalanceKey = QStringLiteral("user_points_balance");
    static inline const QString kInviteStatsKey = QStringLiteral("user_invite_stats");
    static inline const QString kMachCodeKey = QStringLiteral("last_generated_mach_code");
    /// The label of the account's subscription profile when it is created.
    static inline const QString kSubscriptionLabel = QStringLiteral("Marovane订阅");

    using AfterApply = AccountProfileSink::AfterApply;

    /// Built by the container with the services the context gave it
    /// (`CellContainer::provide`); they are shared with the clean-up job,
    /// which may outlive the cell.
    explicit GlobalUser(std::shared_ptr<const AccountServices> services);
    ~GlobalUser() override;

    /// The signed-out state; starts loading the stored session on the next
    /// turn of the event loop.
    GlobalUserState build() override;

    // --- Session ------------------------------------------------------------------

    /// Account-and-password sign-in. True when signed in and still current;
    /// false when overtaken; a failure throws LoginFailedException with the text to show.
    QCoro::Task<bool> login(QString account, QString password);
    /// Sign-in with the device identifier alone, as a regular account.
    QCoro::Task<bool> deviceLogin();
    /// Signs out at once and runs the clean-up job; the job's error reaches the caller.
    QCoro::Task<> logout();
    /// Reloads user information, coin and points balances and invite
    /// statistics, then saves the cache. True when cached data stood in for
    /// data a network failure kept away.
    QCoro::Task<bool> refreshUserData();
    QCoro::Task<bool> onlyUpdateUserInfo();
    QCoro::Task<> refreshPointsBalance();
    /// Asks the backend to cancel the account, then signs out.
    QCoro::Task<UserCancellationResult> requestAccountCancellation();
    /// Whether the last password or device sign-in revoked a pending cancellation.
    bool lastLoginRevokedCancellation() const { return m_lastLoginRevokedCancellation; }

    /// The state, or the signed-out state once the cell is gone.
    GlobalUserState value() const;
    /// The lifecycle generation (raised by every auth transition).
    qint64 lifecycleGeneration() const { return m_lifecycleGeneration; }
    bool tokenTimerRunning() const { return m_tokenTimer.isActive(); }
    bool logoutPending() const { return bool(m_pendingLogoutJob); }

    // --- Subscription ------------------------------------------------------------

    /// Starts the background retry loop unless one was started in this
    /// sign-in session; `restart` first ends the present subscription session.
    void refreshSubscriptionInBackground(bool restart = false);
    /// Forced foreground synchronisation (the node page's refresh).
    QCoro::Task<ProfileRefreshAttemptResult> refreshSubscriptionNow(AfterApply afterForegroundApply = {});
    /// Makes sure a profile exists, synchronising once when none does.
    QCoro::Task<bool> ensureSubscribeUrl(bool applyUpdatedProfile = true);

    bool backgroundSubscriptionRunning() const { return bool(m_backgroundTask); }
    /// The sign-in session's background synchronisation was started and has
    /// ended (a loop that has not started yet is not settled).
    bool backgroundSubscriptionSettled() const { return m_backgroundStarted && !m_backgroundTask; }
    qint64 subscriptionSyncSuccessCount() const { return m_syncSuccessCount; }

private:
    struct Session {
        qint64 generation = 0;
    };
    using Job = std::function<QCoro::Task<>()>;

    // Session plumbing.
    Session captureSession() const { return Session{m_lifecycleGeneration}; }
    bool isCurrent(const Session &s) const { return mounted() && s.generation == m_lifecycleGeneration; }
    void change(const GlobalUserState::Changes &changes);
    void beginAuthTransition();
    void startTokenRefresh();
    void stopTokenRefresh() { m_tokenTimer.cancel(); }
    void scheduleTokenTick(Session session);
    QCoro::Task<> tokenTick(Session session);

    QCoro::Task<> loadUserFromStorage();
    QCoro::Task<> loadSteps(Session session);
    QCoro::Task<> guestAutoLogin();
    QCoro::Task<bool> credentialLogin(std::optional<QString> account, std::optional<QString> password);
    QCoro::Task<> syncAuthTokensFromStorage();
    QString generateMachCode();
    void saveMachCode(const QString &machCode);
    void refreshMachCodeHeader();
    void saveUserToStorage();
    void readCachedUserState(GlobalUserState::Changes &into);
    QCoro::Task<> finishPendingLogout();
    void startAuthenticatedBackgroundTasks(Session session);
    void sessionReady();
    /// The backend refused the signed-in session and it was signed out: the
    /// user is told so ("登录已过期，请重新登录").
    void tellSessionExpired();
    /// Signs out when `error` is an authentication refusal of the token stored
    /// now and the refresh is still valid; true when it signed out.
    QCoro::Task<bool> logoutIfCurrentAuthError(std::exception_ptr error, std::function<bool()> stillValid);
    /// The failure rule of a record refresh: true when the whole refresh must stop.
    QCoro::Task<bool> handleRefreshError(QString label, std::exception_ptr error, Session session,
                                         std::function<bool()> stillValid, bool *keptCache);
    /// One record of the refresh: stored, failed (go on) or stop, as an int.
    template<class T>
    QCoro::Task<int> refreshStep(QString label, QCoro::Task<T> (UserService::*fetch)(),
                                 Patch<T> GlobalUserState::Changes::*field, Session session,
                                 std::function<bool()> stillValid, bool *keptCache);

    // Subscription plumbing.
    bool subscriptionAttemptCurrent(qint64 session) const;
    void invalidateSubscriptionRefreshSession(bool resetLoop = true);
    QCoro::Task<> backgroundLoop(qint64 session, qint64 successCount, std::shared_ptr<int> task);
    QCoro::Task<ProfileRefreshAttemptResult> ensureSubscribeUrlFor(ProfileUpdateApplyMode mode, bool force,
                                                                   AfterApply afterForegroundApply);
    QCoro::Task<ProfileRefreshAttemptResult> synchronizeSubscription(ProfileUpdateApplyMode mode,
                                                                     AfterApply afterForegroundApply);
    QCoro::Task<ProfileRefreshAttemptResult> performSubscriptionRefresh(AfterApply afterForegroundApply,
                                                                        ProfileUpdateApplyMode mode);
    QCoro::Task<ProfileRefreshAttemptResult>
    attemptSubscriptionRefresh(AfterApply afterForegroundApply, ProfileUpdateApplyMode mode, qint64 session);
    void onDisposed();

    std::shared_ptr<const AccountServices> m_services;
    qint64 m_lifecycleGeneration = 0;
    std::shared_ptr<Job> m_pendingLogoutJob;
    std::shared_ptr<Completer<std::exception_ptr>> m_pendingLogoutRun;
    TimerHandle m_tokenTimer;
    bool m_lastLoginRevokedCancellation = false;
    bool m_loadScheduled = false;

    SingleFlight<ProfileRefreshAttemptResult> m_subscriptionFlight;
    qint64 m_subscriptionSession = 0;
    std::shared_ptr<int> m_backgroundTask;
    /// Wakes a background loop waiting for its next attempt, so that a loop
    /// left behind by a restart or the cell's end stops at once.
    CancelToken m_backgroundWake;
    bool m_backgroundStarted = false;
    qint64 m_syncSuccessCount = 0;
};

// The cells are defined in global_user.cpp: each one's element code is emitted there
// once, instead of in every file that includes this header.

/// The signed-in account; lives as long as the container.
extern const NotifierCell<GlobalUser> globalUserProvider;

} // namespace mv

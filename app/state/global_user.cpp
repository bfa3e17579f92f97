/*
 * Keeps the account session: it loads the stored sign-in at start, signs in as guest, by device or
 * by credentials, renews the access token on a timer, refreshes the account records and signs out.
 * Sign-ins and sign-outs begin by raising a shared generation counter and then work under a
 * freshly captured session; the longer flows test that session again after their waits, so one
 * that was overtaken ends without writing its result. Results go into the cell's state first and
 * into the preferences cache after. A sign-out leaves a clean-up job that stays pending until it
 * succeeds, and each sign-in finishes that job before it asks for new tokens.
 */
#include "state/global_user.h"

#include "common/common_print.h"
#include "l10n/app_text.h"
#include "platform/detached.h"
#include "platform/device_utils.h"
#include "platform/preferences.h"
#include "platform/stored_auth_session.h"
#include "services/api_client.h"
#include "services/user_behavior_reporter.h"
#include "services/user_service.h"
#include "state/account_data.h"
#include "state/account_services.h"
#include "state/global_state.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace mv {

const NotifierCell<GlobalUser> globalUserProvider =
    notifierCell<GlobalUser>(QStringLiteral("globalUserProvider"), CellLife::keepAlive);

// Null when there are no preferences. The users of the store in this code test for that and then
// skip their reading, writing or clearing.
PreferencesStore *AccountServices::store() const {
    return preferences ? preferences->store() : nullptr;
}

namespace {

/// The first key of `keys` whose value is a non-empty text.
std::optional<QString> readAuthString(const Json &data, std::initializer_list<const char *> keys) {
    if (!data.is_object()) return std::nullopt;
    for (const char *key : keys) {
        auto it = data.find(key);
        // A missing key, a value of another type and an empty text are all passed over: {"token":
        // "", "access_token": "abc"} gives "abc".
        if (it == data.end() || !it->is_string()) continue;
        QString text = QString::fromStdString(it->get<std::string>());
        if (!text.isEmpty()) return text;
    }
    return std::nullopt;
}

// The order of the spellings decides: an answer that fills both "token" and "accessToken" yields
// the value of "token".
std::optional<QString> readAuthToken(const Json &data) {
    return readAuthString(data, {"token", "access_token", "accessToken"});
}

std::optional<QString> readAuthRefreshToken(const Json &data) {
    return readAuthString(data, {"refresh_token", "refreshToken", "refresh"});
}

// Makes absence an explicit value of the change, where an untouched field of Changes says nothing
// about it. The load at start uses this so that a stored session without a refresh token says so.
Patch<QString> patchOfText(const std::optional<QString> &value) {
    if (value) return Patch<QString>(*value);
    return Patch<QString>(std::nullopt);
}

/// Logs a failure unless it is the quiet end of an outdated request.
void logAccountFailure(const QString &message, const std::exception_ptr &error) {
    if (isQuietCancellation(error)) return;
    commonPrint().logError(message, error);
}

// Reads one cached record. Whatever goes wrong, be it broken JSON, a wrong shape or a failing
// store, is logged with `failureText` and answered as "no record", so one damaged entry does not
// keep the others from loading.
template<class T>
std::optional<T> readCachedRecord(PreferencesStore &store, const QString &key, const QString &failureText) {
    try {
        const std::optional<QString> text = store.getString(key);
        // An empty text counts as absent; given to the parser it would throw and be logged as a
        // failure.
        if (!text || text->isEmpty()) return std::nullopt;
        const Json json = Json::parse(text->toStdString());
        // Does not leave the function: the handler below logs it and the record counts as missing.
        if (!json.is_object()) throw DecodeError(key + QStringLiteral(": expected an object"));
        return fromJson<T>(json);
    } catch (...) {
        commonPrint().logError(failureText, std::current_exception());
    }
    return std::nullopt;
}

void removeAccountCache(const AccountServices &services) {
    PreferencesStore *store = services.store();
    if (!store) return;
    // The device identifier under kMachCodeKey is not in this list, so it outlasts the sign-out.
    const QStringList keys{GlobalUser::kUserInfoKey, GlobalUser::kCoinBalanceKey,
                           GlobalUser::kPointsBalanceKey, GlobalUser::kInviteStatsKey};
    for (const QString &key : keys)
        store->remove(key);
    MyPlansList::removeAllCachedPlans(*store);
}

/// The sign-out clean-up: the stored sign-in forgotten and the detached
/// profiles' files removed (together), then the account cache and the
/// behaviour hook. The cache goes even when the first step failed, so no
/// account data outlives the sign-out; the failure is raised afterwards and
/// the job stays pending.
QCoro::Task<> runLogoutJob(std::shared_ptr<const AccountServices> services, std::vector<QString> detachedIds,
                           bool withController) {
    std::exception_ptr failure;
    // `withController` was settled when the sign-out began. Without a sink at that time no
    // profiles were detached, so the clean-up is skipped even if a sink has been set since.
    AccountProfileSink *sink = withController ? services->profileSink : nullptr;
    // Both start at once; each is awaited, so both have ended before the job goes on.
    auto clearing = services->userService().logout();
    std::optional<QCoro::Task<>> cleaning;
    if (sink) cleaning.emplace(sink->cleanupDetachedProfilesAfterLogout(std::move(detachedIds)));
    try {
        co_await std::move(clearing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (cleaning) {
        try {
            co_await std::move(*cleaning);
        } catch (...) {
            // The first failure is the one reported; an error of the profile clean-up shows only
            // when forgetting the sign-in succeeded.
            if (!failure) failure = std::current_exception();
        }
    }
    removeAccountCache(*services);
    if (auto *reporter = services->behavior) {
        auto reporting = reporter->onLoggedOut();
        co_await std::move(reporting);
    }
    if (failure) std::rethrow_exception(failure);
    commonPrint().log(QStringLiteral("用户已退出登录"));
}

} // namespace

// Tells "the server could not be reached" from "the server answered badly". Callers keep the
// cached records in the first case; at start it also rules out the fall-back to a guest sign-in.
bool isAccountNetworkFailure(const std::exception_ptr &error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientException &e) {
        switch (e.kind()) {
        case HttpFailureKind::connectionTimeout:
        case HttpFailureKind::sendTimeout:
        case HttpFailureKind::receiveTimeout:
        case HttpFailureKind::connectionError:
        // An unknown cause is counted as a network failure, so an unclear error keeps the
        // account's cached data.
        case HttpFailureKind::unknown:
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

// Goes by the business code of an ApiException alone; another exception type gives false and so
// never leads to a sign-out through this test.
bool isAuthenticationRefusal(const std::exception_ptr &error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return isAuthBusinessCode(e.code());
    } catch (...) {
        return false;
    }
}

GlobalUser::GlobalUser(std::shared_ptr<const AccountServices> services) : m_services(std::move(services)) {
    // The methods below use m_services without testing it, so a null pointer is stopped here.
    if (!m_services) throw StateError(QStringLiteral("the account session needs its services"));
}

GlobalUser::~GlobalUser() = default;

GlobalUserState GlobalUser::build() {
    std::weak_ptr<GlobalUser> weak = weak_from_this();
    ref().onDispose([weak] {
        if (auto self = weak.lock()) self->onDisposed();
    });
    // The load sets the state, which must not happen inside the build.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            // The queued call may arrive after the cell was disposed or the object destroyed, so
            // both are tested before the load starts.
            if (auto self = weak.lock(); self && self->mounted())
                mv::detach(self->loadUserFromStorage(), QStringLiteral("Loading the account session"));
        },
        Qt::QueuedConnection);
    // Readers see this default state until the load, run later from the event loop, publishes what
    // it found.
    return GlobalUserState{};
}

// Together with `change`, makes a disposed object harmless to code that resumes after a wait:
// reading gives the default state and writing does nothing.
GlobalUserState GlobalUser::value() const {
    if (!mounted()) return GlobalUserState{};
    return state();
}

void GlobalUser::change(const GlobalUserState::Changes &changes) {
    if (!mounted()) return;
    setState(state().copyWith(changes));
}

// Must come before captureSession in a flow that goes on afterwards, since the raised counter ends
// the sessions taken earlier. With the counter going from 4 to 5, a refresh begun at 4 stops at
// its next isCurrent test, while the new flow holds 5.
void GlobalUser::beginAuthTransition() {
    ++m_lifecycleGeneration;
    stopTokenRefresh();
    if (auto *client = m_services->api) client->invalidateAuthSession();
}

void GlobalUser::onDisposed() {
    // Coroutines still waiting hold the object alive through their `self`; the raised counter
    // makes them stop at their next session test. The API client's session is left alone, because
    // disposal is no change of account.
    ++m_lifecycleGeneration;
    stopTokenRefresh();
    invalidateSubscriptionRefreshSession(false);
}

void GlobalUser::sessionReady() {
    if (auto *reporter = m_services->behavior)
        mv::detach(reporter->onAuthenticatedSessionReady(), QStringLiteral("Behaviour reporting"));
    // A traffic exchange that an earlier run left unanswered stays pending:
    // it may have taken effect, so it is sent again only when the user asks
    // for it (the points centre's retry, with the same request id).
}

// --- Token timer ---------------------------------------------------------------------

void GlobalUser::startTokenRefresh() {
    const Session session = captureSession();
    if (!isCurrent(session)) return;
    // Stopping first keeps a single chain of ticks, however often the flows call this.
    stopTokenRefresh();
    scheduleTokenTick(session);
}

void GlobalUser::scheduleTokenTick(Session session) {
    std::weak_ptr<GlobalUser> weak = weak_from_this();
    m_tokenTimer = appClock().schedule(kTokenRefreshInterval, [weak, session] {
        auto self = weak.lock();
        // A tick of an ended session returns before booking the next one, which ends the chain.
        if (!self || !self->isCurrent(session)) return;
        // The next tick is booked before the refresh starts, so a slow or failed refresh does not
        // break the chain. If the refresh ends in a sign-out, beginAuthTransition stops the tick
        // booked here.
        self->scheduleTokenTick(session);
        mv::detach(self->tokenTick(session), QStringLiteral("Refreshing the access token"));
    });
}

QCoro::Task<> GlobalUser::tokenTick(Session session) {
    // Keeps the object alive until the coroutine ends: the timer holds only a weak pointer, and
    // members are used after the waits.
    auto self = shared_from_this();
    if (!isCurrent(session) || !value().refreshToken) co_return;
    // C++ does not allow co_await inside a catch handler, so the exception is carried out of it
    // and dealt with below. The other flows here that must wait after a failure use the same
    // pattern.
    std::exception_ptr failure;
    try {
        auto refreshing = m_services->apiClient().refreshTokenSingleFlight();
        const TokenRefreshResult result = co_await std::move(refreshing);
        if (!isCurrent(session)) co_return;
        // A renewed token is copied from storage into the state, and an invalid one signs the user
        // out. The remaining results change nothing, and the next tick tries again.
        if (result == TokenRefreshResult::refreshed) {
            auto syncing = syncAuthTokensFromStorage();
            co_await std::move(syncing);
        } else if (result == TokenRefreshResult::invalid) {
            auto signingOut = logout();
            co_await std::move(signingOut);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    logAccountFailure(QStringLiteral("刷新 Token 失败，保留当前登录态"), failure);
    // If the exception came from the logout above, the session has already ended and this test
    // prevents a second sign-out.
    if (isCurrent(session) && isAuthenticationRefusal(failure)) {
        auto signingOut = logout();
        co_await std::move(signingOut);
    }
}

QCoro::Task<> GlobalUser::syncAuthTokensFromStorage() {
    auto self = shared_from_this();
    const Session session = captureSession();
    auto reading = m_services->apiClient().readAuthTokens();
    const QVariantMap tokens = co_await std::move(reading);
    if (!isCurrent(session)) co_return;
    GlobalUserState::Changes c;
    const QString token = tokens.value(QStringLiteral("token")).toString();
    const QString refresh = tokens.value(QStringLiteral("refresh_token")).toString();
    // Only non-empty stored values replace those in the state. If storage holds a new access token
    // and no refresh token, the refresh token in the state stays.
    if (!token.isEmpty()) c.token = token;
    if (!refresh.isEmpty()) c.refreshToken = refresh;
    change(c);
}

// --- Device identifier ------------------------------------------------------------------

QString GlobalUser::generateMachCode() {
    return m_services->deviceUtils().getMachCode();
}

// Failures are logged and not raised, so a sign-in goes on even when the identifier could not be
// stored.
void GlobalUser::saveMachCode(const QString &machCode) {
    const Session session = captureSession();
    try {
        PreferencesStore *store = m_services->store();
        if (!store || !isCurrent(session)) return;
        store->setString(kMachCodeKey, machCode);
        commonPrint().log(QStringLiteral("MachCode 已保存到本地"));
    } catch (...) {
        commonPrint().logError(QStringLiteral("保存设备标识失败"), std::current_exception());
    }
}

void GlobalUser::refreshMachCodeHeader() {
    // saveMachCode handles its own errors; this handler is for generateMachCode, which runs before
    // it is entered.
    try {
        saveMachCode(generateMachCode());
    } catch (...) {
        commonPrint().logError(QStringLiteral("刷新设备标识失败"), std::current_exception());
    }
}

// --- Account-record cache ------------------------------------------------------------------

void GlobalUser::saveUserToStorage() {
    const Session session = captureSession();
    try {
        PreferencesStore *store = m_services->store();
        if (!store || !isCurrent(session)) return;
        // Writes only the records the state holds. An absent one leaves its older cache entry in
        // place; removing entries is the work of removeAccountCache.
        const GlobalUserState s = value();
        // The subscription URL is a credential: it stays in memory only.
        if (s.userInfo)
            store->setString(kUserInfoKey,
                             QString::fromStdString(toJson(s.userInfo->withoutSubscribeUrl()).dump()));
        if (s.coinBalance)
            store->setString(kCoinBalanceKey, QString::fromStdString(toJson(*s.coinBalance).dump()));
        if (s.pointsBalance)
            store->setString(kPointsBalanceKey, QString::fromStdString(toJson(*s.pointsBalance).dump()));
        if (s.inviteStats)
            store->setString(kInviteStatsKey, QString::fromStdString(toJson(*s.inviteStats).dump()));
    } catch (...) {
        commonPrint().logError(QStringLiteral("保存用户数据失败"), std::current_exception());
    }
}

// Fills only `into` and leaves the state alone, so that the caller can publish the records and the
// sign-in flags in one change. A record that is missing or unreadable leaves its field unset.
void GlobalUser::readCachedUserState(GlobalUserState::Changes &into) {
    PreferencesStore *store = m_services->store();
    if (!store) return;
    if (auto v = readCachedRecord<UserInfo>(*store, kUserInfoKey, QStringLiteral("读取用户缓存失败")))
        into.userInfo = *v;
    if (auto v = readCachedRecord<CoinBalance>(*store, kCoinBalanceKey, QStringLiteral("读取金币缓存失败")))
        into.coinBalance = *v;
    if (auto v =
            readCachedRecord<PointsBalance>(*store, kPointsBalanceKey, QStringLiteral("读取积分缓存失败")))
        into.pointsBalance = *v;
    if (auto v =
            readCachedRecord<InviteStats>(*store, kInviteStatsKey, QStringLiteral("读取邀请统计缓存失败")))
        into.inviteStats = *v;
}

// --- Load at start ---------------------------------------------------------------------

QCoro::Task<> GlobalUser::loadUserFromStorage() {
    auto self = shared_from_this();
    const Session session = captureSession();
    std::exception_ptr failure;
    try {
        auto loading = loadSteps(session);
        co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    logAccountFailure(QStringLiteral("加载用户数据失败"), failure);
    // The guest sign-in is for a load that failed before a stored account was published. Once
    // isLoggedIn is set, a later error leaves that account in place, and a network failure does
    // not replace it with a guest either.
    if (isCurrent(session) && !value().isLoggedIn && !isAccountNetworkFailure(failure)) {
        auto guest = guestAutoLogin();
        co_await std::move(guest);
    }
}

QCoro::Task<> GlobalUser::loadSteps(Session session) {
    PreferencesStore *store = m_services->store();
    if (!isCurrent(session) || !store) co_return;
    // A sign-out still pending has to forget the stored sign-in before it is read; otherwise the
    // old account would be loaded again.
    auto finishing = finishPendingLogout();
    co_await std::move(finishing);
    if (!isCurrent(session)) co_return;

    auto reading = StoredAuthSession::read(store);
    const StoredAuthSession stored = co_await std::move(reading);
    if (!isCurrent(session)) co_return;
    if (!stored.token || stored.token->isEmpty()) {
        auto guest = guestAutoLogin();
        co_await std::move(guest);
        // guestAutoLogin has begun a session of its own, so nothing more may be done under this
        // one.
        co_return;
    }

    GlobalUserState::Changes loaded;
    readCachedUserState(loaded);
    loaded.isLoggedIn = true;
    loaded.isGuest = stored.isGuest;
    loaded.token = patchOfText(stored.token);
    loaded.refreshToken = patchOfText(stored.refreshToken);
    // Published before the token is checked, so the cached records are there while the network is
    // slow or down.
    change(loaded);

    refreshMachCodeHeader();
    if (!isCurrent(session)) co_return;
    auto validating = m_services->apiClient().validateToken();
    const TokenValidateResult validity = co_await std::move(validating);
    if (!isCurrent(session)) co_return;

    if (validity == TokenValidateResult::valid) {
        // The tokens are synced before the refresh, because refreshUserData remembers the token it
        // starts with and gives up when it changes.
        auto syncing = syncAuthTokensFromStorage();
        co_await std::move(syncing);
        if (!isCurrent(session)) co_return;
        auto refreshing = refreshUserData();
        co_await std::move(refreshing);
        if (!isCurrent(session)) co_return;
        startTokenRefresh();
        sessionReady();
        co_return;
    }
    // An unreachable server is no refusal: the sign-in stays, the refresh falls back on the cached
    // records, and the timer renews the token later.
    if (validity == TokenValidateResult::networkError) {
        commonPrint().log(QStringLiteral("启动时校验Token失败（网络异常），继续尝试刷新用户数据"));
        auto refreshing = refreshUserData();
        co_await std::move(refreshing);
        if (!isCurrent(session)) co_return;
        startTokenRefresh();
        sessionReady();
        co_return;
    }

    // The access token was refused: try the refresh token.
    auto renewing = m_services->apiClient().refreshTokenSingleFlight();
    const TokenRefreshResult renewed = co_await std::move(renewing);
    if (!isCurrent(session)) co_return;
    const bool hasRefreshToken = stored.refreshToken && !stored.refreshToken->isEmpty();
    // The cases that return keep the stored sign-in. Those that break reach the code below, which
    // signs in again as guest, signs out, or makes one last attempt with the old token.
    switch (renewed) {
    case TokenRefreshResult::refreshed: {
        auto syncing = syncAuthTokensFromStorage();
        co_await std::move(syncing);
        if (!isCurrent(session)) co_return;
        auto refreshing = refreshUserData();
        co_await std::move(refreshing);
        if (!isCurrent(session)) co_return;
        refreshSubscriptionInBackground();
        startTokenRefresh();
        co_return;
    }
    case TokenRefreshResult::transientFailure:
    case TokenRefreshResult::superseded:
        // Both results keep the sign-in and its cached records, but only a transient failure
        // starts the timer here.
        if (renewed != TokenRefreshResult::superseded) startTokenRefresh();
        co_return;
    case TokenRefreshResult::unavailable:
        // With a stored refresh token a later tick may still succeed. Without one there is nothing
        // to renew with, so the choice is made after the switch.
        if (hasRefreshToken) {
            startTokenRefresh();
            co_return;
        }
        break;
    case TokenRefreshResult::invalid:
        break;
    }
    // A guest has no credentials to enter again, so the device identifier obtains a new sign-in
    // without a notice.
    if (stored.isGuest) {
        auto guest = guestAutoLogin();
        co_await std::move(guest);
    } else if (renewed == TokenRefreshResult::invalid) {
        auto signingOut = logout();
        co_await std::move(signingOut);
        // Told only after the sign-out has ended. If that throws, the notice is skipped and
        // loadUserFromStorage logs the failure.
        tellSessionExpired();
    } else {
        // Reached by an account that has no refresh token. The record requests get the last word:
        // refreshUserData signs out by itself when a refusal is confirmed.
        auto refreshing = refreshUserData();
        co_await std::move(refreshing);
        if (isCurrent(session)) startTokenRefresh();
    }
}

// --- Sign-in ----------------------------------------------------------------------------------

QCoro::Task<> GlobalUser::guestAutoLogin() {
    auto self = shared_from_this();
    beginAuthTransition();
    const Session session = captureSession();
    // Divides the failures below: before this is set no guest sign-in exists, afterwards it does
    // and is kept.
    bool tokensSaved = false;
    std::exception_ptr failure;
    try {
        commonPrint().log(QStringLiteral("开始游客自动登录..."));
        const QString machCode = generateMachCode();
        commonPrint().log(QStringLiteral("使用设备标识进行登录"));
        saveMachCode(machCode);
        if (!isCurrent(session)) co_return;
        // The pending job forgets the stored sign-in; run after the new tokens were saved, it
        // would remove those. If it fails, this sign-in fails too.
        auto finishing = finishPendingLogout();
        co_await std::move(finishing);
        if (!isCurrent(session)) co_return;

        auto signingIn = m_services->userService().login(machCode);
        const Json data = co_await std::move(signingIn);
        if (!isCurrent(session)) co_return;

        std::weak_ptr<GlobalUser> weak = weak_from_this();
        // Lets the API client ask, while saving, whether this sign-in still counts. The weak
        // pointer keeps the predicate from holding the object alive.
        std::function<bool()> stillCurrent = [weak, session] {
            auto s = weak.lock();
            return s && s->isCurrent(session);
        };
        auto saving = m_services->apiClient().saveAuthTokens(data, stillCurrent, true);
        const bool saved = co_await std::move(saving);
        if (!saved || !isCurrent(session)) co_return;
        tokensSaved = true;
        invalidateSubscriptionRefreshSession();
        GlobalUserState::Changes c;
        c.isLoggedIn = true;
        c.isLoading = false;
        c.isGuest = true;
        if (auto token = readAuthToken(data)) c.token = *token;
        if (auto refresh = readAuthRefreshToken(data)) c.refreshToken = *refresh;
        change(c);

        saveUserToStorage();
        if (!isCurrent(session)) co_return;
        AccountProfileSink *sink = m_services->profileSink;
        // Thrown after the tokens were saved, so the failure is logged and the guest stays signed
        // in.
        if (!sink) throw StateError("the application controller is not set");
        auto ensuring = sink->ensureDefaultProfile();
        co_await std::move(ensuring);
        if (!isCurrent(session)) co_return;
        auto refreshing = refreshUserData();
        co_await std::move(refreshing);
        if (!isCurrent(session)) co_return;
        refreshSubscriptionInBackground();
        startTokenRefresh();
        sessionReady();
        commonPrint().log(QStringLiteral("游客自动登录成功"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    logAccountFailure(QStringLiteral("游客自动登录失败"), failure);
    if (!isCurrent(session)) co_return;
    GlobalUserState::Changes c;
    c.isLoading = false;
    // A refused sign-in lowers both flags. If instead ensureDefaultProfile throws, tokensSaved is
    // true: the flags stay up and the token timer is started.
    if (!tokensSaved) {
        c.isLoggedIn = false;
        c.isGuest = false;
    }
    change(c);
    if (tokensSaved) startTokenRefresh();
}

QCoro::Task<bool> GlobalUser::login(QString account, QString password) {
    return credentialLogin(std::move(account), std::move(password));
}

QCoro::Task<bool> GlobalUser::deviceLogin() {
    return credentialLogin(std::nullopt, std::nullopt);
}

QCoro::Task<bool> GlobalUser::credentialLogin(std::optional<QString> account,
                                              std::optional<QString> password) {
    auto self = shared_from_this();
    // A missing account marks the device sign-in, for the log as well as for the error text; an
    // empty account text still counts as a sign-in by credentials.
    const bool byDevice = !account.has_value();
    beginAuthTransition();
    const Session session = captureSession();
    if (!isCurrent(session)) co_return false;
    GlobalUserState::Changes loading;
    loading.isLoading = true;
    change(loading);

    std::exception_ptr failure;
    try {
        const QString machCode = generateMachCode();
        if (!isCurrent(session)) co_return false;
        saveMachCode(machCode);
        if (!isCurrent(session)) co_return false;
        auto finishing = finishPendingLogout();
        co_await std::move(finishing);
        if (!isCurrent(session)) co_return false;

        auto signingIn = m_services->userService().login(machCode, account, password);
        const Json data = co_await std::move(signingIn);
        if (!isCurrent(session)) co_return false;

        std::weak_ptr<GlobalUser> weak = weak_from_this();
        std::function<bool()> stillCurrent = [weak, session] {
            auto s = weak.lock();
            return s && s->isCurrent(session);
        };
        auto saving = m_services->apiClient().saveAuthTokens(data, stillCurrent, false);
        const bool saved = co_await std::move(saving);
        if (!saved || !isCurrent(session)) co_return false;

        invalidateSubscriptionRefreshSession();
        const auto revoked = data.is_object() ? data.find("cancellation_revoked") : data.end();
        // Only a JSON true counts: a missing key, a number such as 1, or an answer that is no
        // object gives false.
        m_lastLoginRevokedCancellation =
            data.is_object() && revoked != data.end() && revoked->is_boolean() && revoked->get<bool>();
        GlobalUserState::Changes c;
        c.isLoggedIn = true;
        c.isLoading = false;
        c.isGuest = false;
        if (auto token = readAuthToken(data)) c.token = *token;
        if (auto refresh = readAuthRefreshToken(data)) c.refreshToken = *refresh;
        change(c);
        if (!isCurrent(session)) co_return false;

        saveUserToStorage();
        if (!isCurrent(session)) co_return false;
        // Not waited for: the sign-in answers as soon as tokens and state are in place, and the
        // records arrive later.
        startAuthenticatedBackgroundTasks(session);
        co_return isCurrent(session);
    } catch (...) {
        failure = std::current_exception();
    }

    logAccountFailure(byDevice ? QStringLiteral("设备登录失败") : QStringLiteral("登录失败"), failure);
    // A sign-in overtaken by another one answers false without throwing, so the caller gets no
    // error for it.
    if (!isCurrent(session)) co_return false;
    m_lastLoginRevokedCancellation = false;
    GlobalUserState::Changes reset;
    reset.isLoading = false;
    change(reset);
    // beginAuthTransition stopped the timer of the previous sign-in, which a failed attempt leaves
    // in the state. A guest who mistypes a password thus stays a guest and keeps renewing the
    // token.
    if (value().isLoggedIn) startTokenRefresh();
    QString message;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        message = e.friendlyMessage();
    } catch (...) {
        message = appText(byDevice ? QStringLiteral("设备登录失败，请稍后重试")
                                   : QStringLiteral("登录失败，请稍后重试"));
    }
    throw LoginFailedException(message);
}

// Call this once the state holds the new token: refreshUserData takes it from there as the one its
// results must match.
void GlobalUser::startAuthenticatedBackgroundTasks(Session session) {
    if (!isCurrent(session)) return;
    startTokenRefresh();
    mv::detach(refreshUserData(), QStringLiteral("Refreshing the account records"));
    refreshSubscriptionInBackground();
}

// --- Account records ------------------------------------------------------------------------

namespace {
// `failed` concerns one record and leaves it to the caller whether to go on; `stop` means the
// session or its token no longer holds and the pass must end. The enum is local to the
// implementation, so the member template returns it as an int.
enum class StepOutcome { stored, failed, stop };
} // namespace

QCoro::Task<bool> GlobalUser::handleRefreshError(QString label, std::exception_ptr error, Session session,
                                                 std::function<bool()> stillValid, bool *keptCache) {
    // The answer says whether the pass must stop. A network failure only marks the cache as kept
    // and stops just when the session has ended; other errors may lead to a sign-out.
    if (isAccountNetworkFailure(error)) {
        *keptCache = true;
        logAccountFailure(label + QStringLiteral(" 失败，保留缓存数据"), error);
        co_return !isCurrent(session);
    }
    logAccountFailure(label + QStringLiteral(" 失败"), error);
    if (!isCurrent(session)) co_return true;
    auto signedOut = logoutIfCurrentAuthError(error, stillValid);
    const bool stop = co_await std::move(signedOut);
    co_return stop;
}

QCoro::Task<bool> GlobalUser::logoutIfCurrentAuthError(std::exception_ptr error,
                                                       std::function<bool()> stillValid) {
    auto self = shared_from_this();
    if (!isAuthenticationRefusal(error) || !stillValid()) co_return false;
    std::optional<ApiException> refusal;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        refusal = e;
    } catch (...) {
    }
    if (!refusal) co_return false;
    // The refusal may answer a request sent with an older token, so the client is asked whether it
    // concerns the present sign-in. The wait can itself outlast the session, hence the second
    // stillValid test.
    auto checking = m_services->apiClient().isCurrentAuthenticationError(*refusal);
    const bool current = co_await std::move(checking);
    if (!current || !stillValid()) co_return false;
    // Read before the sign-out, which resets the state and with it this flag.
    const bool guest = value().isGuest;
    std::exception_ptr logoutFailure;
    try {
        auto signingOut = logout();
        co_await std::move(signingOut);
    } catch (...) {
        logoutFailure = std::current_exception();
    }
    if (logoutFailure)
        logAccountFailure(QStringLiteral("退出登录失败"), logoutFailure);
    else if (!guest)
        tellSessionExpired();
    // True even when the sign-out failed: it had already begun a new generation, so the refresh
    // that met the refusal must not go on.
    co_return true;
}

void GlobalUser::tellSessionExpired() {
    if (GlobalState *state = m_services->state) state->showNotifier(QStringLiteral("登录已过期，请重新登录"));
}

// One body for the four account records: `fetch` names the service call and `field` the member of
// Changes that receives its result, so storing one record leaves the others as they are.
template<class T>
QCoro::Task<int> GlobalUser::refreshStep(QString label, QCoro::Task<T> (UserService::*fetch)(),
                                         Patch<T> GlobalUserState::Changes::*field, Session session,
                                         std::function<bool()> stillValid, bool *keptCache) {
    if (!stillValid()) co_return int(StepOutcome::stop);
    std::exception_ptr failure;
    try {
        auto fetching = (m_services->userService().*fetch)();
        T fetched = co_await std::move(fetching);
        // An answer that arrives after the token or session changed is dropped before it can reach
        // the state.
        if (!stillValid()) co_return int(StepOutcome::stop);
        GlobalUserState::Changes c;
        c.*field = std::move(fetched);
        change(c);
        co_return int(StepOutcome::stored);
    } catch (...) {
        failure = std::current_exception();
    }
    auto handling = handleRefreshError(label, failure, session, stillValid, keptCache);
    const bool stop = co_await std::move(handling);
    co_return int(stop ? StepOutcome::stop : StepOutcome::failed);
}

// The result does not mean success: true says that cached data was kept because of a network
// failure. If the coin request times out and the other three succeed it is true; if all four
// succeed it is false.
QCoro::Task<bool> GlobalUser::refreshUserData() {
    auto self = shared_from_this();
    const Session session = captureSession();
    if (!isCurrent(session) || !value().isLoggedIn) co_return false;
    // Pins the pass to one token. If the timer syncs a new token halfway, stillValid turns false
    // and the pass ends.
    const std::optional<QString> expectedToken = value().token;
    std::weak_ptr<GlobalUser> weak = weak_from_this();
    std::function<bool()> stillValid = [weak, session, expectedToken] {
        auto s = weak.lock();
        if (!s || !s->isCurrent(session)) return false;
        const GlobalUserState now = s->value();
        return now.isLoggedIn && now.token == expectedToken;
    };
    // The steps write to this through a pointer; that holds because this coroutine waits for each
    // of them before it goes on.
    bool keptCache = false;
    std::exception_ptr escaped;
    try {
        auto info =
            refreshStep<UserInfo>(QStringLiteral("刷新用户信息"), &UserService::getUserInfo,
                                  &GlobalUserState::Changes::userInfo, session, stillValid, &keptCache);
        const int infoOutcome = co_await std::move(info);
        if (infoOutcome == int(StepOutcome::stop)) co_return false;
        // The user record comes first and decides: when it fails, the other three are not asked
        // for. A failure of one of those does not hold back the next.
        if (infoOutcome == int(StepOutcome::failed)) co_return keptCache;

        auto coins =
            refreshStep<CoinBalance>(QStringLiteral("刷新金币余额"), &UserService::getCoinBalance,
                                     &GlobalUserState::Changes::coinBalance, session, stillValid, &keptCache);
        const int coinOutcome = co_await std::move(coins);
        if (coinOutcome == int(StepOutcome::stop)) co_return false;
        auto points = refreshStep<PointsBalance>(
            QStringLiteral("刷新积分余额"), &UserService::getPointsBalance,
            &GlobalUserState::Changes::pointsBalance, session, stillValid, &keptCache);
        const int pointsOutcome = co_await std::move(points);
        if (pointsOutcome == int(StepOutcome::stop)) co_return false;
        auto invites =
            refreshStep<InviteStats>(QStringLiteral("刷新邀请统计"), &UserService::getInviteStats,
                                     &GlobalUserState::Changes::inviteStats, session, stillValid, &keptCache);
        const int invitesOutcome = co_await std::move(invites);
        if (invitesOutcome == int(StepOutcome::stop)) co_return false;

        if (!stillValid()) co_return false;
        // The steps publish to the state one by one, but the cache is written once here; a pass
        // that stops early does not write it.
        saveUserToStorage();
        co_return keptCache;
    } catch (...) {
        escaped = std::current_exception();
    }
    // refreshStep catches the errors of the fetches, so what arrives here was thrown while
    // handling one, for instance by isCurrentAuthenticationError.
    if (isAccountNetworkFailure(escaped)) {
        logAccountFailure(QStringLiteral("刷新用户数据失败，保留缓存数据"), escaped);
        co_return true;
    }
    logAccountFailure(QStringLiteral("刷新用户数据失败"), escaped);
    if (isCurrent(session)) {
        auto signedOut = logoutIfCurrentAuthError(escaped, stillValid);
        co_await std::move(signedOut);
    }
    co_return false;
}

QCoro::Task<bool> GlobalUser::onlyUpdateUserInfo() {
    auto self = shared_from_this();
    // A lighter refresh than refreshUserData: a refusal is only logged and does not sign the user
    // out. True means the new user record is in the state.
    if (!value().isLoggedIn) co_return false;
    try {
        auto fetching = m_services->userService().getUserInfo();
        UserInfo info = co_await std::move(fetching);
        GlobalUserState::Changes c;
        c.userInfo = std::move(info);
        change(c);
        saveUserToStorage();
        co_return true;
    } catch (...) {
        logAccountFailure(QStringLiteral("刷新用户信息失败"), std::current_exception());
    }
    co_return false;
}

QCoro::Task<> GlobalUser::refreshPointsBalance() {
    auto self = shared_from_this();
    // A failure is logged, leaves the old balance in place and is not passed on to the caller.
    if (!value().isLoggedIn) co_return;
    try {
        auto fetching = m_services->userService().getPointsBalance();
        PointsBalance points = co_await std::move(fetching);
        GlobalUserState::Changes c;
        c.pointsBalance = std::move(points);
        change(c);
        saveUserToStorage();
    } catch (...) {
        logAccountFailure(QStringLiteral("刷新积分余额失败"), std::current_exception());
    }
}

// --- Sign-out --------------------------------------------------------------------------------

QCoro::Task<> GlobalUser::logout() {
    auto self = shared_from_this();
    beginAuthTransition();
    // An earlier sign-out already detached the profiles and reset the state, so only its clean-up
    // is joined, or run again if it had failed.
    if (m_pendingLogoutJob) {
        auto finishing = finishPendingLogout();
        co_await std::move(finishing);
        co_return;
    }
    AccountProfileSink *sink = m_services->profileSink;
    std::vector<QString> detached;
    if (sink) detached = sink->detachProfilesForLogout();
    const bool withController = sink != nullptr;
    // The job holds the services and not this object. It passes a copy of the ids on at each call,
    // because a failed job is kept and called again.
    m_pendingLogoutJob =
        std::make_shared<Job>([services = m_services, detached, withController]() -> QCoro::Task<> {
            return runLogoutJob(services, detached, withController);
        });
    // The state is reset before the clean-up is waited for, so the account leaves the screens at
    // once, even if the clean-up fails later.
    if (mounted()) setState(GlobalUserState{});
    invalidateSubscriptionRefreshSession();
    auto finishing = finishPendingLogout();
    co_await std::move(finishing);
}

QCoro::Task<> GlobalUser::finishPendingLogout() {
    auto self = shared_from_this();
    if (!m_pendingLogoutJob) co_return;
    // The clean-up is never run twice side by side: a second caller waits for the current run and
    // gets the same failure, if there is one.
    if (auto running = m_pendingLogoutRun) {
        const std::exception_ptr shared = co_await *running;
        if (shared) std::rethrow_exception(shared);
        co_return;
    }
    auto run = std::make_shared<Completer<std::exception_ptr>>();
    m_pendingLogoutRun = run;
    const std::shared_ptr<Job> job = m_pendingLogoutJob;
    std::exception_ptr failure;
    try {
        auto running = (*job)();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a success removes the job; after a failure the next sign-in or sign-out runs it again.
    if (!failure && m_pendingLogoutJob == job) m_pendingLogoutJob.reset();
    // Cleared before the waiters are woken, so that one who calls this again at once starts a new
    // run instead of waiting on the finished one.
    if (m_pendingLogoutRun == run) m_pendingLogoutRun.reset();
    run->complete(failure);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<UserCancellationResult> GlobalUser::requestAccountCancellation() {
    auto self = shared_from_this();
    // The sign-out follows only after an answer. A request that fails throws past it and leaves
    // the user signed in.
    auto requesting = m_services->userService().requestAccountCancellation();
    const UserCancellationResult answer = co_await std::move(requesting);
    auto signingOut = logout();
    co_await std::move(signingOut);
    co_return answer;
}

} // namespace mv

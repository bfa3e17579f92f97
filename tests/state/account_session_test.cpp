/*
 * Runs the account session against a fake backend process shared by the suite, checking sign-in,
 * token refresh, restart, sign-out and the login gate. A test that needs the backend builds its
 * own bench, brings it to a guest or demo session, scripts coming replies with scenarios, and
 * launches the operation under test. It then turns the event loop until the task is done and
 * compares session state, stored token, cached records and request counts. The process outlives
 * the benches, so a scenario must be used up or cleared before the next test. The plan check at
 * the end works on plain values and needs no backend.
 */
#include "account_fixture.h"
#include "state_tests.h"
#include "support/drain.h"

#include "common/diagnostic_exceptions.h"
#include "l10n/app_text.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "platform/stored_auth_session.h"
#include "providers/state_records.h"
#include "services/api_client.h"
#include "services/api_exception.h"
#include "services/user_behavior_reporter.h"
#include "state/account_status.h"
#include "state/global_state.h"
#include "state/status_notices.h"

#include <QTest>

namespace mv::test {

namespace {

const QString kLoginPath = QStringLiteral("/api/v1/auth/login");
const QString kUserInfoPath = QStringLiteral("/api/v1/user/info");
const QString kRefreshPath = QStringLiteral("/api/v1/auth/refresh-token");

/// Awaits a task from a test; rethrows what it threw.
template<class T> T settle(QCoro::Task<T> task) {
    // launch() starts the task and keeps its result or exception in pending, so the loop below can
    // poll it without losing either.
    auto pending = launch(std::move(task));
    // The limit turns a task that hangs into a failing test. It throws because QVERIFY contains a
    // bare return, which does not compile in a function that returns T.
    if (!AccountBench::waitFor([&] { return pending.done(); }, 20000))
        throw std::runtime_error("task did not end");
    // The error is looked at before the value, since a failed task has none. Rethrowing keeps the
    // exception's type, which loginGateReadsTheStoredSession relies on to catch AuthException.
    if (*pending.error) std::rethrow_exception(*pending.error);
    return pending.get();
}

// An exception_ptr can be read only by throwing it again. The pointer must not be null, so callers
// first check that the task failed. Something thrown that is not a std::exception passes through
// to the caller.
QString failureText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// True once the four records are present and belong to the demo account. The account comparison is
// needed because the guest session loads records too, and those would satisfy a mere test for
// presence.
bool recordsLoaded(AccountBench &bench) {
    // One copy of the state is judged, so the conditions below speak of the same moment.
    const GlobalUserState s = bench.state();
    return s.userInfo && s.coinBalance && s.pointsBalance && s.inviteStats &&
           s.userInfo->userAccount == FakeBackendProcess::demoAccount();
}

} // namespace

AccountSessionTest::AccountSessionTest() = default;
AccountSessionTest::~AccountSessionTest() = default;

// Qt Test runs none of the test functions when this one fails, so a backend that does not start is
// reported once, with its own error text.
void AccountSessionTest::initTestCase() {
    m_fake = std::make_unique<FakeBackendProcess>();
    QString error;
    QVERIFY2(m_fake->start(&error), qPrintable(error));
}

// Benches hold a reference to the process, so it ends here, after the last of them is gone.
void AccountSessionTest::cleanupTestCase() {
    m_fake.reset();
}

void AccountSessionTest::guestAtStartThenPasswordSignIn() {
    AccountBench bench(*m_fake);
    // Nothing stored: the start signs in as a guest with the device id alone.
    QVERIFY(bench.settleAsGuest());
    // The bodies are parsed with exceptions turned off: malformed text gives a discarded value,
    // which fails the is_object() check instead of throwing out of the test.
    const Json guestLogins = m_fake->requests(kLoginPath);
    QCOMPARE(guestLogins.size(), std::size_t(1));
    const Json guestBody = Json::parse(guestLogins[0].value("body", std::string()), nullptr, false);
    // The size check makes a further field in the guest request a failure, even if mach_code is
    // there.
    QVERIFY(guestBody.is_object() && guestBody.size() == 1 && guestBody.contains("mach_code"));
    // A guest has a stored token as well, so a token alone does not tell an account from a guest;
    // isGuest does.
    QVERIFY(!bench.storedToken().isEmpty());

    QVERIFY(bench.signInDemo());
    GlobalUserState s = bench.state();
    QVERIFY(s.isLoggedIn && !s.isGuest && !s.isLoading);
    QCOMPARE(s.token.value_or(QString()), bench.storedToken());
    QVERIFY(bench.user()->tokenTimerRunning());
    // The records are waited for separately, as the end of the sign-in does not mean that they
    // have arrived.
    QVERIFY(AccountBench::waitFor([&] { return recordsLoaded(bench); }));

    // The records are cached without the subscription URL; the tokens live
    // only in the credential store.
    PreferencesStore *store = preferences().store();
    QVERIFY(AccountBench::waitFor([&] { return store->getString(GlobalUser::kInviteStatsKey).has_value(); }));
    // The guest's records were cached first; wait for the account's to replace them.
    const auto cachedUserInfo = [&] {
        // A key not yet written reads as empty text, which parses to a discarded value and not to
        // an object, so the wait below simply goes round again.
        return Json::parse(store->getString(GlobalUser::kUserInfoKey).value_or(QString()).toStdString(),
                           nullptr, false);
    };
    QVERIFY(AccountBench::waitFor([&] {
        const Json info = cachedUserInfo();
        // For anything but an object the iterator is set to end(), so the next line answers false
        // without looking up a field in a value that has none.
        const auto account = info.is_object() ? info.find("user_account") : info.end();
        return account != info.end() && account->is_string() &&
               QString::fromStdString(account->get<std::string>()) == FakeBackendProcess::demoAccount();
    }));
    const Json cachedInfo = cachedUserInfo();
    // The URL must be present in memory, otherwise its absence from the cache below would prove
    // nothing.
    QVERIFY(bench.state().userInfo->subscribeInfo->subscribeUrl.has_value());
    // A missing field and a null one both count as no URL here.
    QVERIFY(cachedInfo["subscribe_info"].value("subscribe_url", Json()).is_null());
    QVERIFY(store->getString(GlobalUser::kMachCodeKey).has_value());
    // The raw file is searched, not single keys, so the token would be found under whatever key it
    // had been written.
    QFile prefsFile(store->path());
    QVERIFY(prefsFile.open(QIODevice::ReadOnly));
    QVERIFY(!prefsFile.readAll().contains(bench.storedToken().toUtf8()));
}

// An empty scenario leaves the answer to the backend's own logic; a filled one scripts the reply
// to the next login. In rows that sign in, refusalCode is 0 and the text worked out from it is not
// compared.
void AccountSessionTest::signInOutcomes_data() {
    QTest::addColumn<bool>("byDevice");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<bool>("signsIn");
    QTest::addColumn<int>("refusalCode"); // the friendly text of this code; -1: the generic text
    // With times 1 the scripted reply is used up by the one sign-in under test and does not reach
    // the login of a later bench.
    const QString path = QStringLiteral("\"path\":\"/api/v1/auth/login\",\"times\":1");
    QTest::newRow("password") << false << FakeBackendProcess::demoPassword() << QByteArray() << true << 0;
    QTest::newRow("device") << true << QString() << QByteArray() << true << 0;
    QTest::newRow("wrong password") << false << QStringLiteral("not-the-password") << QByteArray() << false
                                    << 40001;
    QTest::newRow("device refused by the server")
        << true << QString() << ("{" + path.toUtf8() + ",\"code\":50000,\"msg\":\"busy\"}") << false << 50000;
    // The code is that of a success but the data lacks a token. This must count as a failed
    // sign-in with the generic text, as there is no refusal code to explain.
    QTest::newRow("reply without a token")
        << false << FakeBackendProcess::demoPassword()
        << ("{" + path.toUtf8() + ",\"code\":20000,\"data\":{\"refresh_token\":\"r\"}}") << false << -1;
    // An empty token is treated like a missing one.
    QTest::newRow("device reply without a token")
        << true << QString() << ("{" + path.toUtf8() + ",\"code\":20000,\"data\":{\"token\":\"\"}}") << false
        << -1;
}

// Each row starts from a settled guest, so a failed sign-in can be shown to leave that guest
// session untouched, and a successful one to replace it.
void AccountSessionTest::signInOutcomes() {
    QFETCH(bool, byDevice);
    QFETCH(QString, password);
    QFETCH(QByteArray, scenario);
    QFETCH(bool, signsIn);
    QFETCH(int, refusalCode);
    AccountBench bench(*m_fake);
    // Texts in the language of the bench's own context.
    const QString message = refusalCode > 0 ? ApiException(refusalCode, QString()).friendlyMessage()
                            : byDevice      ? appText(QStringLiteral("设备登录失败，请稍后重试"))
                                            : appText(QStringLiteral("登录失败，请稍后重试"));
    QVERIFY(bench.settleAsGuest());
    // Kept for the failure branch, where the store must still hold this very token.
    const QString guestToken = bench.storedToken();
    // Added after the guest start, because that start posts to the same login path and would use
    // up the single scripted reply. A negative answer means the scenario was not accepted.
    if (!scenario.isEmpty()) QVERIFY(m_fake->addScenario(Json::parse(scenario.toStdString())) >= 0);

    auto u = bench.user();
    auto signing =
        launch(byDevice ? u->deviceLogin() : u->login(FakeBackendProcess::demoAccount(), password));
    QVERIFY(AccountBench::waitFor([&] { return signing.done(); }));
    const GlobalUserState s = bench.state();
    QVERIFY(!s.isLoading);
    // Holds for both outcomes: after a failure it is the guest session whose token still has to be
    // refreshed.
    QVERIFY(u->tokenTimerRunning());
    if (signsIn) {
        QVERIFY2(!*signing.error, qPrintable(signing.errorMessage()));
        QVERIFY(signing.get());
        QVERIFY(s.isLoggedIn && !s.isGuest);
        QCOMPARE(s.token.value_or(QString()), bench.storedToken());
        QVERIFY(!u->lastLoginRevokedCancellation());
    } else {
        // The failure carries the text to show; the guest session goes on.
        QVERIFY(*signing.error);
        QCOMPARE(failureText(*signing.error), message);
        // Without this, an empty expected text would match an empty failure text and the
        // comparison above would pass for nothing.
        QVERIFY(!message.isEmpty());
        QVERIFY(s.isLoggedIn && s.isGuest);
        QCOMPARE(bench.storedToken(), guestToken);
    }
}

// Overlaps two sign-ins: the reply to the password login is held at the backend while a device
// login runs to its end. The later one must win, and the earlier must neither throw nor leave the
// demo account in the state.
void AccountSessionTest::overtakenSignInAnswersFalse() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.settleAsGuest());
    // The hold applies to one request, so the password login is caught and the device login that
    // follows is answered normally.
    QVERIFY(m_fake->addScenario(Json{{"path", kLoginPath.toStdString()}, {"hold", true}, {"times", 1}}) >= 0);
    auto u = bench.user();
    auto first = launch(u->login(FakeBackendProcess::demoAccount(), FakeBackendProcess::demoPassword()));
    // The first request must have reached the backend before the second starts, or the device
    // login could be the one that is held.
    QVERIFY(AccountBench::waitFor([&] { return m_fake->held().contains(kLoginPath); }));
    auto second = launch(u->deviceLogin());
    // Both tasks must end while the first reply is still held, which shows that an overtaken
    // sign-in does not wait for its own answer.
    QVERIFY(AccountBench::waitFor([&] { return first.done() && second.done(); }));
    m_fake->release();
    // The first sign-in was overtaken: false, quietly, and no change of its own.
    QVERIFY2(!*first.error, qPrintable(first.errorMessage()));
    QCOMPARE(first.get(), false);
    QVERIFY2(!*second.error, qPrintable(second.errorMessage()));
    QCOMPARE(second.get(), true);
    QVERIFY(AccountBench::waitFor([&] { return bench.state().userInfo.has_value(); }));
    QVERIFY(bench.state().userInfo->userAccount != FakeBackendProcess::demoAccount());
    QVERIFY(!bench.state().isGuest);
}

void AccountSessionTest::tokenTimerRefreshesEvery5400s() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    QVERIFY(AccountBench::waitFor([&] { return recordsLoaded(bench); }));
    bench.clearRequests();
    const QString before = bench.state().token.value_or(QString());
    // Round 1 expects 0 requests one second before the interval ends and 1 after it; round 2
    // expects 1 and then 2. The second round shows that the timer is armed again after a refresh.
    for (int round = 1; round <= 2; ++round) {
        bench.clock->clock.advance(GlobalUser::kTokenRefreshInterval - std::chrono::seconds(1));
        // Lets posted work run first, so that a refresh started too early would be seen by the
        // count below.
        drainPendingWork();
        QVERIFY(bench.clock->clock.hasTimerDueIn(std::chrono::seconds(1)));
        QCOMPARE(bench.requestCount(kRefreshPath), round - 1);
        bench.clock->clock.advance(std::chrono::seconds(1));
        QVERIFY(AccountBench::waitFor([&] { return bench.requestCount(kRefreshPath) == round; }));
        // The backend counts a request before the client has applied the answer, so the new token
        // is awaited in both the state and the store.
        QVERIFY(AccountBench::waitFor([&] {
            const QString now = bench.state().token.value_or(QString());
            return now != before && now == bench.storedToken();
        }));
    }
    QVERIFY(bench.state().isLoggedIn);
}

void AccountSessionTest::authRefusalSignsOutOnlyTheCurrentToken_data() {
    QTest::addColumn<bool>("tokenStillCurrent");
    QTest::newRow("refusal of the stored token signs out") << true;
    QTest::newRow("refusal of a replaced token keeps the session") << false;
}

// A 40001 reply is judged by the token its request carried. The reply is held so that the stored
// token can be replaced meanwhile: still current, it ends the session; already replaced, it
// changes nothing.
void AccountSessionTest::authRefusalSignsOutOnlyTheCurrentToken() {
    QFETCH(bool, tokenStillCurrent);
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    QVERIFY(AccountBench::waitFor([&] { return recordsLoaded(bench); }));
    QVERIFY(m_fake->addScenario(Json{{"path", kUserInfoPath.toStdString()},
                                     {"hold", true},
                                     {"times", 1},
                                     {"code", 40001},
                                     {"msg", "token invalid"}}) >= 0);
    StatusNoticeModel notices;
    globalState().setNoticeModel(&notices);
    auto u = bench.user();
    auto refreshing = launch(u->refreshUserData());
    QVERIFY(AccountBench::waitFor([&] { return m_fake->held().contains(kUserInfoPath); }));
    if (!tokenStillCurrent) {
        // The stored token is replaced while the request carries the old one.
        QCOMPARE(settle(apiClient().refreshTokenSingleFlight()), TokenRefreshResult::refreshed);
    }
    // Frees the user-info reply, whose refusal now meets either the same stored token or a newer
    // one.
    m_fake->release(kUserInfoPath);
    QVERIFY(AccountBench::waitFor([&] { return refreshing.done(); }));
    QVERIFY(!*refreshing.error);
    // False in both rows: a refusal is an answer from the backend.
    // networkFailureKeepsSessionAndCache shows true for dropped connections.
    QCOMPARE(refreshing.get(), false);
    QCOMPARE(bench.state().isLoggedIn, !tokenStillCurrent);
    QCOMPARE(bench.storedToken().isEmpty(), tokenStillCurrent);
    // A session the backend ended is told as such, never as a busy network.
    QCOMPARE(notices.shown() ? notices.shown()->text : QString(),
             tokenStillCurrent ? appText(QStringLiteral("登录已过期，请重新登录")) : QString());
    // The model is a local declared after the bench and is destroyed before it, so the context
    // must let go of the pointer first.
    globalState().setNoticeModel(nullptr);
}

void AccountSessionTest::networkFailureKeepsSessionAndCache() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    QVERIFY(AccountBench::waitFor([&] { return recordsLoaded(bench); }));
    // One refresh run to its end: the cache holds these very records.
    QCOMPARE(settle(bench.user()->refreshUserData()), false);
    const GlobalUserState loaded = bench.state();

    // The backend becomes unreachable: every connection is dropped.
    QVERIFY(m_fake->addScenario(Json{{"path", "/api/v1/*"}, {"drop", true}}) >= 0);
    QCOMPARE(settle(bench.user()->refreshUserData()), true);
    QVERIFY(bench.state().isLoggedIn);
    QCOMPARE(bench.state().userInfo, loaded.userInfo);
    QCOMPARE(bench.state().inviteStats, loaded.inviteStats);

    // Started again while unreachable: the stored session and the cached
    // records stand; the token timer runs.
    bench.clearRequests();
    bench.restart();
    auto u = bench.user();
    QVERIFY(AccountBench::waitFor([&] { return u->tokenTimerRunning(); }));
    const GlobalUserState restored = bench.state();
    QVERIFY(restored.isLoggedIn && !restored.isGuest);
    QCOMPARE(restored.token, loaded.token);
    QVERIFY(restored.userInfo && restored.userInfo->userAccount == FakeBackendProcess::demoAccount());
    // The cache leaves out the subscription URL, so records restored without the backend cannot
    // have one, though the demo account had it in memory earlier.
    QVERIFY(!restored.userInfo->subscribeInfo || !restored.userInfo->subscribeInfo->subscribeUrl);
    QCOMPARE(restored.coinBalance, loaded.coinBalance);
    // No login was tried: a stored session that cannot be checked must not be traded for a new
    // guest one.
    QCOMPARE(bench.requestCount(kLoginPath), 0);
    // The backend is shared with the tests that follow, which would otherwise find it unreachable.
    m_fake->clearScenarios();
}

void AccountSessionTest::restartRestoresStoredSession() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    QVERIFY(AccountBench::waitFor([&] { return recordsLoaded(bench); }));
    const QString token = bench.storedToken();
    bench.clearRequests();
    bench.restart();
    auto u = bench.user();
    // The restart answers before the session has loaded, so both the timer and the records are
    // awaited.
    QVERIFY(AccountBench::waitFor([&] { return u->tokenTimerRunning() && recordsLoaded(bench); }));
    const GlobalUserState s = bench.state();
    QVERIFY(s.isLoggedIn && !s.isGuest);
    QCOMPARE(s.token.value_or(QString()), token);
    // Zero logins and the same token show that the session was taken from the store and not signed
    // in anew.
    QCOMPARE(bench.requestCount(kLoginPath), 0);
    QVERIFY(bench.requestCount(kUserInfoPath) >= 1);
}

void AccountSessionTest::lockedStoreSignsInForThisRun() {
    AccountBench bench(*m_fake);
    int told = 0;
    credentialStore().onNotRemembered = [&told] { ++told; };
    // The keyring is locked (or its unlock prompt was cancelled) for the whole run.
    bench.secrets.failWrites = true;
    QVERIFY(bench.signInDemo());
    QVERIFY(AccountBench::waitFor([&] { return recordsLoaded(bench); }));
    const GlobalUserState s = bench.state();
    QVERIFY(s.isLoggedIn && !s.isGuest);
    QCOMPARE(told, 1); // the guest session of the start did not count
    // The token can still be read through the credential store during this run, while the next two
    // checks show that it reached neither the keyring nor the preferences file as a fallback.
    QVERIFY(!bench.storedToken().isEmpty());
    QVERIFY(!bench.secrets.items.contains(StoredAuthSession::kKey));
    QVERIFY(!preferences().store()->getString(StoredAuthSession::kKey));
    // The next run (a context with a store of its own) does not know the sign-in.
    bench.clearRequests();
    bench.restart();
    QVERIFY(bench.settleAsGuest());
    QVERIFY(!bench.state().isLoggedIn || bench.state().isGuest);
}

void AccountSessionTest::signOutLeavesNoAccountData_data() {
    QTest::addColumn<bool>("stopConfirmed");
    QTest::newRow("connection stop confirmed") << true;
    QTest::newRow("connection stop not confirmed") << false;
}

// Sign-out must clear the state, tokens, caches and profiles whether or not the connection stop is
// confirmed. What differs is the deletion of the profile files, which has to wait for a confirmed
// stop.
void AccountSessionTest::signOutLeavesNoAccountData() {
    QFETCH(bool, stopConfirmed);
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    QVERIFY(AccountBench::waitFor([&] { return recordsLoaded(bench); }));
    // Waits for the subscription's profile, so that the sign-out has something to detach.
    QVERIFY(AccountBench::waitFor([&] { return !stateRecords().config.profiles.empty(); }));
    PreferencesStore *store = preferences().store();
    QVERIFY(AccountBench::waitFor([&] { return store->getString(GlobalUser::kInviteStatsKey).has_value(); }));
    // Planted by hand so that their removal can be checked whatever the reporter itself has
    // written.
    store->setString(UserBehaviorReporter::kQueueKey, QStringLiteral("[]"));
    store->setBool(UserBehaviorReporter::kDeviceSnapshotKey, true);
    // Copied now, as the store answers with an empty text after the sign-out.
    const QString token = bench.storedToken();
    bench.sink.stopConfirmed = stopConfirmed;

    auto u = bench.user();
    // Launched and not settled: in the unconfirmed row the task fails, and settle() would throw
    // before the state could be examined.
    auto signingOut = launch(finishedTask(u->logout()));
    QVERIFY(AccountBench::waitFor([&] { return signingOut.done(); }));
    // Compared with a default-constructed state, so a field left over from the account makes it
    // fail.
    QVERIFY(bench.state() == GlobalUserState{});
    QVERIFY(!u->tokenTimerRunning());
    QVERIFY(bench.storedToken().isEmpty());
    for (const QString &secret : bench.secrets.items)
        QVERIFY(!secret.contains(token));
    for (const QString &key : {GlobalUser::kUserInfoKey, GlobalUser::kCoinBalanceKey,
                               GlobalUser::kPointsBalanceKey, GlobalUser::kInviteStatsKey,
                               UserBehaviorReporter::kQueueKey, UserBehaviorReporter::kDeviceSnapshotKey})
        QVERIFY2(!store->containsKey(key), qPrintable(key));
    QVERIFY(!bench.sink.detached.empty());
    QVERIFY(stateRecords().config.profiles.empty());

    if (stopConfirmed) {
        QVERIFY2(!*signingOut.error, qPrintable(signingOut.errorMessage()));
        QCOMPARE(bench.sink.deletedFiles, bench.sink.detached);
        QVERIFY(!u->logoutPending());
        return;
    }
    // Not confirmed: the caller hears of it, the profile files stay, and the
    // clean-up is repeated by the next sign-out (or sign-in).
    QCOMPARE(signingOut.errorMessage(), QStringLiteral("VPN stop was not confirmed"));
    QVERIFY(bench.sink.deletedFiles.empty());
    QVERIFY(u->logoutPending());
    bench.sink.stopConfirmed = true;
    // finishedTask() turns the void task into one with a value, as settle() has to return
    // something.
    QVERIFY(settle(finishedTask(u->logout())));
    // One clean-up from the sign-out that was not confirmed, one from this repeat.
    QCOMPARE(bench.sink.cleanups, 2);
    QCOMPARE(bench.sink.deletedFiles, bench.sink.detached);
    QVERIFY(!u->logoutPending());
}

void AccountSessionTest::loginGateReadsTheStoredSession() {
    AccountBench bench(*m_fake);
    // The bench's session has not been used yet, so not even a guest token is stored.
    QCOMPARE(settle(AuthChecker::isLoggedIn()), false);
    try {
        // The action's name is passed in and ends up in the message, as the comparison in the
        // handler shows.
        settle(finishedTask(AuthChecker::requireLogin(QStringLiteral("领取奖励"))));
        QFAIL("the gate let a signed-out action through");
    } catch (const AuthException &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("请先登录后再领取奖励"));
    }
    QVERIFY(bench.signInDemo());
    QCOMPARE(settle(AuthChecker::isLoggedIn()), true);
    QVERIFY(settle(finishedTask(AuthChecker::requireLogin(QStringLiteral("领取奖励")))));
    QVERIFY(settle(finishedTask(bench.user()->logout())));
    QCOMPARE(settle(AuthChecker::isLoggedIn()), false);
}

void AccountSessionTest::planUsable_data() {
    QTest::addColumn<qint64>("expiredAt");
    QTest::addColumn<qint64>("allowance");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<bool>("usable");
    // Must be the same instant as the one in planUsable(), since the end dates are set relative to
    // it.
    const qint64 now = 1'800'000'000;
    const qint64 gb = 1LL << 30;
    QTest::newRow("no end date, traffic left") << qint64(0) << gb << qint64(0) << true;
    // One byte of the allowance and sixty seconds are left, which is still usable.
    QTest::newRow("ends later") << now + 60 << gb << gb - 1 << true;
    // An end date equal to now has already passed, so the plan must end strictly later. An end
    // date of 0, as in the first row, means no end.
    QTest::newRow("ended") << now << gb << qint64(0) << false;
    QTest::newRow("no allowance") << qint64(0) << qint64(0) << qint64(0) << false;
    // Traffic equal to the allowance counts as used up; the row with gb - 1 is the other side of
    // this limit.
    QTest::newRow("used up") << qint64(0) << gb << gb << false;
}

void AccountSessionTest::planUsable() {
    QFETCH(qint64, expiredAt);
    QFETCH(qint64, allowance);
    QFETCH(qint64, used);
    QFETCH(bool, usable);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    GlobalUserState s;
    s.isLoggedIn = true;
    QVERIFY(!accountPlanUsable(s, now)); // no subscription information
    UserSubscribeInfo plan;
    plan.expiredAt = expiredAt;
    plan.transferEnable = allowance;
    plan.d = used;
    s.userInfo = UserInfo{};
    s.userInfo->subscribeInfo = plan;
    QCOMPARE(accountPlanUsable(s, now), usable);
    // Same plan, signed out: the session flag alone makes even a usable plan unusable.
    s.isLoggedIn = false;
    QVERIFY(!accountPlanUsable(s, now));
}

} // namespace mv::test

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_state_tests.cpp"

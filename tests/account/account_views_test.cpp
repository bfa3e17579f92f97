// The account screens' view-models against the fake backend process: the
// sign-in sheet's checks and failures, the account tab's refresh, expiry and
// sign-out; and the traffic summary the packages card shows.
#include "account_data_tests.h"
#include "account_fixture.h"

#include "l10n/app_text.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "state/account_data.h"
#include "views/account/account_tab_model.h"
#include "views/account/my_plans_model.h"
#include "views/account/sign_in_model.h"
#include "views/account/traffic_summary.h"
#include "views/root/view_services.h"

#include <QTest>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

namespace mv::test {

namespace {

const QString kLogin = QStringLiteral("/api/v1/auth/login");
const QString kMyPlans = QStringLiteral("/api/v1/plan/my");
constexpr qint64 kGiB = 1LL << 30;

UserPlan planOf(qint64 quota, qint64 used, std::optional<qint64> remaining, qint64 status,
                std::optional<QString> end = std::nullopt) {
    UserPlan p;
    p.transferEnable = quota;
    p.usedFlow = used;
    p.remainingFlow = remaining;
    p.status = status;
    p.endTime = std::move(end);
    return p;
}

/// Every preferences key that holds account data.
QStringList accountKeys() {
    QStringList keys;
    for (const QString &key : preferences().store()->keys())
        if (key.startsWith(QStringLiteral("user_")) || key.startsWith(TrafficExchange::kKeyPrefix))
            keys << key;
    return keys;
}

} // namespace

// --- Traffic summary ---------------------------------------------------------------

void TrafficSummaryTest::formatting_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative") << qint64(-5) << "0GB";
    QTest::newRow("zero") << qint64(0) << "0GB";
    QTest::newRow("half KB") << qint64(512) << "0.5KB";
    QTest::newRow("just under MB") << qint64(1048575) << "1024.0KB";
    QTest::newRow("MB") << qint64(1048576) << "1.0MB";
    QTest::newRow("just under GB") << qint64(1073741823) << "1024.0MB";
    QTest::newRow("GB") << qint64(1073741824) << "1.00GB";
    QTest::newRow("5 GB") << qint64(5368709120) << "5.00GB";
}

void TrafficSummaryTest::formatting() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatTrafficFlow(bytes), text);
}

void TrafficSummaryTest::summaries() {
    const QDateTime now(QDate(2026, 6, 10), QTime(12, 0));
    // Subscription figures win over the plans; over-use leaves 0, not a negative.
    UserSubscribeInfo info;
    info.transferEnable = 10 * kGiB;
    info.totalUsed = 12 * kGiB;
    auto s = buildTrafficSummary({planOf(0, 0, std::nullopt, 1)}, info, now);
    QVERIFY(s);
    QCOMPARE(s->remainingBytes, qint64(0));
    QCOMPARE(s->usagePercent(), 100.0);
    QVERIFY(!s->isUnlimited);

    // Zero figures fall through to the plans; no active plan, no summary.
    UserSubscribeInfo empty;
    empty.transferEnable = 0;
    empty.totalUsed = 0;
    QVERIFY(!buildTrafficSummary({}, empty, now));
    QVERIFY(!buildTrafficSummary({planOf(5 * kGiB, 0, std::nullopt, 0), planOf(5 * kGiB, 0, std::nullopt, 3)},
                                 empty, now));

    // Only days: a summary from the subscription, never from plans.
    UserSubscribeInfo daysOnly;
    daysOnly.expiredAt = QDateTime(QDate(2026, 6, 11), QTime(0, 30)).toSecsSinceEpoch();
    s = buildTrafficSummary({}, daysOnly, now);
    QVERIFY(s);
    QCOMPARE(s->remainingDays, qint64(1));
    // An unlimited plan is a summary with every byte figure 0.
    QCOMPARE(buildPlanTrafficSummary({planOf(0, 0, 0, 1, QStringLiteral("2026-07-01 00:00:00"))}, now)
                 ->remainingDays,
             qint64(20));
    QVERIFY(buildPlanTrafficSummary({planOf(0, 0, 0, 1)}, now)->isUnlimited);
    QCOMPARE(buildPlanTrafficSummary({planOf(0, 0, 0, 1)}, now)->usagePercent(), 0.0);

    // Plans: remaining from quota − used when absent, taken as given when present;
    // the longest end wins and is capped at 999 days; a broken date counts 0.
    s = buildTrafficSummary({planOf(5 * kGiB, 7 * kGiB, std::nullopt, 1, QStringLiteral("bad date")),
                             planOf(10 * kGiB, 3 * kGiB, 7 * kGiB, 2, QStringLiteral("2040-01-01 00:00:00")),
                             planOf(10 * kGiB, 0, std::nullopt, 0)},
                            std::nullopt, now);
    QVERIFY(s);
    QCOMPARE(s->totalBytes, 15 * kGiB);
    QCOMPARE(s->usedBytes, 10 * kGiB);
    QCOMPARE(s->remainingBytes, 7 * kGiB);
    QCOMPARE(s->remainingDays, qint64(999));
    QCOMPARE(TrafficFigures::usageText(TrafficSummary{10 * kGiB, 3 * kGiB, 7 * kGiB, 5, false}),
             QStringLiteral("30.0%"));
}

void TrafficSummaryTest::calendarDays() {
    // A night of a clock change is still one day (23 hours long here).
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const QDateTime beforeChange(QDate(2026, 3, 28), QTime(23, 30));
    const qint64 nextNight = QDateTime(QDate(2026, 3, 29), QTime(23, 0)).toSecsSinceEpoch();
    const qint64 nextMorning = QDateTime(QDate(2026, 3, 29), QTime(0, 10)).toSecsSinceEpoch();
    const qint64 laterToday = QDateTime(QDate(2026, 3, 28), QTime(23, 50)).toSecsSinceEpoch();
    const qint64 yesterday = QDateTime(QDate(2026, 3, 27), QTime(12, 0)).toSecsSinceEpoch();
    const qint64 dayAfter = QDateTime(QDate(2026, 3, 30), QTime(0, 5)).toSecsSinceEpoch();
    const qint64 got[] = {
        daysFromTimestamp(nextNight, beforeChange),  daysFromTimestamp(nextMorning, beforeChange),
        daysFromTimestamp(laterToday, beforeChange), daysFromTimestamp(yesterday, beforeChange),
        daysFromTimestamp(dayAfter, beforeChange),   daysFromTimestamp(0, beforeChange)};
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
    QCOMPARE(got[0], qint64(1));
    QCOMPARE(got[1], qint64(1));
    QCOMPARE(got[2], qint64(0));
    QCOMPARE(got[3], qint64(0));
    QCOMPARE(got[4], qint64(2));
    QCOMPARE(got[5], qint64(0));
}

// --- Screens over the fake backend ----------------------------------------------------

void AccountViewsTest::signInChecksAndFailures_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("notice");
    QTest::newRow("blank account") << "   "
                                   << "x" << 0 << "请输入账号";
    QTest::newRow("empty password") << FakeBackendProcess::demoAccount() << "" << 0 << "请输入密码";
    QTest::newRow("wrong password") << FakeBackendProcess::demoAccount() << "wrong" << 1 << "";
    QTest::newRow("blank password sent as typed") << FakeBackendProcess::demoAccount() << "   " << 1 << "";
}

void AccountViewsTest::signInChecksAndFailures() {
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(int, requests);
    QFETCH(QString, notice);
    AccountBench bench(*m_fake);
    QVERIFY(bench.settleAsGuest());
    const GlobalUserState guest = bench.state();
    bench.clearRequests();
    SignInModel sheet(bench.app->context.viewServices());
    sheet.setAccount(account);
    sheet.setPassword(password);
    int closes = 0;
    QObject::connect(&sheet, &SignInModel::closeRequested, [&] { ++closes; });
    sheet.signInWithPassword();
    if (requests == 0) {
        QCOMPARE(sheet.lastNotice(), appText(notice));
        QVERIFY(!sheet.busy());
    } else {
        QVERIFY(sheet.busy());
        sheet.signInWithPassword(); // a second tap while busy sends nothing
        QVERIFY(AccountBench::waitFor([&] { return !sheet.busy(); }));
        QVERIFY(!sheet.lastNotice().isEmpty());
        QVERIFY(!sheet.lastNotice().startsWith(QLatin1String("Exception")));
        const Json sent = m_fake->requests(kLogin);
        const Json body = Json::parse(sent[0].value("body", std::string()), nullptr, false);
        QCOMPARE(QString::fromStdString(body.value("password", std::string())), password);
    }
    QCOMPARE(bench.requestCount(kLogin), requests);
    // Nothing lost: the sheet keeps what was typed and the guest session stays.
    QCOMPARE(sheet.account(), account);
    QCOMPARE(sheet.password(), password);
    QCOMPARE(closes, 0);
    const GlobalUserState after = bench.state();
    QVERIFY(after.isLoggedIn && after.isGuest && !after.isLoading);
    QCOMPARE(after.userInfo->userId, guest.userInfo->userId);
    QCOMPARE(bench.storedToken(), guest.token.value_or(QString()));
}

void AccountViewsTest::signInSucceedsAndClosesOnce() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.settleAsGuest());
    QVERIFY(AccountBench::waitFor([&] { return bench.user()->backgroundSubscriptionSettled(); }));
    SignInModel sheet(bench.app->context.viewServices());
    sheet.setAccount(QStringLiteral("  ") + FakeBackendProcess::demoAccount() + QStringLiteral(" "));
    sheet.setPassword(FakeBackendProcess::demoPassword());
    QStringList order;
    QObject::connect(&sheet, &SignInModel::signedIn, [&] { order << QStringLiteral("action"); });
    QObject::connect(&sheet, &SignInModel::closeRequested, [&] { order << QStringLiteral("close"); });
    sheet.signInWithPassword();
    QVERIFY(AccountBench::waitFor([&] { return !sheet.busy(); }));
    QCOMPARE(order, QStringList({QStringLiteral("action"), QStringLiteral("close")}));
    QCOMPARE(sheet.lastNotice(), appText(QStringLiteral("登录成功")));
    QVERIFY(!bench.state().isGuest);

    // A sheet closed while its sign-in runs shows nothing, yet the account changes.
    SignInModel closing(bench.app->context.viewServices());
    closing.setAccount(FakeBackendProcess::demoAccount());
    closing.setPassword(FakeBackendProcess::demoPassword());
    m_fake->addScenario(Json{{"path", kLogin.toStdString()}, {"hold", true}, {"times", 1}});
    closing.signInWithPassword();
    QVERIFY(AccountBench::waitFor([&] { return !m_fake->held().isEmpty(); }));
    closing.dismiss();
    m_fake->release();
    QVERIFY(AccountBench::waitFor([&] { return !bench.state().isLoading; }));
    QVERIFY(bench.settleRequests());
    QVERIFY(closing.lastNotice().isEmpty());
}

void AccountViewsTest::signInSheetStartsCleanOnEveryOpening() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.settleAsGuest());
    QVERIFY(AccountBench::waitFor([&] { return bench.user()->backgroundSubscriptionSettled(); }));
    // One form serves every opening of the sheet.
    SignInModel sheet(bench.app->context.viewServices());
    QStringList heard;
    QObject::connect(&sheet, &SignInModel::signedIn, [&] { heard << QStringLiteral("signedIn"); });
    QObject::connect(&sheet, &SignInModel::closeRequested, [&] { heard << QStringLiteral("close"); });
    const auto clean = [&] {
        return sheet.account().isEmpty() && sheet.password().isEmpty() && sheet.passwordHidden() &&
               !sheet.busy();
    };

    // Typed into, the password shown, then closed: the next opening is empty.
    sheet.begin();
    sheet.setAccount(QStringLiteral("someone"));
    sheet.setPassword(QStringLiteral("typed"));
    sheet.setPasswordHidden(false);
    sheet.dismiss();
    sheet.begin();
    QVERIFY(clean());

    // A sign-in running when the sheet closes: the next opening is neither
    // busy nor told of its end, yet the account changes.
    sheet.setAccount(FakeBackendProcess::demoAccount());
    sheet.setPassword(FakeBackendProcess::demoPassword());
    m_fake->addScenario(Json{{"path", kLogin.toStdString()}, {"hold", true}, {"times", 1}});
    sheet.signInWithPassword();
    QVERIFY(sheet.busy());
    QVERIFY(AccountBench::waitFor([&] { return !m_fake->held().isEmpty(); }));
    sheet.dismiss();
    heard.clear();
    sheet.begin();
    QVERIFY(clean());
    m_fake->release();
    QVERIFY(AccountBench::waitFor([&] { return !bench.state().isLoading && !bench.state().isGuest; }));
    QVERIFY(bench.settleRequests());
    QVERIFY(clean());
    QVERIFY(heard.isEmpty());
    QVERIFY(sheet.lastNotice().isEmpty());

    // A sheet left without being closed (its page went): the next opening
    // starts clean all the same.
    sheet.setAccount(QStringLiteral("left"));
    sheet.setPassword(QStringLiteral("behind"));
    sheet.begin();
    QVERIFY(clean());
}

void AccountViewsTest::networkDownKeepsEverything() {
    FakeBackendProcess ownFake;
    QString error;
    QVERIFY2(ownFake.start(&error), qPrintable(error));
    AccountBench bench(ownFake);
    QVERIFY(bench.signInDemo());
    QVERIFY(AccountBench::waitFor([&] { return bench.state().userInfo && bench.state().pointsBalance; }));
    AccountTabModel tab(bench.app->context.viewServices());
    // The demo account's own records, not the guest's that the start left (its user name is "Demo").
    QVERIFY(AccountBench::waitFor(
        [&] { return tab.hasSummary() && tab.displayName() == QStringLiteral("Demo"); }));
    const QString name = tab.displayName();
    const QString remaining = tab.remainingText();
    const GlobalUserState before = bench.state();

    ownFake.stop(); // the backend goes away
    tab.refresh();
    QVERIFY(AccountBench::waitFor([&] { return !tab.refreshing(); }, 60000));
    QCOMPARE(tab.lastNotice(), appText(QStringLiteral("当前网络繁忙，请稍后再试")));
    QVERIFY(tab.signedIn());
    QCOMPARE(tab.displayName(), name);
    QCOMPARE(tab.remainingText(), remaining);
    QVERIFY(bench.state().userInfo == before.userInfo);

    // A sign-in attempt while the backend is away says so and keeps the session.
    SignInModel sheet(bench.app->context.viewServices());
    sheet.setAccount(FakeBackendProcess::demoAccount());
    sheet.setPassword(FakeBackendProcess::demoPassword());
    sheet.signInWithPassword();
    QVERIFY(AccountBench::waitFor([&] { return !sheet.busy(); }, 60000));
    QVERIFY(!sheet.lastNotice().isEmpty());
    QVERIFY(bench.state().isLoggedIn);
    QCOMPARE(bench.state().userInfo, before.userInfo);
}

void AccountViewsTest::busyBackendThenRetry() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    AccountTabModel tab(bench.app->context.viewServices());
    MyPlansModel page(bench.app->context.viewServices());
    QVERIFY(AccountBench::waitFor([&] { return page.view() == QLatin1String("overview"); }));
    const int count = page.planCount();
    const QString remaining = page.remainingText();

    m_fake->addScenario(Json{{"path", kMyPlans.toStdString()}, {"status", 503}});
    tab.refresh();
    QVERIFY(AccountBench::waitFor([&] { return !tab.refreshing(); }));
    QCOMPARE(tab.lastNotice(), appText(QStringLiteral("当前网络繁忙，请稍后再试")));
    QCOMPARE(page.view(), QStringLiteral("overview"));
    QCOMPARE(page.planCount(), count);
    QCOMPARE(page.remainingText(), remaining);

    // Once the backend answers again, the retry passes quietly.
    m_fake->clearScenarios();
    const QString before = tab.lastNotice();
    QObject::connect(&tab, &AccountTabModel::noticeShown, [&](const QString &t) { QFAIL(qPrintable(t)); });
    tab.refresh();
    QVERIFY(AccountBench::waitFor([&] { return !tab.refreshing(); }));
    QCOMPARE(tab.lastNotice(), before);
    QCOMPARE(page.planCount(), count);
}

void AccountViewsTest::sessionExpiredWhileOpen() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    AccountTabModel tab(bench.app->context.viewServices());
    // Signed in, with no refresh of its own still running: the refresh below
    // is the one that meets the expiry, not one that began before it.
    QVERIFY(AccountBench::waitFor([&] { return tab.signedIn() && !tab.guest() && !tab.refreshing(); }));
    // The sign-in's own follow-up requests have ended too, so the expiry is
    // met by the tab's refresh rather than by one of them.
    QVERIFY(bench.settleRequests());
    // The backend says the session expired while the tab is open.
    m_fake->addScenario(Json{{"path", "/api/v1/user/info"}, {"code", 40002}, {"msg", "expired"}});
    // A refresh the tab declined or finished before asking the backend (its
    // sign-in state still settling on a busy machine) is asked for again
    // until one of them meets the expiry.
    QVERIFY(AccountBench::waitFor([&] {
        if (tab.signedIn() && !tab.refreshing()) tab.refresh();
        return !tab.signedIn() && !tab.refreshing();
    }));
    m_fake->clearScenarios();
    QCOMPARE(tab.lastNotice(), appText(QStringLiteral("登录已过期，请重新登录")));
    QVERIFY(!tab.signedIn());
    QCOMPARE(accountKeys(), QStringList());
    QVERIFY(bench.storedToken().isEmpty());
}

void AccountViewsTest::signOutLeavesNothing() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    AccountTabModel tab(bench.app->context.viewServices());
    MyPlansModel page(bench.app->context.viewServices());
    QVERIFY(AccountBench::waitFor([&] { return page.view() == QLatin1String("overview"); }));
    QVERIFY(!accountKeys().isEmpty());
    const QString token = bench.storedToken();
    tab.signOut();
    QVERIFY(AccountBench::waitFor([&] { return !tab.lastNotice().isEmpty(); }));
    QCOMPARE(tab.lastNotice(), appText(QStringLiteral("已退出登录")));
    QVERIFY(!tab.signedIn());
    QCOMPARE(accountKeys(), QStringList());
    QVERIFY(bench.storedToken().isEmpty());
    for (const QString &secret : bench.secrets.items)
        QVERIFY(!secret.contains(token));
    QCOMPARE(page.planCount(), 0);
}

} // namespace mv::test

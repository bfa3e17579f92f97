/*
 * Table tests for the functions that judge an account's plan: whether connecting may go ahead, why
 * a speed test is refused, and what the plan button shows. Each row holds a Figures value, which
 * account() turns into a GlobalUserState with its expiry set relative to kNow. The functions get
 * the same kNow as an argument, so the expected results do not depend on the day the tests run.
 */
#include "home_tests.h"

#include "views/home/plan_gate.h"

#include <QTest>

using namespace mv;

namespace {

// Ten minutes before midnight, so that an expiry less than an hour away can already fall on the
// next calendar day.
const QDateTime kNow = QDateTime(QDate(2026, 3, 10), QTime(23, 50), Qt::LocalTime);
constexpr qint64 kGiB = qint64(1) << 30;

// The defaults describe a signed-in account with its data loaded. An unset figure stays unset in
// the account, which is not the same as 0. Designated initializers must follow the order of
// declaration, so moving a field breaks the rows that name it.
struct Figures {
    bool signedIn = true;
    bool userInfo = true;
    bool subscribe = true;
    std::optional<qint64> quota;
    std::optional<qint64> totalUsed;
    std::optional<qint64> downloaded;
    std::optional<qint64> expiresIn; ///< seconds from kNow
    bool vip = false;
};

// The flags cut the nested state at different depths: without userInfo nothing below it exists,
// without subscribe the user info is there but holds no plan. The sign-in flag is independent of
// both, so a signed-out user can still carry cached figures.
GlobalUserState account(const Figures &f) {
    GlobalUserState user;
    user.isLoggedIn = f.signedIn;
    if (!f.userInfo) return user;
    UserInfo info;
    if (f.subscribe) {
        UserSubscribeInfo plan;
        plan.isVip = f.vip;
        plan.transferEnable = f.quota;
        plan.totalUsed = f.totalUsed;
        plan.d = f.downloaded;
        if (f.expiresIn) plan.expiredAt = kNow.toSecsSinceEpoch() + *f.expiresIn;
        info.subscribeInfo = plan;
    }
    user.userInfo = info;
    return user;
}

} // namespace

// Lets Qt Test keep Figures in a QVariant for the table. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Figures)

void PlanGateTest::planGateRules_data() {
    QTest::addColumn<Figures>("figures");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("gateNotice"); // empty: passes
    QTest::addColumn<bool>("opensPlans");
    QTest::addColumn<QString>("speedReason"); // empty: allowed

    Figures good{.quota = 10 * kGiB, .totalUsed = 3 * kGiB, .expiresIn = 86400};
    QTest::newRow("allowed") << good << false << QString() << false << QString();
    QTest::newRow("connected: speed test refused, gate passes")
        << good << true << QString() << false << QStringLiteral("测速请关闭VPN 进行测速");
    Figures out = good;
    out.signedIn = false;
    QTest::newRow("signed out") << out << false << QStringLiteral("请登录后再操作") << false
                                << QStringLiteral("请登录后再测速");
    // Missing data makes the gate ask for patience without opening the plans, while the speed test
    // already asks for a purchase.
    Figures loading = good;
    loading.userInfo = false;
    QTest::newRow("user info not loaded") << loading << false << QStringLiteral("套餐信息加载中，请稍候")
                                          << false << QStringLiteral("请购买流量包后再测速");
    Figures noSub = good;
    noSub.subscribe = false;
    QTest::newRow("no subscription figures") << noSub << false << QStringLiteral("套餐信息加载中，请稍候")
                                             << false << QStringLiteral("请购买流量包后再测速");
    // totalUsed is unset, so the 12 GiB of d count against the quota of 10. The unset expiry does
    // not count as expired.
    Figures usedUp{.quota = 10 * kGiB, .downloaded = 12 * kGiB};
    QTest::newRow("used falls back to d") << usedUp << false << QStringLiteral("流量已用完，请购买流量包")
                                          << true << QStringLiteral("您的流量已用完");
    Figures exactlyUsed{.quota = 10 * kGiB, .totalUsed = 10 * kGiB};
    QTest::newRow("used equals quota") << exactlyUsed << false << QStringLiteral("流量已用完，请购买流量包")
                                       << true << QStringLiteral("您的流量已用完");
    Figures noQuota{.quota = 0, .expiresIn = 86400};
    QTest::newRow("no quota, expiry ahead") << noQuota << false << QStringLiteral("请购买流量包后使用")
                                            << true << QStringLiteral("请购买流量包后再测速");
    // With both faults at once the two functions name different ones: the gate looks at the quota
    // first, the speed test at the expiry.
    Figures noQuotaExpired{.quota = 0, .expiresIn = -60};
    QTest::newRow("no quota and expired") << noQuotaExpired << false << QStringLiteral("请购买流量包后使用")
                                          << true << QStringLiteral("您的VIP已到期");
    Figures expired{.quota = 10 * kGiB, .totalUsed = 0, .expiresIn = 0};
    QTest::newRow("expiry equal to now counts as expired")
        << expired << false << QStringLiteral("套餐已过期，请购买流量包") << true
        << QStringLiteral("您的VIP已到期");
}

void PlanGateTest::planGateRules() {
    QFETCH(Figures, figures);
    QFETCH(bool, running);
    QFETCH(QString, gateNotice);
    QFETCH(bool, opensPlans);
    QFETCH(QString, speedReason);
    const GlobalUserState user = account(figures);
    const PlanGateDecision gate = checkVipAndFlow(user, kNow);
    // There is no column for allowed: an empty notice stands for it, so a refusal without a text
    // fails here.
    QCOMPARE(gate.allowed, gateNotice.isEmpty());
    QCOMPARE(gate.notice, gateNotice);
    QCOMPARE(gate.openPlans, opensPlans);
    QCOMPARE(getSpeedTestBlockReason(user, running, kNow).value_or(QString()), speedReason);
}

void PlanGateTest::planButtonFigures_data() {
    QTest::addColumn<Figures>("figures");
    QTest::addColumn<bool>("vip");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<int>("days");

    // 10 - 3 = 7 GiB, shown with one decimal. Without an expiry the days are 0.
    QTest::newRow("7.0 left") << Figures{.quota = 10 * kGiB, .totalUsed = 3 * kGiB, .vip = true} << true
                              << QStringLiteral("7.0") << 0;
    // Here the used figure is totalUsed alone, never d.
    QTest::newRow("d ignored") << Figures{.quota = 10 * kGiB, .downloaded = 4 * kGiB, .vip = true} << true
                               << QStringLiteral("10.0") << 0;
    // 1 - 3 would be -2; the remaining figure stops at 0.0.
    QTest::newRow("used above quota")
        << Figures{.quota = kGiB, .totalUsed = 3 * kGiB, .vip = true} << true << QStringLiteral("0.0") << 0;
    // A past expiry gives 0 days, not -1, and leaves the remaining traffic as it is.
    QTest::newRow("expired yesterday")
        << Figures{.quota = kGiB, .expiresIn = -86400, .vip = true} << true << QStringLiteral("1.0") << 0;
    // 23:50 now, 00:30 tomorrow: one calendar day.
    QTest::newRow("forty minutes, next day")
        << Figures{.quota = kGiB, .expiresIn = 40 * 60, .vip = true} << true << QStringLiteral("1.0") << 1;
    // Signing out hides the VIP mark but not the remaining figure, which still comes from the
    // cached plan.
    Figures cachedVip{.quota = kGiB, .vip = true};
    cachedVip.signedIn = false;
    QTest::newRow("signed out with cached VIP") << cachedVip << false << QStringLiteral("1.0") << 0;
}

void PlanGateTest::planButtonFigures() {
    QFETCH(Figures, figures);
    QFETCH(bool, vip);
    QFETCH(QString, remaining);
    QFETCH(int, days);
    // The mv:: is needed: inside this slot the plain name would find the slot itself.
    const PlanButtonFigures shown = mv::planButtonFigures(account(figures), kNow);
    QCOMPARE(shown.vip, vip);
    QCOMPARE(shown.remaining, remaining);
    QCOMPARE(shown.daysLeft, days);
}

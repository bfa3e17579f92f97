// The points centre in a real window over the fake backend, used as a person
// would: the balance and the plans, exchanging points (and being refused for
// too few), and exchanging traffic through a lost answer and its retry. With
// MAROVANE_SCREENSHOT_DIR set, each state is saved as a PNG.
#include "account_fixture.h"
#include "points_tests.h"
#include "support/page_window.h"

#include "l10n/l10n.h"
#include "views/points/points_centre_model.h"
#include "views/root/navigator.h"
#include "views/root/view_services.h"

#include <QSignalSpy>
#include <QTest>

namespace mv::test {

namespace {

// The type is 64-bit because the products built from it leave the int range: 100 * kScreenGiB is
// 107374182400.
constexpr qint64 kScreenGiB = 1024LL * 1024 * 1024;
const QString kTrafficExchangePath = QStringLiteral("/api/v1/plan/traffic-exchange");

// Gives an empty string while the object does not exist, so a wait can poll this before the item
// is there, and a comparison fails instead of reading through null.
QString textOf(const PageWindow &w, const QString &name) {
    QObject *o = w.object(name);
    return o ? o->property("text").toString() : QString();
}

} // namespace

// Constructor and destructor are defined here because the header only forward-declares
// FakeBackendProcess, and the unique_ptr member needs the complete type to delete it.
PointsScreensTest::PointsScreensTest() = default;
PointsScreensTest::~PointsScreensTest() = default;

// Qt Test calls this once, before the test slots. The language is set because the page's texts are
// compared in Chinese further down.
void PointsScreensTest::initTestCase() {
    l10n().applySetting(QStringLiteral("zh_CN"));
    m_fake = std::make_unique<FakeBackendProcess>();
    QString error;
    QVERIFY2(m_fake->start(&error), qPrintable(error));
}

void PointsScreensTest::cleanupTestCase() {
    m_fake.reset();
}

void PointsScreensTest::pointsCentrePage() {
    AccountBench bench(*m_fake);
    QVERIFY(bench.signInDemo());
    // The background subscription run has to end first, so that it does not overlap the figures
    // set in the backend and the refreshes that read them.
    QVERIFY(AccountBench::waitFor([&] { return !bench.user()->backgroundSubscriptionRunning(); }));
    l10n().applySetting(QStringLiteral("zh_CN"));
    const qint64 userId = *bench.state().userInfo->userId;
    // 3500 points cover the plan of 3000 and leave 500, which is then too little for the plan of
    // 8000, so one starting balance serves both cases.
    QVERIFY(m_fake->control("POST", QStringLiteral("points"), Json{{"user_id", userId}, {"points", 3500}})
                .value("ok", false));
    QVERIFY(m_fake
                ->control("POST", QStringLiteral("subscription"),
                          Json{{"user_id", userId},
                               {"subscribe_info",
                                Json{{"transfer_enable", 100 * kScreenGiB}, {"total_used", 6 * kScreenGiB}}}})
                .value("ok", false));
    // The figures were changed in the backend without the app taking part, so the balance and then
    // the user data are fetched again before the page is built.
    auto refreshing = launch(finishedTask(bench.user()->refreshPointsBalance()));
    QVERIFY(AccountBench::waitFor([&] { return refreshing.done(); }));
    auto reloading = launch(bench.user()->refreshUserData());
    QVERIFY(AccountBench::waitFor([&] { return reloading.done(); }));

    Navigator navigator;
    // The page asks for navigation through this signal, so recording it is enough to check the
    // target without opening another page.
    QSignalSpy opened(&navigator, &Navigator::openRequested);
    // The window is handed a pointer to the model. Locals are destroyed in reverse order, so the
    // model must be declared before the window to outlive it.
    PointsCentreModel page(bench.app->context.viewServices(), &navigator);
    PageWindow w("PointsCentrePage", &page);
    QVERIFY2(w.ready, qPrintable(w.error));
    w.opened();
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("pointsPlanLeft0")); }));
    // A tier can exist before it may be clicked, so the wait asks for both; the null check covers
    // the time before it exists.
    QVERIFY(AccountBench::waitFor([&] {
        return w.item(QStringLiteral("trafficTier0")) && w.item(QStringLiteral("trafficTier0"))->isEnabled();
    }));
    QCOMPARE(textOf(w, QStringLiteral("pointsBalance")), QStringLiteral("3500"));
    // 100 GiB allowed less 6 GiB used leaves 94, shown with two decimals.
    QCOMPARE(textOf(w, QStringLiteral("trafficBalance")), QStringLiteral("订阅剩余流量：94.00GB"));
    // Parks the pointer at the left edge, so that hovering does not change how a control looks in
    // the pictures.
    QTest::mouseMove(w.window.get(), QPoint(2, 300));
    w.shoot(QStringLiteral("points-centre"), kLooks);
    w.shoot(QStringLiteral("points-centre"), {{QStringLiteral("ja"), false}, {QStringLiteral("ru"), false}});
    w.shootSizes(QStringLiteral("points-centre"), QStringLiteral("ru"));

    w.scrollToEnd(QStringLiteral("pointsContent"));
    w.shoot(QStringLiteral("points-centre-plans"), kLooks);
    // Scrolls back to the top after the picture of the plans, and gives the layout a moment,
    // because the click that follows needs the share button in view.
    w.item(QStringLiteral("pointsContent"))->setProperty("contentY", 0);
    QTest::qWait(50);

    // "去分享": the invite centre, without its share dialog.
    w.click(QStringLiteral("pointsShare"));
    QVERIFY(AccountBench::waitFor([&] { return opened.count() == 1; }));
    QCOMPARE(opened.first().at(0).value<PageRoutes::Route>(), PageRoutes::InviteCentre);

    // Exchange the plan of 3000 points.
    w.scrollToEnd(QStringLiteral("pointsContent"));
    w.click(QStringLiteral("pointsPlanLeft0"));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("pointsConfirmDialog")); }));
    QVERIFY(!w.shown(QStringLiteral("pointsConfirmShortfall")));
    QVERIFY(w.item(QStringLiteral("pointsConfirmAccept"))->isEnabled());
    // The dialog counts as shown as soon as it opens; the fixed wait lets it settle before the
    // picture and the click.
    QTest::qWait(250);
    w.shoot(QStringLiteral("points-confirm"), kTwoLooks);
    w.click(QStringLiteral("pointsConfirmAccept"));
    QVERIFY(AccountBench::waitFor([&] {
        return w.object(QStringLiteral("pointsToasts"))->property("currentText").toString() ==
               QStringLiteral("兑换成功！");
    }));
    // The new balance is waited for apart from the toast, since the two need not appear together:
    // 3500 - 3000 = 500.
    QVERIFY(AccountBench::waitFor(
        [&] { return textOf(w, QStringLiteral("pointsBalance")) == QLatin1String("500"); }));

    // 8000 points with 500 left: refused on the spot, nothing sent.
    const std::size_t sent = m_fake->requests(QStringLiteral("/api/v1/points/exchange")).size();
    w.click(QStringLiteral("pointsPlanRight0"));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("pointsConfirmDialog")); }));
    QVERIFY(w.shown(QStringLiteral("pointsConfirmShortfall")));
    QVERIFY(!w.item(QStringLiteral("pointsConfirmAccept"))->isEnabled());
    QTest::qWait(250);
    w.shoot(QStringLiteral("points-confirm-short"), kLooks);
    w.key(Qt::Key_Return); // Enter does not get past the disabled button
    w.key(Qt::Key_Escape);
    QVERIFY(AccountBench::waitFor([&] { return !w.shown(QStringLiteral("pointsConfirmDialog")); }));
    // Compared with the count taken before the dialog opened, not with zero, because the log
    // already holds the accepted exchange.
    QCOMPARE(m_fake->requests(QStringLiteral("/api/v1/points/exchange")).size(), sent);

    // Traffic: the confirmation dismissed sends nothing.
    w.item(QStringLiteral("pointsContent"))->setProperty("contentY", 300);
    // The scroll position was just set directly, so the view gets a moment to move before the
    // click is aimed at the tier.
    QTest::qWait(50);
    w.click(QStringLiteral("trafficTier0"));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("trafficConfirmDialog")); }));
    QTest::qWait(250);
    w.shoot(QStringLiteral("points-traffic-confirm"), kTwoLooks);
    w.key(Qt::Key_Escape);
    QVERIFY(AccountBench::waitFor([&] { return !w.shown(QStringLiteral("trafficConfirmDialog")); }));
    QVERIFY(m_fake->requests(kTrafficExchangePath).empty());

    // A gateway error: pending, shown with its id; only the retry is offered.
    m_fake->addScenario(Json{{"path", kTrafficExchangePath.toStdString()}, {"status", 502}, {"times", 1}});
    // The 502 is set for one request, so this exchange meets it and the retry further down gets
    // the backend's normal answer.
    w.click(QStringLiteral("trafficTier0"));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("trafficConfirmDialog")); }));
    QTest::qWait(200);
    w.click(QStringLiteral("trafficConfirmAccept"));
    QVERIFY(AccountBench::waitFor([&] {
        return w.object(QStringLiteral("pointsToasts"))->property("currentText").toString() ==
               QStringLiteral("兑换尚未确认，请用原请求编号重试");
    }));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("trafficRetryPending")); }));
    QVERIFY(!w.shown(QStringLiteral("trafficTiers")));
    // One request means the failed exchange was not repeated without the user asking; the second
    // has to come from the retry button.
    QCOMPARE(m_fake->requests(kTrafficExchangePath).size(), std::size_t(1));
    w.shoot(QStringLiteral("points-traffic-pending"), kLooks);
    w.click(QStringLiteral("trafficRetryPending"));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("trafficSuccessDialog")); }));
    QCOMPARE(m_fake->requests(kTrafficExchangePath).size(), std::size_t(2));
    QTest::qWait(250);
    w.shoot(QStringLiteral("points-traffic-success"), kTwoLooks);
    // Closing the success dialog brings back the tiers, which were hidden while the exchange was
    // pending.
    w.key(Qt::Key_Return);
    QVERIFY(AccountBench::waitFor([&] { return !w.shown(QStringLiteral("trafficSuccessDialog")); }));
    QVERIFY(AccountBench::waitFor([&] { return w.shown(QStringLiteral("trafficTiers")); }));
    // The model is told that the page is closed while the window, the navigator and the bench
    // still exist.
    page.pageClosed();
}

} // namespace mv::test

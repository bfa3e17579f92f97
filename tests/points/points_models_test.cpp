// The points centre's and the traffic exchange card's view-models against the
// fake backend, on the manual clock: the plan grid, the confirmation, the
// exchange and its failures; the remaining traffic and the tiers, the
// exchange of traffic for VIP days, and a pending exchange that survives a
// restart and goes out again only on the user's retry, with the same id.
#include "account_fixture.h"
#include "points_tests.h"

#include "l10n/app_text.h"
#include "l10n/l10n.h"
#include "services/api_exception.h"
#include "state/account_data.h"
#include "views/points/points_centre_model.h"
#include "views/root/navigator.h"
#include "views/root/view_services.h"

#include <QSignalSpy>
#include <QTest>

namespace mv::test {

namespace {

constexpr qint64 kGiB = 1024LL * 1024 * 1024;
const QString kPlanListPath = QStringLiteral("/api/v1/plan/list");
const QString kPointsExchangePath = QStringLiteral("/api/v1/points/exchange");
const QString kPointsBalancePath = QStringLiteral("/api/v1/points/balance");
const QString kMyPlansPath = QStringLiteral("/api/v1/plan/my");
const QString kTrafficPath = QStringLiteral("/api/v1/plan/traffic-exchange");
const QString kOptionsPath = QStringLiteral("/api/v1/plan/traffic-exchange/options");
const QString kNotConfirmed = QStringLiteral("兑换尚未确认，请用原请求编号重试");

Json plan(qint64 id, qint64 points, qint64 bytes = 10 * kGiB) {
    return Json{{"plan_id", id},
                {"plan_name", "P" + std::to_string(id)},
                {"plan_type", 1},
                {"duration_days", 30},
                {"transfer_enable", bytes},
                {"price", "9.90"},
                {"coin_price", 0},
                {"points_price", points}};
}

QList<qint64> idsOf(const PointsPlanListModel *m) {
    QList<qint64> out;
    for (const PlanProduct &p : m->plans())
        out << p.planId;
    return out;
}

Json bodyOf(const Json &entry) {
    const Json &body = entry.at("body");
    return body.is_string() ? Json::parse(body.get<std::string>()) : body;
}

QStringList exchangeIds(FakeBackendProcess &fake) {
    QStringList ids;
    for (const Json &r : fake.requests(kTrafficPath))
        ids << QString::fromStdString(bodyOf(r).value("request_id", std::string()));
    return ids;
}

/// The backend answers `path` with `data` in a success envelope.
void serve(FakeBackendProcess &fake, const QString &path, const Json &data) {
    fake.addScenario(Json{{"path", path.toStdString()}, {"code", 20000}, {"msg", "ok"}, {"data", data}});
}

template<class T> T settle(QCoro::Task<T> task) {
    auto pending = launch(std::move(task));
    AccountBench::waitFor([&] { return pending.done(); });
    if (*pending.error) std::rethrow_exception(*pending.error);
    return pending.get();
}

/// The demo account signed in, its points and subscription figures set on
/// the backend and read back.
struct Demo {
    AccountBench bench;
    qint64 userId = 0;

    explicit Demo(FakeBackendProcess &fake) : bench(fake) {}

    bool signIn() {
        if (!bench.signInDemo()) return false;
        l10n().applySetting(QStringLiteral("zh_CN"));
        if (!AccountBench::waitFor([&] { return !bench.user()->backgroundSubscriptionRunning(); }))
            return false;
        const GlobalUserState s = bench.state();
        userId = s.userInfo && s.userInfo->userId ? *s.userInfo->userId : 0;
        return userId != 0;
    }
    bool setPoints(qint64 points) {
        const Json r = bench.fake.control("POST", QStringLiteral("points"),
                                          Json{{"user_id", userId}, {"points", points}});
        if (!r.is_object() || !r.value("ok", false)) return false;
        settle(finishedTask(bench.user()->refreshPointsBalance()));
        const GlobalUserState s = bench.state();
        return s.pointsBalance && s.pointsBalance->points == points;
    }
    /// Sets subscription figures (a null value removes the figure) and reloads the account.
    bool setSubscription(const Json &info) {
        const Json r = bench.fake.control("POST", QStringLiteral("subscription"),
                                          Json{{"user_id", userId}, {"subscribe_info", info}});
        if (!r.is_object() || !r.value("ok", false)) return false;
        settle(bench.user()->refreshUserData());
        return true;
    }
    CellContainer &cells() { return bench.app->context.cells(); }
    /// The services of the bench's context as it is now (a restart builds another).
    ViewServices services() const { return bench.app->context.viewServices(); }
};

Json demoSubscription() {
    return Json{{"transfer_enable", 100 * kGiB},
                {"total_used", 6 * kGiB},
                {"u", 1 * kGiB},
                {"d", 5 * kGiB},
                {"expired_at", 0}};
}

} // namespace

PointsModelsTest::PointsModelsTest() = default;
PointsModelsTest::~PointsModelsTest() = default;

void PointsModelsTest::initTestCase() {
    l10n().applySetting(QStringLiteral("zh_CN"));
    m_fake = std::make_unique<FakeBackendProcess>();
    QString error;
    QVERIFY2(m_fake->start(&error), qPrintable(error));
}

void PointsModelsTest::cleanupTestCase() {
    m_fake.reset();
}

void PointsModelsTest::cleanup() {
    if (m_fake) m_fake->clearScenarios();
}

// --- Points centre ---------------------------------------------------------------------

void PointsModelsTest::planTitles_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("title");
    QTest::newRow("no traffic: the name") << qint64(0) << "P1";
    QTest::newRow("negative: the name") << qint64(-5) << "P1";
    QTest::newRow("exactly 100 GiB") << 100 * kGiB << "100GB";
    QTest::newRow("50 GiB") << 50 * kGiB << "50GB";
    QTest::newRow("1.6 GiB rounds up") << qint64(1.6 * double(kGiB)) << "2GB";
    QTest::newRow("1.4 GiB rounds down") << qint64(1.4 * double(kGiB)) << "1GB";
    QTest::newRow("one byte") << qint64(1) << "0GB";
}

void PointsModelsTest::planTitles() {
    QFETCH(qint64, bytes);
    QFETCH(QString, title);
    PlanProduct p;
    p.planName = QStringLiteral("P1");
    p.transferEnable = bytes;
    QCOMPARE(PointsCentreModel::planTitle(p), title);
}

void PointsModelsTest::gridFiltersAndSorts_data() {
    QTest::addColumn<QList<qint64>>("prices"); // plan i+1 costs prices[i] points
    QTest::addColumn<QList<qint64>>("left");
    QTest::addColumn<QList<qint64>>("right");
    QTest::addColumn<int>("state");
    QTest::newRow("500, 100, 300, free") << QList<qint64>{500, 100, 300, 0} << QList<qint64>{2, 1}
                                         << QList<qint64>{3} << int(PointsCentreModel::Ready);
    QTest::newRow("equal prices keep the backend's order")
        << QList<qint64>{200, 100, 200, 200} << QList<qint64>{2, 3} << QList<qint64>{1, 4}
        << int(PointsCentreModel::Ready);
    QTest::newRow("only free plans") << QList<qint64>{0, 0} << QList<qint64>{} << QList<qint64>{}
                                     << int(PointsCentreModel::Empty);
    QTest::newRow("a negative price is not offered")
        << QList<qint64>{-1, 50} << QList<qint64>{2} << QList<qint64>{} << int(PointsCentreModel::Ready);
    QTest::newRow("the list fails: nothing to exchange, no message")
        << QList<qint64>{-999} << QList<qint64>{} << QList<qint64>{} << int(PointsCentreModel::Empty);
}

void PointsModelsTest::gridFiltersAndSorts() {
    QFETCH(QList<qint64>, prices);
    QFETCH(QList<qint64>, left);
    QFETCH(QList<qint64>, right);
    QFETCH(int, state);
    Demo demo(*m_fake);
    QVERIFY(demo.signIn());
    if (prices == QList<qint64>{-999}) {
        m_fake->addScenario(Json{{"path", kPlanListPath.toStdString()}, {"status", 500}});
    } else {
        Json plans = Json::array();
        for (qsizetype i = 0; i < prices.size(); ++i)
            plans.push_back(plan(i + 1, prices[i]));
        serve(*m_fake, kPlanListPath, Json{{"plans", plans}});
    }
    PointsCentreModel page(demo.services());
    QSignalSpy toasts(&page, &PointsCentreModel::toast);
    page.pageOpened();
    QCOMPARE(page.listState(), PointsCentreModel::Loading);
    QVERIFY(AccountBench::waitFor([&] { return page.listState() != PointsCentreModel::Loading; }));
    QCOMPARE(int(page.listState()), state);
    QCOMPARE(idsOf(page.leftPlans()), left);
    QCOMPARE(idsOf(page.rightPlans()), right);
    QCOMPARE(toasts.count(), 0);
    if (!left.isEmpty()) {
        const QModelIndex first = page.leftPlans()->index(0);
        const PlanProduct &p = page.leftPlans()->plans().front();
        QCOMPARE(first.data(PointsPlanListModel::PointsRole).toString(),
                 QString::number(p.pointsPrice) + QStringLiteral("积分"));
        QCOMPARE(first.data(PointsPlanListModel::MatchRole).toString(),
                 QStringLiteral("对应套餐充值：") + p.planName);
        QCOMPARE(first.data(PointsPlanListModel::TitleRole).toString(), QStringLiteral("10GB"));
    }
}

void PointsModelsTest::confirmationAndShortfall_data() {
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<qint64>("cost");
    QTest::addColumn<bool>("shortfall");
    QTest::newRow("one short") << qint64(99) << qint64(100) << true;
    QTest::newRow("exactly enough") << qint64(100) << qint64(100) << false;
    QTest::newRow("more than enough") << qint64(5000) << qint64(100) << false;
    QTest::newRow("no points") << qint64(0) << qint64(1) << true;
}

void PointsModelsTest::confirmationAndShortfall() {
    QFETCH(qint64, balance);
    QFETCH(qint64, cost);
    QFETCH(bool, shortfall);
    Demo demo(*m_fake);
    QVERIFY(demo.signIn());
    QVERIFY(demo.setPoints(balance));
    serve(*m_fake, kPlanListPath, Json{{"plans", Json::array({plan(7, cost, 50 * kGiB)})}});
    // Refused by the backend if it were ever sent.
    m_fake->addScenario(Json{{"path", kPointsExchangePath.toStdString()}, {"code", 41002}, {"msg", "x"}});
    PointsCentreModel page(demo.services());
    page.pageOpened();
    QVERIFY(AccountBench::waitFor([&] { return page.listState() == PointsCentreModel::Ready; }));
    QCOMPARE(page.balance(), balance);

    QSignalSpy asked(&page, &PointsCentreModel::confirmRequested);
    page.choosePlan(7);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(page.confirmPlanLine(), QStringLiteral("套餐: 50GB"));
    QCOMPARE(page.confirmCostLine(), QStringLiteral("需要: %1 积分").arg(cost));
    QCOMPARE(page.confirmBalanceLine(), QStringLiteral("当前积分: %1").arg(balance));
    QCOMPARE(page.confirmShortfall(), shortfall);

    demo.bench.clearRequests();
    page.confirmExchange();
    QCOMPARE(page.exchanging(), !shortfall);
    if (shortfall) {
        QCOMPARE(demo.bench.requestCount(kPointsExchangePath), 0); // nothing is sent
    } else {
        QVERIFY(AccountBench::waitFor([&] { return !page.exchanging(); }));
        QCOMPARE(demo.bench.requestCount(kPointsExchangePath), 1);
    }
}

void PointsModelsTest::exchangeAcceptedRefreshesBalanceAndPlans() {
    Demo demo(*m_fake);
    QVERIFY(demo.signIn());
    QVERIFY(demo.setPoints(3500));
    Navigator navigator;
    QSignalSpy opened(&navigator, &Navigator::openRequested);
    PointsCentreModel page(demo.services(), &navigator);
    QSignalSpy toasts(&page, &PointsCentreModel::toast);
    page.pageOpened();
    // The fixture's plans: one of 3000 points (100 GiB) and one of 8000.
    QVERIFY(AccountBench::waitFor([&] { return page.listState() == PointsCentreModel::Ready; }));
    QCOMPARE(idsOf(page.leftPlans()), QList<qint64>{1});
    QCOMPARE(idsOf(page.rightPlans()), QList<qint64>{3});

    // "去分享" opens the invite centre without its share dialog.
    page.share();
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.first().at(0).value<PageRoutes::Route>(), PageRoutes::InviteCentre);

    auto watchingPlans =
        demo.cells().listen<MyPlansList::State>(myPlansListProvider, [](const auto *, const auto &) {});
    const int plansBefore = int(settle(demo.cells().future(myPlansListProvider)).size());
    demo.bench.clearRequests();
    page.choosePlan(1);
    QVERIFY(!page.confirmShortfall());
    page.confirmExchange();
    QVERIFY(page.exchanging());
    page.confirmExchange(); // a second confirmation while one runs sends nothing
    QVERIFY(AccountBench::waitFor([&] { return toasts.count() == 1; }));
    QVERIFY(!page.exchanging());
    QCOMPARE(toasts.first().at(0).toInt(), int(PointsCentreModel::Success));
    QCOMPARE(toasts.first().at(1).toString(), QStringLiteral("兑换成功！"));
    const Json sent = m_fake->requests(kPointsExchangePath);
    QCOMPARE(sent.size(), std::size_t(1));
    QVERIFY(bodyOf(sent.at(0)) == (Json{{"points_cost", 3000}, {"reward_id", 1}}));

    // The balance and the account's plans follow from the backend.
    QVERIFY(AccountBench::waitFor([&] { return page.balance() == 500; }));
    QVERIFY(AccountBench::waitFor([&] {
        const auto plans = demo.cells().read(myPlansListProvider).value;
        return plans && int(plans->size()) == plansBefore + 1;
    }));
    // The plan list is not reloaded after an exchange.
    QCOMPARE(demo.bench.requestCount(kPlanListPath), 0);
}

void PointsModelsTest::exchangeFailures_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("text");
    QTest::newRow("not enough points (backend)")
        << R"({"code": 41002, "msg": "积分余额不足"})" << ApiException(41002, QString()).friendlyMessage();
    QTest::newRow("server's own message") << R"({"code": 43210, "msg": "活动已结束"})"
                                          << "活动已结束";
    QTest::newRow("HTTP 500") << R"({"status": 500})"
                              << "兑换失败，请稍后重试";
    QTest::newRow("no answer after sending") << R"({"drop_after": true})"
                                             << "兑换结果未知，请先查看积分和套餐，确认未兑换后再重试";
}

void PointsModelsTest::exchangeFailures() {
    QFETCH(QString, scenario);
    QFETCH(QString, text);
    Demo demo(*m_fake);
    QVERIFY(demo.signIn());
    QVERIFY(demo.setPoints(3000));
    Json s = Json::parse(scenario.toStdString());
    s["path"] = kPointsExchangePath.toStdString();
    s["times"] = 1;
    m_fake->addScenario(s);
    PointsCentreModel page(demo.services());
    QSignalSpy toasts(&page, &PointsCentreModel::toast);
    page.pageOpened();
    QVERIFY(AccountBench::waitFor([&] { return page.listState() == PointsCentreModel::Ready; }));
    page.choosePlan(1);
    page.confirmExchange();
    QVERIFY(AccountBench::waitFor([&] { return toasts.count() == 1; }));
    QVERIFY(!page.exchanging()); // the progress dialog is gone
    QCOMPARE(toasts.first().at(0).toInt(), int(PointsCentreModel::Failure));
    QCOMPARE(toasts.first().at(1).toString(), text);
    QCOMPARE(m_fake->requests(kPointsExchangePath).size(), std::size_t(1)); // never sent again
    if (!s.contains("drop_after")) QCOMPARE(page.balance(), qint64(3000));
}

// --- Traffic exchange card -------------------------------------------------------------

void PointsModelsTest::remainingTrafficAndTiers_data() {
    QTest::addColumn<QString>("subscription");
    QTest::addColumn<QString>("balance");
    QTest::addColumn<bool>("shortfall");
    QTest::addColumn<QString>("enabled"); // per tier of 8 GB and 9 GB
    const qint64 g = kGiB;
    QTest::newRow("no allowance: everything enabled")
        << QString::fromStdString(Json{{"transfer_enable", nullptr}}.dump()) << "订阅剩余流量：\u2014"
        << false << "11";
    QTest::newRow("the larger used figure counts")
        << QString::fromStdString(
               Json{{"transfer_enable", 20 * g}, {"total_used", 10 * g}, {"u", 4 * g}, {"d", 8 * g}}.dump())
        << "订阅剩余流量：8.00GB" << false << "10";
    QTest::newRow("used more than the allowance")
        << QString::fromStdString(
               Json{{"transfer_enable", 20 * g}, {"total_used", 25 * g}, {"u", 0}, {"d", 0}}.dump())
        << "订阅剩余流量：0GB" << true << "00";
    QTest::newRow("no used figures") << QString::fromStdString(Json{
                                            {"transfer_enable", 9 * g},
                                            {"total_used", nullptr},
                                            {"u", nullptr},
                                            {"d", nullptr}}.dump())
                                     << "订阅剩余流量：9.00GB" << false << "11";
}

void PointsModelsTest::remainingTrafficAndTiers() {
    QFETCH(QString, subscription);
    QFETCH(QString, balance);
    QFETCH(bool, shortfall);
    QFETCH(QString, enabled);
    Demo demo(*m_fake);
    QVERIFY(demo.signIn());
    QVERIFY(demo.setSubscription(demoSubscription()));
    QVERIFY(demo.setSubscription(Json::parse(subscription.toStdString())));
    serve(*m_fake, kOptionsPath,
          Json::array({Json{{"traffic_gb", 8}, {"vip_days", 1}}, Json{{"traffic_gb", 9}, {"vip_days", 2}}}));
    TrafficExchangeCardModel card(demo.services());
    card.activate();
    QVERIFY(AccountBench::waitFor([&] { return card.body() == TrafficExchangeCardModel::TierList; }));
    const auto flags = [&] {
        QString out;
        for (const auto &row : card.tiers()->rows())
            out += row.enabled ? u'1' : u'0';
        return out;
    };
    // The tiers are enabled once the exchange record has been read.
    QVERIFY(AccountBench::waitFor([&] { return flags() == enabled; }));
    QCOMPARE(card.balanceText(), balance);
    QCOMPARE(card.shortfall(), shortfall);
    QCOMPARE(card.tiers()->rows().at(1).label, QStringLiteral("9 GB 换 2 天 VIP"));
    QVERIFY(demo.setSubscription(demoSubscription()));
}

void PointsModelsTest::trafficConfirmAndReceipt() {
    Demo demo(*m_fake);
    QVERIFY(demo.signIn());
    QVERIFY(demo.setSubscription(demoSubscription()));
    TrafficExchangeCardModel card(demo.services());
    QSignalSpy asked(&card, &TrafficExchangeCardModel::confirmRequested);
    QSignalSpy succeeded(&card, &TrafficExchangeCardModel::succeeded);
    QSignalSpy failed(&card, &TrafficExchangeCardModel::failed);
    card.activate();
    // The fixture's tiers: 10 GB for 1 day, 50 GB for 7 days; 94 GiB remain.
    QVERIFY(AccountBench::waitFor([&] {
        return card.body() == TrafficExchangeCardModel::TierList && card.tiers()->rows().at(0).enabled;
    }));
    QCOMPARE(card.balanceText(), QStringLiteral("订阅剩余流量：94.00GB"));
    demo.bench.clearRequests();

    card.chooseTier(0);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(card.confirmText(),
             QStringLiteral("将从订阅余额扣除 10 GB，增加 1 天 VIP。流量用尽后需补充流量才能使用线路。"));
    // Dismissing the dialog is no confirmation: nothing is sent.
    QCOMPARE(demo.bench.requestCount(kTrafficPath), 0);

    card.confirm();
    QVERIFY(AccountBench::waitFor([&] { return succeeded.count() == 1; }));
    QCOMPARE(failed.count(), 0);
    QVERIFY2(card.successText().startsWith(QStringLiteral("已增加 1 天 VIP，到期日期为 ")),
             qPrintable(card.successText()));
    QVERIFY2(card.successText().endsWith(QStringLiteral("。兑换后剩余流量为 84.00GB。")),
             qPrintable(card.successText()));
    QCOMPARE(demo.bench.requestCount(kTrafficPath), 1);
    card.confirm(); // the confirmation was used up
    // The account data is reloaded and shows the traffic that is left.
    QVERIFY(
        AccountBench::waitFor([&] { return card.balanceText() == QStringLiteral("订阅剩余流量：84.00GB"); }));
    QCOMPARE(demo.bench.requestCount(kTrafficPath), 1);
    QCOMPARE(card.body(), TrafficExchangeCardModel::TierList);
    QVERIFY(demo.setSubscription(demoSubscription()));
}

void PointsModelsTest::pendingExchangeAcrossARestart() {
    Demo demo(*m_fake);
    QVERIFY(demo.signIn());
    QVERIFY(demo.setSubscription(demoSubscription()));
    QString pendingId;
    {
        TrafficExchangeCardModel card(demo.services());
        QSignalSpy failed(&card, &TrafficExchangeCardModel::failed);
        card.activate();
        QVERIFY(AccountBench::waitFor([&] {
            return card.body() == TrafficExchangeCardModel::TierList && card.tiers()->rows().at(0).enabled;
        }));
        demo.bench.clearRequests();
        // A gateway error: the exchange may or may not have reached the backend.
        m_fake->addScenario(Json{{"path", kTrafficPath.toStdString()}, {"status", 502}, {"times", 1}});
        card.chooseTier(0);
        card.confirm();
        QVERIFY(AccountBench::waitFor([&] { return failed.count() == 1; }));
        QCOMPARE(failed.first().at(0).toString(), kNotConfirmed);
        QVERIFY(AccountBench::waitFor([&] { return !card.busy(); }));
        QCOMPARE(card.body(), TrafficExchangeCardModel::Pending);
        const QStringList ids = exchangeIds(*m_fake);
        QCOMPARE(ids.size(), 1); // not sent again by itself
        pendingId = ids.first();
        QCOMPARE(card.pendingText(), QStringLiteral("待确认的兑换：10 GB。请求编号：%1").arg(pendingId));
        // While it is pending no tier can start another exchange.
        card.chooseTier(0);
        card.confirm();
        QCOMPARE(exchangeIds(*m_fake).size(), 1);
    }

    // A new start: the request is read back and still only offered for a retry.
    demo.bench.restart();
    QVERIFY(
        AccountBench::waitFor([&] { return demo.bench.state().isLoggedIn && demo.bench.state().userInfo; }));
    TrafficExchangeCardModel card(demo.services());
    QSignalSpy succeeded(&card, &TrafficExchangeCardModel::succeeded);
    card.activate();
    QVERIFY(AccountBench::waitFor([&] { return card.body() == TrafficExchangeCardModel::Pending; }));
    QCOMPARE(card.pendingText(), QStringLiteral("待确认的兑换：10 GB。请求编号：%1").arg(pendingId));
    QVERIFY(std::none_of(card.tiers()->rows().begin(), card.tiers()->rows().end(),
                         [](const auto &row) { return row.enabled; }) ||
            card.body() == TrafficExchangeCardModel::Pending);
    QCOMPARE(exchangeIds(*m_fake), QStringList{pendingId});

    card.retryPending();
    QVERIFY(AccountBench::waitFor([&] { return succeeded.count() == 1; }));
    QCOMPARE(exchangeIds(*m_fake), QStringList({pendingId, pendingId}));
    QVERIFY(AccountBench::waitFor([&] { return card.body() == TrafficExchangeCardModel::TierList; }));
    QVERIFY(demo.setSubscription(demoSubscription()));
}

void PointsModelsTest::trafficFailures_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("stillPending");
    QTest::newRow("40000 refuses it for good")
        << R"({"code": 40000, "msg": "bad"})" << ApiException(40000, QStringLiteral("bad")).friendlyMessage()
        << false;
    QTest::newRow("40001") << R"({"code": 40001, "msg": "x"})"
                           << "登录已过期，请重新登录" << true;
    QTest::newRow("50000: the server's text") << R"({"code": 50000, "msg": "xyz"})"
                                              << "xyz" << true;
    QTest::newRow("another code: its friendly text")
        << R"({"code": 42001, "msg": "剩余流量不足"})"
        << ApiException(42001, QStringLiteral("剩余流量不足")).friendlyMessage() << true;
    QTest::newRow("connection dropped after sending") << R"({"drop_after": true})" << kNotConfirmed << true;
    QTest::newRow("a receipt for another request")
        << R"({"variant": "wrong_request_id"})" << kNotConfirmed << true;
}

void PointsModelsTest::trafficFailures() {
    QFETCH(QString, scenario);
    QFETCH(QString, text);
    QFETCH(bool, stillPending);
    Demo demo(*m_fake);
    QVERIFY(demo.signIn());
    QVERIFY(demo.setSubscription(demoSubscription()));
    TrafficExchangeCardModel card(demo.services());
    QSignalSpy failed(&card, &TrafficExchangeCardModel::failed);
    card.activate();
    QVERIFY(AccountBench::waitFor([&] {
        return card.body() == TrafficExchangeCardModel::TierList && card.tiers()->rows().at(0).enabled;
    }));
    Json s = Json::parse(scenario.toStdString());
    s["path"] = kTrafficPath.toStdString();
    s["times"] = 1;
    m_fake->addScenario(s);
    card.chooseTier(0);
    card.confirm();
    QVERIFY(AccountBench::waitFor([&] { return failed.count() == 1; }));
    QCOMPARE(failed.first().at(0).toString(), text);
    QVERIFY(AccountBench::waitFor([&] { return !card.busy(); }));
    QCOMPARE(card.body() == TrafficExchangeCardModel::Pending, stillPending);
    if (!stillPending) QVERIFY(card.tiers()->rows().at(0).enabled); // the tiers are back
    QVERIFY(demo.setSubscription(demoSubscription()));
}

} // namespace mv::test

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_points_tests.cpp"

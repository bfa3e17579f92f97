// The purchase screens' view-models over recording seams: what the user sees
// and, in one log, the order in which the account, the backend, the browser,
// the payment poller and the refreshes are reached. Time is the manual clock.
#include "app_context.h"
#include "purchase_tests.h"
#include "views/root/view_services.h"

#include "support/await.h"
#include "support/manual_clock.h"
#include "support/test_context.h"

#include "l10n/app_text.h"
#include "platform/completer.h"
#include "platform/url_opener.h"
#include "services/account_backend.h"
#include "services/api_exception.h"
#include "services/payment_manager.h"
#include "support/drain.h"
#include "views/purchase/payment_status_dialog.h"
#include "views/purchase/plan_offer.h"
#include "views/purchase/vip_plans_view_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace mv::test {

namespace {

using namespace std::chrono_literals;

// The LL suffix makes the product 64-bit; 100 * kGiB is 107374182400, far beyond a 32-bit int.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;

// The price is text, as in the list reply, so a test can pass one that does not parse. A plan with
// 0 bytes is the unlimited one.
Json planJson(qint64 id, const char *name, qint64 bytes, const char *price, qint64 days = 30) {
    return Json{{"plan_id", id},         {"plan_name", name},        {"plan_type", 1},
                {"duration_days", days}, {"transfer_enable", bytes}, {"price", price},
                {"coin_price", 0}};
}

/// The account backend of the plans on sale; every other request fails.
class PlansBackend final : public AccountBackend {
public:
    // Read when a request arrives, so a test can swap the list between two requests. It has to
    // stay a JSON array.
    Json plans = Json::array();
    bool fail = false;
    // Counted before the failure check, so refused requests are included.
    int calls = 0;

    // The request is taken by value, so the coroutine frame owns it. A throw in here reaches the
    // caller when it awaits the task.
    QCoro::Task<AccountReply> send(AccountRequest request) override {
        ++calls;
        if (fail || request.path != QLatin1String("/api/v1/plan/list"))
            throw ApiRequestFailure(HttpFailureKind::connectionError, request.method, request.path,
                                    QStringLiteral("refused"), std::nullopt, false);
        AccountReply reply;
        reply.status = 200;
        // The list sits at data.plans inside the envelope. It is turned into text here and parsed
        // again in handleResponse, so the page works from a parsed body as it would with a real
        // reply.
        reply.body = QByteArray::fromStdString(
            Json{{"code", 20000}, {"msg", "ok"}, {"data", Json{{"plans", plans}}}}.dump());
        co_return reply;
    }
    // Returns the whole envelope without looking at its code; data.plans is still nested in the
    // result.
    Json handleResponse(const AccountRequest &, const AccountReply &reply) override {
        return Json::parse(reply.body.toStdString());
    }
    QCoro::Task<> clearToken() override { co_return; }
    [[noreturn]] void rethrowLoginFailure(std::exception_ptr failure, int) override {
        std::rethrow_exception(failure);
    }
};

// Reports success without launching anything. An empty `opened` therefore shows that a link was
// stopped before it reached the opener.
struct RecordingBrowser final : UrlOpener {
    QList<QUrl> opened;
    bool open(const QUrl &url) override {
        opened << url;
        return true;
    }
};

// These are the source texts; the tests pass them through appText() before comparing, because the
// view-models emit the translated form.
const QString kUnpaid = QStringLiteral("订单未支付成功或已关闭，请确认订单状态。");
const QString kTimedOut = QStringLiteral("支付结果仍在确认中。如已付款，请勿重复付款；稍后刷新套餐或余额。");
const QString kCannotOpen = QStringLiteral("无法打开收银台，请重试或检查默认浏览器");
const QString kUnavailable = QStringLiteral("支付暂时不可用，请稍后重试");
const QString kOutcomeUnknown = QStringLiteral("下单结果未知，请先查看订单或套餐状态，确认未下单后再重试");

// `value` is what the order request carries as its pay type, and selection goes by it too: two
// methods with the same value are selected together.
PayMethodConfig method(const char *label, qint64 value, const char *eum) {
    return PayMethodConfig{QString::fromUtf8(label), value, QString::fromUtf8(eum), QString()};
}

/// The plans page with everything it reaches recorded in `log`, in call order.
struct Rig {
    // Members are built in declaration order, and the context below reads this pointer while it is
    // being built, so the backend has to come first.
    std::shared_ptr<PlansBackend> backend = std::make_shared<PlansBackend>();
    TestContext context{[this](AppContext::Seams &seams) { seams.accountBackend = backend; }};
    ManualClockScope time;
    RecordingBrowser browser;
    // Built from `browser`, so it is declared after it and goes away before it.
    ServiceInstall<UrlOpener> browserInstalled{browser};

    // Browser openings and orange notices are not in here; they are kept in `browser.opened` and
    // `orangeNotices`.
    QStringList log;
    bool signedIn = true;
    std::vector<PayMethodConfig> methods{method("微信支付", 1, "wechat"), method("支付宝", 2, "alipay")};
    bool methodsFail = false;
    QString checkoutUrl = QStringLiteral("https://pay.example.com/checkout/P1");
    std::optional<Json> orderReply; ///< instead of the usual order
    // Takes precedence over `orderReply`. The attempt is still logged and counted.
    std::exception_ptr createFailure;
    // While set, an order request stops after being counted, which lets a test act with the
    // request in flight.
    std::shared_ptr<Completer<bool>> createGate;
    // Also numbers the usual orders: the first attempt gives P1, the second P2.
    int creates = 0;
    // Must hold at least one entry, since size() - 1 would wrap around on an empty list. With
    // {10000, 20000} the first check gets 10000, the second and later ones 20000.
    std::vector<qint64> statuses{10000}; ///< the last one repeats
    int statusCalls = 0;

    // The check function reads `statuses` at each call, so a test can change the outcome after the
    // order has been placed.
    PaymentManager manager{[this](PaymentOrderType, QString orderNo) -> QCoro::Task<PaymentStatusSnapshot> {
        const std::size_t i = std::size_t(statusCalls++);
        log << QStringLiteral("status ") + orderNo;
        co_return PaymentStatusSnapshot{statuses[std::min(i, statuses.size() - 1)], false};
    }};
    PaymentStatusDialogModel dialog;
    QSignalSpy orangeNotices{&dialog, &PaymentStatusDialogModel::noticeRequested};
    // Declared after the manager, the dialog and the browser, so the page is destroyed before the
    // objects it reaches.
    std::unique_ptr<VipPlansViewModel> page;
    // A pointer because the spy needs the page's sheet, which does not exist until the constructor
    // body has run.
    std::unique_ptr<QSignalSpy> sheetFailures;

    Rig() {
        // Plan 7 is limited and costs 30, low enough to keep both default methods; plan 8 has 0
        // bytes and is unlimited.
        backend->plans = Json::array({planJson(7, "Pro", 100 * kGiB, "30"), planJson(8, "Max", 0, "88")});
        page = std::make_unique<VipPlansViewModel>(AppContext::current()->viewServices(), seams(),
                                                   QPointer<PaymentStatusDialogModel>(&dialog));
        sheetFailures = std::make_unique<QSignalSpy>(page->sheet(), &PaymentSheetViewModel::failed);
    }

    // The functions capture the rig by pointer, so flags changed after the page was built apply
    // from the next call on. The coroutine ones keep their captures in the stored function, not in
    // the coroutine frame, so the rig and those functions must outlive a suspended call.
    PurchaseSeams seams() {
        PurchaseSeams s;
        // Not logged, unlike isLoggedIn below. A refusal based on this state alone leaves no trace
        // of a sign-in check in the log.
        s.account = [this] {
            GlobalUserState user;
            user.isLoggedIn = signedIn;
            return user;
        };
        // The two kinds of message get different prefixes, so a test can tell which way a text was
        // shown.
        s.notify = [this](const QString &text) { log << QStringLiteral("notice ") + text; };
        s.showMessage = [this](const QString &text) { log << QStringLiteral("message ") + text; };
        s.isLoggedIn = [this]() -> QCoro::Task<bool> {
            log << QStringLiteral("isLoggedIn");
            co_return signedIn;
        };
        s.payMethods = [this]() -> QCoro::Task<std::vector<PayMethodConfig>> {
            log << QStringLiteral("payMethods");
            if (methodsFail) throw FormatError(QStringLiteral("methods unreadable"));
            co_return std::vector<PayMethodConfig>(methods); // a copy: co_return moves from members
        };
        // The order of steps matters: log and count first, then the gate, then the failure, then
        // the reply. A held or failed attempt therefore still shows up in `creates`. The log line
        // has the pay type before the plan, so "create 1 7" is method value 1 for plan 7.
        s.createPlanOrder = [this](qint64 payType, qint64 planId) -> QCoro::Task<Json> {
            log << QStringLiteral("create %1 %2").arg(payType).arg(planId);
            ++creates;
            // The local copy keeps the completer alive while this coroutine is suspended on it,
            // even if the member is reassigned meanwhile.
            if (auto gate = createGate) co_await *gate;
            if (createFailure) std::rethrow_exception(createFailure);
            if (orderReply) co_return Json(*orderReply);
            co_return Json{{"order_no", QStringLiteral("P%1").arg(creates).toStdString()},
                           {"pay_h5_url", checkoutUrl.toStdString()}};
        };
        // The page gets the rig's own manager, so a test can ask it through hasPayment() whether a
        // payment was started.
        s.paymentManager = [this] { return &manager; };
        s.restartSubscriptionRefresh = [this] { log << QStringLiteral("restartSubscription"); };
        s.refreshUserData = [this]() -> QCoro::Task<> {
            log << QStringLiteral("refreshUserData");
            co_return;
        };
        s.refreshMyPlans = [this]() -> QCoro::Task<> {
            log << QStringLiteral("refreshMyPlans");
            co_return;
        };
        return s;
    }

    PaymentSheetViewModel &sheet() { return *page->sheet(); }

    /// Opens the page and waits for the cards.
    bool openPage() {
        // The wait runs the event loop for up to 5 seconds of real time, not manual-clock time. A
        // page that ends in Failed or Empty makes this return false.
        page->pageOpened();
        return QTest::qWaitFor([&] { return page->listState() == VipPlansViewModel::ListState::Ready; },
                               5000);
    }
    /// Taps plan `planId` and waits for the methods.
    bool openSheet(qint64 planId = 7) {
        // isOpen() is read right after the tap, so the sheet has to open at once, before its
        // methods have arrived. A refused tap returns false without waiting.
        page->choosePlan(planId);
        return sheet().isOpen() && QTest::qWaitFor([&] { return !sheet().loading(); }, 5000);
    }
    /// Confirms and waits until the sheet is no longer busy.
    bool confirm() {
        // True means that the attempt has ended, not that it succeeded; a failed order also
        // returns true. Check failures() or the browser afterwards.
        sheet().confirm();
        return QTest::qWaitFor([&] { return !sheet().processing(); }, 5000);
    }
    /// The user comes back from the checkout page.
    void comeBack() { await(manager.onAppResumed()); }
    // The texts so far, oldest first. The spy is not cleared, so the list grows over the whole
    // test.
    QStringList orange() const {
        QStringList out;
        for (const QList<QVariant> &args : orangeNotices)
            out << args.at(0).toString();
        return out;
    }
    // Collected over the life of the page, so a sheet that is dismissed and reopened adds to the
    // same list.
    QStringList failures() const {
        QStringList out;
        for (const QList<QVariant> &args : *sheetFailures)
            out << args.at(0).toString();
        return out;
    }
};

} // namespace

void PurchaseViewModelsTest::planFigures_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("unitPrice");
    QTest::newRow("100 GiB at 30") << 100 * kGiB << "30"
                                   << "100"
                                   << "￥0.30/GB";
    // 1610612736 bytes are exactly 1.5 GiB. The figure rounds to 2, but the unit price divides by
    // the exact size: 9.9 / 1.5 = 6.60, where the rounded figure would give 4.95.
    QTest::newRow("1.5 GiB rounds to 2") << qint64(1610612736) << "9.9"
                                         << "2"
                                         << "￥6.60/GB";
    QTest::newRow("unreadable price counts as 0") << 10 * kGiB << "abc"
                                                  << "10"
                                                  << "￥0.00/GB";
    // The blanks around the number are ignored: 25.5 / 50 = 0.51.
    QTest::newRow("price with blanks") << 50 * kGiB << " 25.5 "
                                       << "50"
                                       << "￥0.51/GB";
    // The figure rounds to 0 while the unit price still uses 0.25 GiB: 1 / 0.25 = 4.00. Dividing
    // by the shown figure would divide by zero.
    QTest::newRow("less than half a GiB") << kGiB / 4 << "1"
                                          << "0"
                                          << "￥4.00/GB";
}

void PurchaseViewModelsTest::planFigures() {
    QFETCH(qint64, bytes);
    QFETCH(QString, price);
    QFETCH(QString, figure);
    QFETCH(QString, unitPrice);
    QCOMPARE(planTrafficFigure(bytes), figure);
    QCOMPARE(planUnitPrice(price, bytes), unitPrice);
}

void PurchaseViewModelsTest::planOrder() {
    PlanCardListModel model;
    // Checks the model's signals and indexes during both setPlans() calls and reports a broken
    // contract as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto make = [](qint64 id, const char *price, qint64 bytes) {
        PlanProduct p;
        p.planId = id;
        p.planName = QStringLiteral("plan %1").arg(id);
        p.price = QString::fromUtf8(price);
        p.transferEnable = bytes;
        p.durationDays = 30;
        return p;
    };
    // The order has to be numeric: 0 for "abc", then 9.9, then 30. Sorting the texts would put
    // "30" before "9.9" and "abc" last.
    model.setPlans({make(1, "30", 100 * kGiB), make(2, "9.9", 10 * kGiB), make(3, "abc", 0)});
    QStringList prices;
    for (int row = 0; row < model.rowCount(); ++row)
        prices << model.data(model.index(row), PlanCardListModel::PriceRole).toString();
    QCOMPARE(prices, (QStringList{"abc", "9.9", "30"}));
    // The unlimited plan has no figure or unit price; the others show theirs.
    QCOMPARE(model.data(model.index(0), PlanCardListModel::UnlimitedRole).toBool(), true);
    QCOMPARE(model.data(model.index(0), PlanCardListModel::FigureRole).toString(), QString());
    // The duration is still shown for the unlimited plan.
    QCOMPARE(model.data(model.index(0), PlanCardListModel::DaysRole).toLongLong(), 30);
    // Row 2 is plan 1, the dearest: 30 / 100 GiB.
    QCOMPARE(model.data(model.index(2), PlanCardListModel::UnitPriceRole).toString(),
             QStringLiteral("￥0.30/GB"));
    // A new price moves the card.
    model.setPlans({make(1, "5", 100 * kGiB), make(2, "9.9", 10 * kGiB), make(3, "abc", 0)});
    // At 5, plan 1 sorts between the unreadable price and 9.9, so it moves from row 2 to row 1.
    QCOMPARE(model.data(model.index(1), PlanCardListModel::PlanIdRole).toLongLong(), 1);
}

void PurchaseViewModelsTest::planListStates() {
    Rig rig;
    // Set before the page opens, because the backend reads the flag when the request arrives.
    rig.backend->fail = true;
    rig.page->pageOpened();
    QTRY_COMPARE(rig.page->listState(), VipPlansViewModel::ListState::Failed);
    // A baseline, so the check below counts the retry alone, however many requests the first load
    // took.
    const int calls = rig.backend->calls;

    rig.backend->fail = false;
    rig.page->retry();
    QTRY_COMPARE(rig.page->listState(), VipPlansViewModel::ListState::Ready);
    QCOMPARE(rig.backend->calls, calls + 1);
    QCOMPARE(rig.page->plans()->rowCount(), 2);

    // An empty list is a successful answer, so the page has to end in Empty and not in Failed. The
    // two earlier cards must be gone as well.
    rig.backend->plans = Json::array();
    rig.page->retry();
    QTRY_COMPARE(rig.page->listState(), VipPlansViewModel::ListState::Empty);
    QCOMPARE(rig.page->plans()->rowCount(), 0);
}

void PurchaseViewModelsTest::signedOutRefusal() {
    Rig rig;
    QVERIFY(rig.openPage());
    // Signed out after the plans have loaded, so the refusal comes from the tap and not from a
    // page without cards.
    rig.signedIn = false;
    rig.page->choosePlan(7);
    // The whole log is compared, which also proves that neither the methods nor an order were
    // requested.
    QCOMPARE(rig.log, QStringList{QStringLiteral("message ") + appText(QStringLiteral("请先登录"))});
    QVERIFY(!rig.sheet().isOpen());
}

void PurchaseViewModelsTest::methodsForPrice_data() {
    QTest::addColumn<QString>("price");
    QTest::addColumn<bool>("twoMethods"); ///< wechat and ALIPAY_H5 only, else four
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<bool>("preselected");
    // -1 leaves the selection as the sheet made it.
    QTest::addColumn<int>("selectRow");
    QTest::addColumn<QList<bool>>("selectedRows");
    QTest::addColumn<bool>("usdt");
    // 600 is above the limit, so ALIPAY_H5 drops out and one row remains. With no choice to make,
    // it is selected without a tap.
    QTest::newRow("600: the only method left is selected")
        << "600" << true << QStringList{"微信支付"} << true << -1 << QList<bool>{true} << false;
    // Three rows remain, with values 1, 9001 and 1. Tapping row 2 picks value 1, so row 0 shows as
    // selected too.
    QTest::newRow("600 hides Alipay in any letter case; a shared value selects both rows")
        << "600" << false << QStringList{"微信支付", "USDT", "微信2"} << false << 2
        << QList<bool>{true, false, true} << false;
    // The limit itself is still allowed. Tapping row 0 picks value 1, which rows 0 and 3 share.
    QTest::newRow("500 hides nothing")
        << "500" << false << QStringList{"微信支付", "支付宝H5", "USDT", "微信2"} << false << 0
        << QList<bool>{true, false, false, true} << false;
    // A price that cannot be read does not count as above the limit. Row 2 is the USDT method, so
    // usdtSelected() turns true.
    QTest::newRow("unreadable price hides nothing; USDT")
        << "abc" << false << QStringList{"微信支付", "支付宝H5", "USDT", "微信2"} << false << 2
        << QList<bool>{false, false, true, false} << true;
}

void PurchaseViewModelsTest::methodsForPrice() {
    QFETCH(QString, price);
    QFETCH(bool, twoMethods);
    QFETCH(QStringList, labels);
    QFETCH(bool, preselected);
    QFETCH(int, selectRow);
    QFETCH(QList<bool>, selectedRows);
    QFETCH(bool, usdt);
    Rig rig;
    if (twoMethods)
        rig.methods = {method("微信支付", 1, "wechat"), method("支付宝H5", 2, "ALIPAY_H5")};
    else
        rig.methods = {method("微信支付", 1, "wechat"), method("支付宝H5", 2, "ALIPAY_H5"),
                       method("USDT", 9001, "usdt"), method("微信2", 1, "wechat_scan")};
    rig.backend->plans = Json::array({planJson(7, "Pro", 100 * kGiB, price.toUtf8().constData())});
    QVERIFY(rig.openPage());
    QVERIFY(rig.openSheet());
    PayMethodListModel &model = *rig.sheet().methods();
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.data(model.index(row), PayMethodListModel::LabelRole).toString();
    QCOMPARE(shown, labels);
    // Before any tap, confirming is possible exactly when the sheet has preselected a method.
    QCOMPARE(rig.sheet().hasSelection(), preselected);
    QCOMPARE(rig.sheet().confirmEnabled(), preselected);
    if (selectRow >= 0) rig.sheet().select(selectRow);
    QList<bool> selected;
    for (int row = 0; row < model.rowCount(); ++row)
        selected << model.data(model.index(row), PayMethodListModel::SelectedRole).toBool();
    QCOMPARE(selected, selectedRows);
    QCOMPARE(rig.sheet().usdtSelected(), usdt);
    QVERIFY(rig.sheet().confirmEnabled());
}

void PurchaseViewModelsTest::purchaseInOrder_data() {
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("page open") << false;
    QTest::newRow("page closed before the answer") << true;
}

void PurchaseViewModelsTest::purchaseInOrder() {
    QFETCH(bool, closeFirst);
    Rig rig;
    rig.page->setSuccessPayAction([&rig] { rig.log << QStringLiteral("pageAction"); });
    QVERIFY(rig.openPage());
    QVERIFY(rig.openSheet());
    // Two methods are on offer at 30, so the sheet preselects nothing and the test has to choose.
    QVERIFY(!rig.sheet().hasSelection());
    rig.sheet().select(0);
    QVERIFY(rig.confirm());

    // The order goes out once, the checkout opens in the browser, the sheet closes.
    QCOMPARE(rig.log, (QStringList{"payMethods", "isLoggedIn", "create 1 7"}));
    QCOMPARE(rig.browser.opened, QList<QUrl>{QUrl(rig.checkoutUrl)});
    QVERIFY(!rig.sheet().isOpen());
    QVERIFY(rig.failures().isEmpty());
    // Opening the checkout does not bring up the dialog; that waits for the user's return.
    QVERIFY(!rig.dialog.shown());

    // Back from the checkout page: the dialog, and a first check that finds the order open.
    QSignalSpy dialogChanges(&rig.dialog, &PaymentStatusDialogModel::shownChanged);
    // Set before the return, since coming back runs the first check at once: that one gets 10000,
    // the next one 20000.
    rig.statuses = {10000, 20000};
    rig.comeBack();
    QVERIFY(rig.dialog.shown());
    QVERIFY(!rig.dialog.usdt());
    QCOMPARE(rig.statusCalls, 1);
    // Closed while the payment is still being checked. The notice and the refreshes must still
    // happen, and only the page's own action is dropped.
    if (closeFirst) rig.page->pageClosed();

    // Drops what was logged up to the first check, so the expected list starts with the second
    // one.
    rig.log.clear();
    // One polling interval, which triggers the second check.
    rig.time.clock.advance(5s);
    // The success text goes through the notify seam, not through the dialog's orange notice, and
    // comes before the refreshes.
    QStringList expected{"status P1", QStringLiteral("notice ") + appText(QStringLiteral("购买成功")),
                         "restartSubscription", "refreshUserData", "refreshMyPlans"};
    if (!closeFirst) expected << "pageAction";
    QTRY_COMPARE(rig.log, expected);
    QVERIFY(!rig.dialog.shown());
    QCOMPARE(dialogChanges.count(), 2); // shown once, closed once
    QVERIFY(rig.orange().isEmpty());

    // Nothing more happens afterwards.
    rig.time.clock.advance(30s);
    // Half a minute more brings no third check, so polling ended with the paid answer.
    QCOMPARE(rig.statusCalls, 2);
    QCOMPARE(rig.log, expected);
}

void PurchaseViewModelsTest::unhappyOutcomes_data() {
    QTest::addColumn<qint64>("status");
    QTest::addColumn<int>("checks");
    QTest::addColumn<QString>("notice");
    // The first check already ends the payment.
    QTest::newRow("failed") << qint64(30000) << 1 << kUnpaid;
    // 10000 keeps the order open until the tenth check gives up: one check on return and nine more
    // at 5-second steps, 45 seconds in all.
    QTest::newRow("timed out") << qint64(10000) << 10 << kTimedOut;
}

void PurchaseViewModelsTest::unhappyOutcomes() {
    QFETCH(qint64, status);
    QFETCH(int, checks);
    QFETCH(QString, notice);
    Rig rig;
    rig.page->setSuccessPayAction([&rig] { rig.log << QStringLiteral("pageAction"); });
    QVERIFY(rig.openPage());
    QVERIFY(rig.openSheet());
    rig.sheet().select(1);
    QVERIFY(rig.confirm());
    rig.statuses = {status};
    rig.comeBack();
    // Starts at 1 because coming back has already made the first check; with a single check the
    // body does not run. The dialog must still be up before each step, so giving up too early
    // fails here.
    for (int i = 1; i < checks; ++i) {
        QVERIFY(rig.dialog.shown());
        rig.time.clock.advance(5s);
    }
    QTRY_COMPARE(rig.orange(), QStringList{appText(notice)});
    QVERIFY(!rig.dialog.shown());
    QCOMPARE(rig.statusCalls, checks);
    QVERIFY(!rig.log.contains("refreshUserData"));
    QVERIFY(!rig.log.contains("pageAction"));
    // The manager has let go of the payment, so a later return to the app has nothing left to
    // check.
    QVERIFY(!rig.manager.hasPayment());
}

void PurchaseViewModelsTest::checkLaterStopsPolling() {
    Rig rig;
    QVERIFY(rig.openPage());
    QVERIFY(rig.openSheet());
    rig.sheet().select(0);
    QVERIFY(rig.confirm());
    rig.comeBack();
    QVERIFY(rig.dialog.shown());
    rig.dialog.checkLater();
    QVERIFY(!rig.dialog.shown());
    QVERIFY(!rig.manager.hasPayment());
    // A further check would now report the order as paid, so silence over the next 60 seconds
    // shows that no check was made, not that the order was still open.
    rig.statuses = {20000};
    rig.time.clock.advance(60s);
    QCOMPARE(rig.statusCalls, 1);
    QVERIFY(rig.orange().isEmpty());
    QVERIFY(!rig.log.contains("refreshUserData"));
}

void PurchaseViewModelsTest::refusedCheckoutLink_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("script") << "javascript:alert(1)";
    QTest::newRow("local file") << "file:///etc/passwd";
    QTest::newRow("other scheme") << "ftp://pay.example.com/checkout/P1";
    QTest::newRow("program link") << "marovane://install-config?url=https://x.example/a";
}

void PurchaseViewModelsTest::refusedCheckoutLink() {
    QFETCH(QString, url);
    Rig rig;
    rig.checkoutUrl = url;
    QVERIFY(rig.openPage());
    QVERIFY(rig.openSheet());
    rig.sheet().select(0);
    QVERIFY(rig.confirm());
    // The order itself went through; what failed is its link. Hence the message about opening the
    // checkout, not one about the order.
    QCOMPARE(rig.failures(), QStringList{appText(kCannotOpen)});
    QVERIFY(rig.browser.opened.isEmpty());
    QVERIFY(rig.sheet().isOpen());
    // No payment was handed to the manager, so returning to the app would not bring up a dialog
    // for a checkout that did not open.
    QVERIFY(!rig.manager.hasPayment());

    // Again with the same method: the same order, not a new one.
    QVERIFY(rig.confirm());
    // The second press tries the link of the order it already has, which is refused again: one
    // order, two failures.
    QCOMPARE(rig.creates, 1);
    QCOMPARE(rig.failures().size(), 2);

    // Another method: a new order.
    rig.checkoutUrl = QStringLiteral("https://pay.example.com/checkout/P2");
    // The new link is set first, because the order seam reads it when the second order is created.
    rig.sheet().select(1);
    QVERIFY(rig.confirm());
    QCOMPARE(rig.creates, 2);
    QCOMPARE(rig.browser.opened, QList<QUrl>{QUrl(rig.checkoutUrl)});
    QVERIFY(!rig.sheet().isOpen());
}

void PurchaseViewModelsTest::lostOrderReplyNotResent() {
    Rig rig;
    QVERIFY(rig.openPage());
    QVERIFY(rig.openSheet());
    rig.sheet().select(0);
    // The request went out and no answer came back.
    rig.createFailure = std::make_exception_ptr(ApiRequestFailure(
        HttpFailureKind::receiveTimeout, "POST", QStringLiteral("/api/v1/plan/order/create"),
        QStringLiteral("timed out"), std::nullopt, true));
    QVERIFY(rig.confirm());
    QCOMPARE(rig.creates, 1);
    QCOMPARE(rig.failures(), QStringList{appText(kOutcomeUnknown)});
    QVERIFY(rig.sheet().isOpen());

    // Even once the backend answers again, this sheet sends no second order, with either method.
    rig.createFailure = nullptr;
    // The backend would now accept the order, so the refusal comes from the sheet itself, and
    // `creates` stays at 1.
    QVERIFY(rig.confirm());
    rig.sheet().select(1);
    QVERIFY(rig.confirm());
    QCOMPARE(rig.creates, 1);
    // Three presses, three times the same message; changing the method does not lift the block.
    QCOMPARE(rig.failures(), QStringList(3, appText(kOutcomeUnknown)));
    QVERIFY(rig.browser.opened.isEmpty());

    // A fresh sheet (after the user checked) may order again.
    rig.sheet().dismiss();
    // The block belongs to one showing of the sheet: after dismissing and reopening, the same plan
    // can be ordered again.
    QVERIFY(rig.openSheet());
    rig.sheet().select(0);
    QVERIFY(rig.confirm());
    QCOMPARE(rig.creates, 2);
    QCOMPARE(rig.browser.opened.size(), 1);
}

void PurchaseViewModelsTest::orderFailures_data() {
    QTest::addColumn<QString>("reply"); ///< the order reply, or "" for a refused connection
    QTest::addColumn<int>("methodRow"); ///< 0: ordinary, 1: USDT
    QTest::addColumn<bool>("signedOut");
    QTest::addColumn<QString>("failure"); ///< the red snack bar, or ""
    QTest::addColumn<QString>("notice");  ///< a notice instead, or ""
    QTest::addColumn<int>("creates");
    // An empty reply makes the test install a refused connection. Unlike a lost reply, this gives
    // the plain "try again later" text.
    QTest::newRow("backend unreachable") << "" << 0 << false << kUnavailable << "" << 1;
    QTest::newRow("no order number") << R"({"pay_h5_url":"https://pay.example.com/c"})" << 0 << false
                                     << "未获取到订单号"
                                     << "" << 1;
    QTest::newRow("no payment link") << R"({"order_no":"P9"})" << 0 << false << "未获取到支付链接"
                                     << "" << 1;
    // For the USDT method the link is read from the nested "usdt" object, and plain http is not
    // enough.
    QTest::newRow("USDT over http") << R"({"order_no":"U1","usdt":{"pay_h5_url":"http://pay.example.com/u"}})"
                                    << 1 << false << "USDT 收银台链接无效"
                                    << "" << 1;
    // In this link "pay" before the @ is user information and the host is evil.example.com. It is
    // refused although the scheme is https.
    QTest::newRow("USDT with a user before the host")
        << R"({"order_no":"U1","usdt":{"pay_h5_url":"https://pay@evil.example.com/u"}})" << 1 << false
        << "USDT 收银台链接无效"
        << "" << 1;
    // "{}" is not an empty text, so no failure is installed, but the order is not reached either:
    // `creates` stays 0. The message comes as a notice, not through the sheet's failed signal.
    QTest::newRow("signed out at confirm") << "{}" << 0 << true << ""
                                           << "请先登录后再支付" << 0;
}

void PurchaseViewModelsTest::orderFailures() {
    QFETCH(QString, reply);
    QFETCH(int, methodRow);
    QFETCH(bool, signedOut);
    QFETCH(QString, failure);
    QFETCH(QString, notice);
    QFETCH(int, creates);
    Rig rig;
    rig.methods = {method("微信支付", 1, "wechat"), method("USDT", 9001, "usdt")};
    if (reply.isEmpty())
        rig.createFailure = std::make_exception_ptr(ApiRequestFailure(
            HttpFailureKind::connectionError, "POST", QStringLiteral("/api/v1/plan/order/create"),
            QStringLiteral("refused"), std::nullopt, false));
    else
        rig.orderReply = Json::parse(reply.toStdString());
    QVERIFY(rig.openPage());
    QVERIFY(rig.openSheet());
    rig.sheet().select(methodRow);
    // Signed out between opening the sheet and confirming; any earlier and choosePlan() would have
    // refused to open the sheet.
    rig.signedIn = !signedOut;
    QVERIFY(rig.confirm());
    QCOMPARE(rig.failures(), failure.isEmpty() ? QStringList() : QStringList{appText(failure)});
    // Picks the notices out of the log, which also holds the methods request and the sign-in
    // check.
    QCOMPARE(rig.log.filter(QStringLiteral("notice ")),
             notice.isEmpty() ? QStringList() : QStringList{QStringLiteral("notice ") + appText(notice)});
    QCOMPARE(rig.creates, creates);
    // After a failure the sheet stays open with its button enabled, so the user can press again.
    QVERIFY(rig.sheet().isOpen());
    QVERIFY(rig.sheet().confirmEnabled());
    QVERIFY(rig.browser.opened.isEmpty());
}

void PurchaseViewModelsTest::sheetClosedWhileOrdering() {
    Rig rig;
    QVERIFY(rig.openPage());
    QVERIFY(rig.openSheet());
    rig.sheet().select(0);
    // Has to be in place before confirming, or the order would be answered straight away.
    rig.createGate = std::make_shared<Completer<bool>>();
    // Calls the sheet directly: the rig's confirm() waits for processing to end, which cannot
    // happen while the gate is closed.
    rig.sheet().confirm();
    // The count goes up just before the gate, so at 1 the request is known to be in flight.
    QTRY_COMPARE(rig.creates, 1);
    QVERIFY(rig.sheet().processing());
    rig.sheet().dismiss();
    QVERIFY(!rig.sheet().isOpen());
    rig.createGate->complete(true);
    // Lets the rest of the order run, whose answer carries a valid link. Without this the checks
    // below would pass simply because nothing had happened yet.
    drainPendingWork();
    QVERIFY(rig.browser.opened.isEmpty());
    QVERIFY(!rig.manager.hasPayment());
    QVERIFY(rig.failures().isEmpty());
}

void PurchaseViewModelsTest::statusDialogShowings() {
    PaymentStatusDialogModel dialog;
    QSignalSpy changes(&dialog, &PaymentStatusDialogModel::shownChanged);
    QSignalSpy notices(&dialog, &PaymentStatusDialogModel::noticeRequested);
    int cancels = 0;
    // The second argument is what usdt() reports while this showing is up; the callback runs when
    // the user chooses to check later.
    PaymentPollingPresentation first(&dialog, true, [&] { ++cancels; });
    first.show();
    // A repeated show of the same presentation must not signal again.
    first.show();
    QCOMPARE(changes.count(), 1);
    QVERIFY(dialog.usdt());

    // A newer payment's dialog is not closed by the older one's late close.
    PaymentPollingPresentation second(&dialog, false, [&] { ++cancels; });
    second.show();
    // `second` owns the dialog by now, so this close must leave it up with the newer payment's
    // usdt() value.
    first.close();
    QVERIFY(dialog.shown());
    QVERIFY(!dialog.usdt());
    dialog.checkLater();
    // Both presentations count into the same variable, so 1 means that one callback ran, not one
    // per presentation.
    QCOMPARE(cancels, 1);
    QVERIFY(!dialog.shown());
    second.close(); // already gone: nothing
    // The first show, the takeover by the second and checkLater(); the repeated show and the two
    // late closes add nothing.
    QCOMPARE(changes.count(), 3);

    // A notice still gets through after its dialog has gone, as needed for outcomes reported once
    // the dialog is closed.
    second.notify(QStringLiteral("orange"));
    QCOMPARE(notices.count(), 1);

    // Without a dialog the presentation does nothing and never fails.
    PaymentPollingPresentation none(nullptr, false, [&] { ++cancels; });
    none.show();
    none.notify(QStringLiteral("lost"));
    none.close();
    // Both counts are unchanged: the text was dropped, and the cancel callback did not run.
    QCOMPARE(notices.count(), 1);
    QCOMPARE(cancels, 1);
}

} // namespace mv::test

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_purchase_tests.cpp"

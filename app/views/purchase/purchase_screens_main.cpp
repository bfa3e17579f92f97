// Renders the plans page, the payment-method sheet, the plan description
// and the payment status dialog to PNGs, for the screenshots under
// docs/screens/. Every backend answer is canned here; nothing is bought.
//
//     marovane-purchase-screens --scene plans|loading|failed|empty|description|
//                                       sheet|sheet-usdt|sheet-loading|sheet-failed|sheet-empty|
//                                       sheet-error|status|status-usdt
//                               [--dark] [--lang zh_CN|en|ja|ru] [--width W --height H]
//                               --screenshot out.png
#include "platform/completer.h"
#include "services/account_backend.h"
#include "services/api_exception.h"
#include "views/purchase/vip_plans_view_model.h"
#include "widgets/preview_host.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>

#include <cstdio>

namespace {

// The LL suffix makes the product 64-bit, which plan sizes such as 1536 * kGiB need.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;

// Builds one plan record in the JSON form the backend sends. The price is text, as planPriceValue
// expects, and bytes of 0 stand for unlimited traffic. Mind the argument order: size, price, then
// days.
mv::Json plan(qint64 id, const char *name, qint64 bytes, const char *price, qint64 days) {
    return mv::Json{{"plan_id", id},         {"plan_name", name},        {"plan_type", 1},
                    {"duration_days", days}, {"transfer_enable", bytes}, {"price", price},
                    {"coin_price", 0}};
}

/// The plans on sale, as the scene wants them: a list, none, a failure, or no answer yet.
class CannedPlans final : public mv::AccountBackend {
public:
    explicit CannedPlans(QString scene) : m_scene(std::move(scene)) {}

    // Answers every account request with the plan list, whatever its method or path, so a scene
    // needing another reply must get it through PurchaseSeams or a new branch here.
    QCoro::Task<mv::AccountReply> send(mv::AccountRequest request) override {
        if (m_scene == QLatin1String("loading")) {
            // Nothing completes m_never, so the request stays pending and the page keeps its
            // loading state.
            co_await m_never;
        }
        if (m_scene == QLatin1String("failed"))
            throw mv::ApiRequestFailure(mv::HttpFailureKind::connectionError, request.method, request.path,
                                        QStringLiteral("offline"), std::nullopt, false);
        mv::Json plans = mv::Json::array();
        if (m_scene != QLatin1String("empty")) {
            // Deliberately not in price order: the page should show 9.9, 30, 88 and 500.01, which
            // is ids 3, 1, 2 and 4. The set also covers an unlimited plan, a long name and a large
            // figure, 1536 GiB.
            plans.push_back(plan(1, "月度畅享 100G", 100 * kGiB, "30", 30));
            plans.push_back(plan(2, "季度不限量", 0, "88", 90));
            plans.push_back(plan(3, "轻量 20G", 20 * kGiB, "9.9", 30));
            plans.push_back(plan(4, "年度尊享 1.5T 超长名称套餐", 1536 * kGiB, "500.01", 365));
        }
        mv::AccountReply reply;
        reply.status = 200;
        // The reply is serialised to bytes here and parsed again in handleResponse, so the canned
        // data goes through a JSON body like a real answer.
        reply.body = QByteArray::fromStdString(
            mv::Json{{"code", 20000}, {"msg", "ok"}, {"data", mv::Json{{"plans", plans}}}}.dump());
        co_return reply;
    }
    mv::Json handleResponse(const mv::AccountRequest &, const mv::AccountReply &reply) override {
        return mv::Json::parse(reply.body.toStdString());
    }
    QCoro::Task<> clearToken() override { co_return; }
    [[noreturn]] void rethrowLoginFailure(std::exception_ptr failure, int) override {
        std::rethrow_exception(failure);
    }

private:
    QString m_scene;
    mv::Completer<bool> m_never;
};

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Marovane"));
    app.setOrganizationName(QStringLiteral("MarovaneScreens"));
    QCommandLineParser parser;
    const QCommandLineOption sceneOption(QStringLiteral("scene"), QStringLiteral("What to show."),
                                         QStringLiteral("name"), QStringLiteral("plans"));
    mv::preview::ViewOptions options(680, 580);
    parser.addOption(sceneOption);
    options.addTo(parser);
    // All options must be registered before this call, since process() ends the program on an
    // unknown one.
    parser.process(app);
    const QString scene = parser.value(sceneOption);

    // Holds the home folder and the socket path for this run, so no existing user data is read or
    // changed. It is declared before the context and therefore removed after the context is gone.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    mv::AppContext::Seams seams;
    seams.homeFolder = home.filePath(QStringLiteral("home"));
    seams.coreSocketPath = home.filePath(QStringLiteral("core.sock"));
    seams.credentialStore = std::make_unique<mv::MemoryCredentialStore>();
    // Just these three scenes change what the plan list does. Every other scene, including the
    // sheet and status ones, needs the normal list behind it, so its name is replaced by "plans".
    seams.accountBackend =
        std::make_shared<CannedPlans>(scene == QLatin1String("loading") || scene == QLatin1String("failed") ||
                                              scene == QLatin1String("empty")
                                          ? scene
                                          : QStringLiteral("plans"));
    mv::AppContext context(std::move(seams));
    mv::l10n().applySetting(parser.value(options.lang));

    // Only the members that affect a scene are filled in. The page's constructor calls
    // withDefaults, which takes the rest from the context's services.
    mv::PurchaseSeams purchase;
    // Signed in, because choosePlan otherwise asks the user to log in and does not open the sheet.
    purchase.account = [] {
        mv::GlobalUserState user;
        user.isLoggedIn = true;
        return user;
    };
    // An empty function still counts as filled in, so notices are dropped instead of reaching the
    // default notifier.
    purchase.notify = [](const QString &) {};
    purchase.isLoggedIn = []() -> QCoro::Task<bool> { co_return true; };
    // Declared before the page because payMethods holds a reference to it, and the page keeps a
    // copy of that function.
    mv::Completer<bool> never;
    // One method source for all sheet scenes: pending, failed, empty or three methods. Outside
    // "sheet-loading" it finishes without suspending. The row order matters, as the timer below
    // selects by row: 0 is the first wallet and 2 is USDT.
    purchase.payMethods = [scene, &never]() -> QCoro::Task<std::vector<mv::PayMethodConfig>> {
        if (scene == QLatin1String("sheet-loading")) co_await never;
        if (scene == QLatin1String("sheet-failed")) throw mv::FormatError(QStringLiteral("offline"));
        if (scene == QLatin1String("sheet-empty")) co_return std::vector<mv::PayMethodConfig>{};
        co_return std::vector<mv::PayMethodConfig>{
            {QStringLiteral("微信支付"), 1, QStringLiteral("wechat"), QString()},
            {QStringLiteral("支付宝"), 2, QStringLiteral("alipay"), QString()},
            {QStringLiteral("USDT (TRC20)"), mv::kUsdtPayType, QStringLiteral("usdt"), QString()}};
    };
    purchase.createPlanOrder = [](qint64, qint64) -> QCoro::Task<mv::Json> {
        throw mv::ApiRequestFailure(mv::HttpFailureKind::connectionError, "POST",
                                    QStringLiteral("/api/v1/plan/order/create"), QStringLiteral("offline"),
                                    std::nullopt, false);
        // Not reached, but the co_return makes the lambda a coroutine, so the exception is stored
        // in the task and surfaces where the caller awaits it.
        co_return mv::Json();
    };
    // The dialog model, the page and then the view are declared in this order so that the view,
    // whose QML refers to both models, is destroyed first.
    mv::PaymentStatusDialogModel status;
    mv::VipPlansViewModel page(context.viewServices(), purchase, &status);

    QQuickView view;
    mv::preview::prepareView(view, QStringLiteral("Marovane purchase screens"));
    const bool statusScene = scene.startsWith(QLatin1String("status"));
    // The required properties are filled by loadInto below, and their names must match its keys.
    // The timer opens the description dialog 100 ms after loading, and runs only in the
    // "description" scene.
    const QByteArray qml = QByteArrayLiteral(R"(
import QtQuick
import Marovane.App
Item {
    id: scene
    required property VipPlansViewModel plansPage
    required property PaymentStatusDialogModel paymentStatus
    required property bool darkScheme
    required property bool showDescription
    Component.onCompleted: Ui.dark = darkScheme
    VipPlansPage {
        id: page
        anchors.fill: parent
        page: scene.plansPage
    }
    PaymentStatusDialog {
        anchors.fill: parent
        status: scene.paymentStatus
    }
    Timer {
        running: scene.showDescription
        interval: 100
        onTriggered: descriptionOpener.open()
    }
    PlanDescriptionDialog { id: descriptionOpener }
}
)");
    QTemporaryDir qmlDir;
    const QString file = qmlDir.filePath(QStringLiteral("PurchaseScene.qml"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(qml) != qml.size()) return 1;
    }
    view.resize(options.size(parser));
    if (!mv::preview::loadInto(view, QUrl::fromLocalFile(file),
                               {{QStringLiteral("plansPage"), QVariant::fromValue(&page)},
                                {QStringLiteral("paymentStatus"), QVariant::fromValue(&status)},
                                {QStringLiteral("darkScheme"), parser.isSet(options.dark)},
                                {QStringLiteral("showDescription"), scene == QLatin1String("description")}}))
        return 1;
    view.show();

    // The sheet scenes tap a plan once the cards are there; the sheet-error
    // scene also confirms, and the status scenes put up the dialog.
    QTimer::singleShot(300, &page, [&] {
        if (scene.startsWith(QLatin1String("sheet"))) {
            // This is a plan id, not a row: id 1 is the plan priced "30", which sorts second.
            page.choosePlan(1);
            if (scene == QLatin1String("sheet-usdt")) page.sheet()->select(2);
            if (scene == QLatin1String("sheet") || scene == QLatin1String("sheet-error"))
                page.sheet()->select(0);
            // The order request then fails through createPlanOrder above, which puts the error on
            // the sheet.
            if (scene == QLatin1String("sheet-error")) page.sheet()->confirm();
        }
        // The status model is driven directly, with no payment or poller behind it, so the cancel
        // action is empty.
        if (statusScene) status.show(scene == QLatin1String("status-usdt"), [] {});
    });
    // Without a screenshot path the window simply stays open for viewing.
    if (parser.isSet(options.screenshot))
        mv::preview::screenshotThenQuit(view, parser.value(options.screenshot), 1200);
    return app.exec();
}

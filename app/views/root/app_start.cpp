#include "views/root/app_start.h"

#include "views/home/home_seams.h"

#include "common/clock.h"
#include "common/common_print.h"
#include "net/tessara_http_overrides.h"
#include "platform/coro.h"
#include "platform/detached.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "platform/system.h"
#include "services/ad_service.h"
#include "services/client_error_report_service.h"
#include "state/global_state.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <exception>

namespace mv {

namespace {

constexpr std::chrono::seconds kReportBuildingDelay{5};

} // namespace

void installErrorReporting() {
    ClientErrorReportService &reports = clientErrorReportService();
    reports.install();
    // Reports (their stacks symbolised) are built a few seconds after the
    // first frame, or as long after start when no frame comes (a window that
    // starts hidden).
    reports.deferReportBuilding();
    reports.resumeReportBuildingIn(kReportBuildingDelay);
    detach(reports.initialize(QStringLiteral("main")), QStringLiteral("Error report start failed"));
}

void reportUnhandledError(std::exception_ptr error) {
    commonPrint().logUnhandledError(error);
}

void installTerminateHandler() {
    std::set_terminate([] {
        if (std::exception_ptr error = std::current_exception()) {
            try {
                reportUnhandledError(error);
            } catch (...) {
            }
        }
        std::abort();
    });
}

namespace {

/// A picture item of `file` that declares its fallback and is not shown
/// (the toolkit warns before it sets the failed state).
bool holdsMarkedPicture(const QQuickItem *item, const QUrl &file) {
    if (item->inherits("QQuickImageBase") && item->property(kPictureFallbackProperty).toBool()) {
        const QQmlContext *context = qmlContext(item);
        constexpr int kReady = 1; // Image.Ready
        if (context && context->baseUrl() == file && item->property("status").toInt() != kReady) return true;
    }
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(),
                       [&](const QQuickItem *child) { return holdsMarkedPicture(child, file); });
}

} // namespace

bool isHandledPictureFailure(const QQmlError &warning) {
    // The toolkit names the failing item's type first ("QML Image: Cannot
    // open: …"), and the file and line of the item, but not the item itself:
    // it is found among the pictures of that file on screen.
    const QString description = warning.description();
    if (!description.startsWith(u"QML ") || !description.section(u':', 0, 0).contains(u"Image")) return false;
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [&](QWindow *window) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        return quick && holdsMarkedPicture(quick->contentItem(), warning.url());
    });
}

void installToolkitErrorHook(QQmlEngine &engine) {
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings) {
            if (isHandledPictureFailure(warning)) {
                // The picture's screen shows its fallback: nothing is broken.
                commonPrint().log(QStringLiteral("Picture not loaded, fallback shown: ") + warning.toString(),
                                  LogLevel::warning);
                continue;
            }
            LogErrorOptions options;
            options.type = ErrorLogType::crash;
            options.stackTraceIsFallback = true;
            commonPrint().logError(kToolkitErrorMessage,
                                   std::make_exception_ptr(AppException(warning.toString())), options);
        }
    });
}

namespace {

QCoro::Task<int> readSystemVersion() {
    auto future = QtConcurrent::run([] { return systemCommands().version(); });
    co_return co_await future;
}

QCoro::Task<int> versionWithin(std::function<QCoro::Task<int>()> read, std::chrono::milliseconds limit) {
    try {
        // A read that outlives its limit goes on running: it keeps its own
        // copy of the reader (a coroutine lambda's captures live in it),
        // which this call's frame does not outlive.
        auto reader = std::make_shared<std::function<QCoro::Task<int>()>>(std::move(read));
        auto reading = [](std::shared_ptr<std::function<QCoro::Task<int>()>> keep) -> QCoro::Task<int> {
            auto answering = (*keep)();
            const int answer = co_await std::move(answering);
            co_return answer;
        }(reader);
        auto limited = withTimeout(std::move(reading), limit);
        const std::optional<int> version = co_await std::move(limited);
        co_return version.value_or(0);
    } catch (...) {
        commonPrint().logError(QStringLiteral("Read system version failed"), std::current_exception());
        co_return 0;
    }
}

QCoro::Task<> warmUpAfterFirstFrame() {
    try {
        AdService &ads = adService();
        auto refreshing = ads.refreshSwitches();
        co_await std::move(refreshing);
        ads.precacheAdImages();
    } catch (...) {
        commonPrint().logError(QStringLiteral("Post-start warmup failed"), std::current_exception());
    }
}

} // namespace

QCoro::Task<> startApplication(AppStartOptions options) {
    try {
        if (!options.readVersion) options.readVersion = readSystemVersion;
        auto reading = versionWithin(options.readVersion, options.versionLimit);
        const int version = co_await std::move(reading);

        auto initialising = globalState().initApp(version, options.startup);
        co_await std::move(initialising);

        // The node chosen automatically in an earlier run is chosen again
        // when needed.
        if (PreferencesStore *store = preferences().store()) store->remove(kIsConnectKey);

        TessaraHttpOverrides::install();

        auto preloading = withTimeout(adService().preload(), options.adPreloadLimit);
        co_await std::move(preloading);

        if (options.attachRoot) options.attachRoot();
    } catch (...) {
        reportUnhandledError(std::current_exception());
        clientErrorReportService().resumeReportBuilding();
        co_return;
    }
    auto warmUp = [] {
        // Building the reports of start-up's failures waits until start-up
        // has settled: it competes with the core's start for memory and CPU.
        clientErrorReportService().resumeReportBuildingIn(kReportBuildingDelay);
        detach(warmUpAfterFirstFrame(), QStringLiteral("Post-start warmup failed"));
    };
    if (options.afterFirstFrame)
        options.afterFirstFrame(warmUp);
    else
        warmUp();
}

} // namespace mv

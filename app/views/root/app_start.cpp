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

#include <QQmlEngine>
#include <QQmlError>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <exception>

namespace mv {

namespace {

constexpr std::chrono::seconds kReportBuildingDelay{5};

void resumeReportBuilding() {
    if (auto *reports = serviceSlot<ClientErrorReportService>().get()) reports->resumeReportBuilding();
}

} // namespace

void installErrorReporting() {
    ClientErrorReportService *reports = serviceSlot<ClientErrorReportService>().get();
    if (!reports) return;
    reports->install();
    // Reports (their stacks symbolised) are built a few seconds after the
    // first frame, or as long after start when no frame comes (a window that
    // starts hidden).
    reports->deferReportBuilding();
    appClock().schedule(kReportBuildingDelay, [] { resumeReportBuilding(); }).detach();
    detach(reports->initialize(QStringLiteral("main")), QStringLiteral("Error report start failed"));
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

void installToolkitErrorHook(QQmlEngine &engine) {
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings) {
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
    auto future = QtConcurrent::run([] { return System::instance().version(); });
    co_return co_await future;
}

QCoro::Task<int> versionWithin(std::function<QCoro::Task<int>()> read, std::chrono::milliseconds limit) {
    try {
        auto reading = read();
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
        AdService &ads = AdService::instance();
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

        auto initialising = globalState().initApp(version);
        co_await std::move(initialising);

        // The node chosen automatically in an earlier run is chosen again
        // when needed.
        if (PreferencesStore *store = preferences().store()) store->remove(kIsConnectKey);

        TessaraHttpOverrides::install();

        if (AdService *ads = serviceSlot<AdService>().get()) {
            auto preloading = withTimeout(ads->preload(), options.adPreloadLimit);
            co_await std::move(preloading);
        }

        if (options.attachRoot) options.attachRoot();
    } catch (...) {
        reportUnhandledError(std::current_exception());
        resumeReportBuilding();
        co_return;
    }
    auto warmUp = [] {
        // Building the reports of start-up's failures waits until start-up
        // has settled: it competes with the core's start for memory and CPU.
        appClock().schedule(kReportBuildingDelay, [] { resumeReportBuilding(); }).detach();
        detach(warmUpAfterFirstFrame(), QStringLiteral("Post-start warmup failed"));
    };
    if (options.afterFirstFrame)
        options.afterFirstFrame(warmUp);
    else
        warmUp();
}

} // namespace mv

// Quitting: save, undo what the application changed in the system, stop the
// core, end the process; a watchdog on its own thread ends it anyway once
// 2.5 s have passed.
#include "controller/app_controller.h"

#include "common/common_print.h"
#include "platform/coro.h"
#include "platform/system.h"
#include "providers/runtime_cells.h"

#include <QCoreApplication>

namespace mv {

QCoro::Task<> AppController::handleBackOrExit() {
    if (cells().read(backBlockProvider)) co_return;
    if (m_state.config().appSetting.minimizeOnExit) {
        if (m_hooks.hideWindow)
            m_hooks.hideWindow();
        else
            m_services.system.back();
        detach(savePreferences(), QStringLiteral("Save preferences after hide failed"));
        co_return;
    }
    co_await handleExit();
}

QCoro::Task<> AppController::handleExit() {
    if (m_exiting) co_return;
    m_exiting = true;
    m_watchdog.arm(kExitWatchdog, m_hooks.forceExit, core().service().socketPath());
    const auto life = m_life.watch();
    try {
        std::function<QCoro::Task<>()> save = [this]() -> QCoro::Task<> { co_await savePreferences(); };
        auto saveStep = runCleanup(QStringLiteral("Save preferences"), std::move(save), kSaveLimit);
        co_await std::move(saveStep);
        if (life.gone()) co_return;
        // The three system steps run side by side.
        std::function<QCoro::Task<>()> stopProxy = m_hooks.stopSystemProxy;
        std::function<QCoro::Task<>()> restoreDns = m_hooks.restoreDns;
        auto proxyStep = runCleanup(QStringLiteral("Stop system proxy"), stopProxy, kCleanupLimit);
        auto dnsStep = runCleanup(QStringLiteral("Restore DNS"), restoreDns, kCleanupLimit);
        std::function<QCoro::Task<>()> destroy = [this]() -> QCoro::Task<> {
            auto destroying = core().destroy();
            co_await std::move(destroying);
        };
        auto coreStep = runCleanup(QStringLiteral("Destroy core"), std::move(destroy), kCleanupLimit);
        co_await std::move(proxyStep);
        co_await std::move(dnsStep);
        co_await std::move(coreStep);
        commonPrint().log(QStringLiteral("exit"));
    } catch (...) {
        commonPrint().logError(QStringLiteral("Exit sequence failed"), std::current_exception());
    }
    // The watchdog went with the controller: the process ends as asked.
    if (life.gone()) co_return;
    m_watchdog.cancel();
    endProcess();
}

QCoro::Task<> AppController::runCleanup(QString name, std::function<QCoro::Task<>()> action,
                                        std::chrono::milliseconds limit) {
    if (!action) co_return; // the facility is not available here
    std::exception_ptr error;
    try {
        // A step that outlives its limit goes on running: it keeps its own
        // copy of the action, which this call's frame does not outlive.
        auto shared = std::make_shared<std::function<QCoro::Task<>()>>(std::move(action));
        auto running = [](std::shared_ptr<std::function<QCoro::Task<>()>> step) -> QCoro::Task<> {
            auto stepping = (*step)();
            co_await std::move(stepping);
        }(shared);
        auto racing = withTimeout(std::move(running), limit);
        const bool finished = co_await std::move(racing);
        if (!finished)
            throw TimeoutError(name + QStringLiteral(" did not finish within ") +
                                   QString::number(limit.count()) + QStringLiteral(" ms"),
                               limit);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) commonPrint().logError(name + QStringLiteral(" during exit failed"), error);
}

void AppController::endProcess() {
    System &system = m_services.system;
    if (system.onExit)
        system.exit();
    else
        QCoreApplication::exit(0);
}

} // namespace mv

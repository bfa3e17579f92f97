#include "manager/core_manager.h"

#include "common/core_log_diagnostic.h"
#include "common/log_sanitizer.h"
#include "core/core_controller.h"
#include "manager/desktop_actions.h"
#include "platform/detached.h"
#include "providers/selectors.h"
#include "state/global_state.h"
#include "utils/debouncer.h"

#include <QGuiApplication>

namespace mv {

namespace {
void refreshGroupsLater(FunctionTag tag) {
    debouncer().call(
        tag,
        [] {
            if (auto *actions = maybeDesktopActions()) actions->updateGroupsDebounce();
        },
        CoreManager::kGroupRefreshDelay);
}
} // namespace

CoreManager::CoreManager(CoreEventManager &events, CoreController *core, CellContainer &cells)
    : m_events(events), m_core(core), m_cells(cells) {
    m_events.addListener(this);
    m_requestsHeld = cells.hold(requestsProvider);
    m_logsHeld = cells.hold(logsProvider);
    m_needSetup = cells.listen<VM4<std::optional<QString>, QString, std::optional<Dns>, bool>>(
        needSetupProvider, [](const auto *previous, const auto &next) {
            if (previous && *previous == next) return;
            auto *actions = maybeDesktopActions();
            if (!actions || actions->explicitProfileUpdateDepth() > 0) return;
            actions->handleChangeProfile();
        });
    m_updateParams = cells.listen<UpdateParams>(updateParamsProvider,
                                                [](const UpdateParams *previous, const UpdateParams &next) {
                                                    if (previous && *previous == next) return;
                                                    if (auto *actions = maybeDesktopActions())
                                                        actions->updateClashConfigDebounce();
                                                });
}

CoreManager::~CoreManager() {
    m_events.removeListener(this);
}

Log CoreManager::sanitizedLog(const Log &log) {
    const bool failure = log.logLevel == LogLevel::error ||
                         (log.logLevel == LogLevel::warning && LogSanitizer::isCoreFailureText(log.payload));
    Log out = log;
    QString summary;
    if (failure) summary = LogSanitizer::classifyCoreError(log.payload).summary();
    out.payload = summary.isEmpty() ? LogSanitizer::sanitizeCoreText(log.payload) : summary;
    return out;
}

void CoreManager::onLog(const Log &log) {
    // Only errors are kept: the rest is not even sanitised.
    if (log.logLevel != LogLevel::error) return;
    m_cells.notifier(logsProvider)->addLog(sanitizedLog(log));
}

void CoreManager::onDelay(const Delay &delay) {
    if (auto *actions = maybeDesktopActions()) actions->setDelay(delay);
    refreshGroupsLater(FunctionTag::updateDelay);
}

void CoreManager::onRequest(const TrackerInfo &connection) {
    m_cells.notifier(requestsProvider)->addRequest(connection);
}

void CoreManager::onLoaded(const QString &providerName) {
    CoreController *core = m_core;
    CellContainer *cells = &m_cells;
    auto lookUp = [](CoreController *core, CellContainer *cells, QString name) -> QCoro::Task<> {
        std::optional<ExternalProvider> provider;
        if (core) provider = co_await core->getExternalProvider(name);
        if (provider) cells->notifier(providersProvider)->setProvider(provider);
        refreshGroupsLater(FunctionTag::loadedProvider);
    };
    detach(lookUp(core, cells, providerName), QStringLiteral("Provider refresh failed"));
}

void CoreManager::onCrash(const CoreCrash &crash) {
    // Only the notice is this manager's: what the end means for the
    // connection (traffic tasks, running time, a connect under way, the IP
    // check) is decided in one place, by the application controller.
    auto *state = serviceSlot<GlobalState>().get();
    // An end we caused (the exit sequence's stop, a newer core taking over)
    // or a restart we started is no crash to the user.
    const bool expected = !crash.isUnexpected() || (state && state->coreRestartExpected);
    const bool resumed = QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (!expected && resumed && state) state->showNotifier(crash.noticeText());
    if (state) state->coreRestartExpected = false;
}

} // namespace mv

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

CoreManager::CoreManager(Services services)
    : m_events(services.events), m_core(services.core), m_cells(services.cells), m_actions(services.actions),
      m_debouncer(services.debouncer), m_state(services.state) {
    m_events.addListener(this);
    m_requestsHeld = m_cells.hold(requestsProvider);
    m_logsHeld = m_cells.hold(logsProvider);
    m_needSetup = m_cells.listen<VM4<std::optional<QString>, QString, std::optional<Dns>, bool>>(
        needSetupProvider, [&actions = m_actions](const auto *previous, const auto &next) {
            if (previous && *previous == next) return;
            if (actions.explicitProfileUpdateDepth() > 0) return;
            actions.handleChangeProfile();
        });
    m_updateParams = m_cells.listen<UpdateParams>(
        updateParamsProvider, [&actions = m_actions](const UpdateParams *previous, const UpdateParams &next) {
            if (previous && *previous == next) return;
            actions.updateClashConfigDebounce();
        });
}

CoreManager::~CoreManager() {
    m_life.end();
    m_events.removeListener(this);
    // A refresh still waiting would otherwise reach actions that may be gone.
    m_debouncer.cancel(FunctionTag::updateDelay);
    m_debouncer.cancel(FunctionTag::loadedProvider);
}

void CoreManager::refreshGroupsLater(FunctionTag tag) {
    m_debouncer.call(
        tag, [&actions = m_actions] { actions.updateGroupsDebounce(); }, kGroupRefreshDelay);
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
    m_actions.setDelay(delay);
    refreshGroupsLater(FunctionTag::updateDelay);
}

void CoreManager::onRequest(const TrackerInfo &connection) {
    m_cells.notifier(requestsProvider)->addRequest(connection);
}

void CoreManager::onLoaded(const QString &providerName) {
    auto lookUp = [](CoreManager *self, Lifetime::Watch life, QString name) -> QCoro::Task<> {
        std::optional<ExternalProvider> provider;
        if (self->m_core) provider = co_await self->m_core->getExternalProvider(name);
        if (life.gone()) co_return;
        if (provider) self->m_cells.notifier(providersProvider)->setProvider(provider);
        self->refreshGroupsLater(FunctionTag::loadedProvider);
    };
    detach(lookUp(this, m_life.watch(), providerName), QStringLiteral("Provider refresh failed"));
}

void CoreManager::onCrash(const CoreCrash &crash) {
    // Only the notice is this manager's: what the end means for the
    // connection (traffic tasks, running time, a connect under way, the IP
    // check) is decided in one place, by the application controller.
    GlobalState *state = m_state;
    // An end we caused (the exit sequence's stop, a newer core taking over)
    // or a restart we started is no crash to the user.
    const bool expected = !crash.isUnexpected() || (state && state->coreRestartExpected);
    const bool resumed = QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (!expected && resumed && state) state->showNotifier(crash.noticeText());
    if (state) state->coreRestartExpected = false;
}

} // namespace mv

#include "manager/app_state_manager.h"

#include "common/common_print.h"
#include "manager/desktop_actions.h"
#include "manager/render.h"
#include "platform/detached.h"
#include "platform/system.h"
#include "providers/selectors.h"
#include "state/global_state.h"

#include <QGuiApplication>

namespace mv {

namespace {
QString applicationStateName(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
        return QStringLiteral("resumed");
    case Qt::ApplicationInactive:
        return QStringLiteral("inactive");
    case Qt::ApplicationHidden:
        return QStringLiteral("hidden");
    case Qt::ApplicationSuspended:
        return QStringLiteral("paused");
    }
    return QStringLiteral("unknown");
}
} // namespace

AppStateManager::AppStateManager(Render *render, CellContainer &cells) : m_render(render) {
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                &AppStateManager::onApplicationStateChanged);
    m_subscriptions.push_back(cells.listen<VM2<qint64, bool>>(
        checkIpProvider,
        [](const VM2<qint64, bool> *previous, const VM2<qint64, bool> &next) {
            if (previous && *previous == next) return;
            if (!next.b) return;
            if (auto *detection = serviceSlot<DetectionState>().get()) detection->startCheck();
        },
        true));
    m_subscriptions.push_back(
        cells.listen<Config>(configStateProvider, [](const Config *previous, const Config &next) {
            if (previous && *previous == next) return;
            if (auto *actions = maybeDesktopActions()) actions->savePreferencesDebounce();
        }));
    m_subscriptions.push_back(cells.listen<VM3<bool, qint64, ProxiesSortType>>(
        needUpdateGroupsProvider, [](const auto *previous, const auto &next) {
            if (previous && *previous == next) return;
            if (auto *actions = maybeDesktopActions()) actions->updateGroupsDebounce();
        }));
    m_subscriptions.push_back(cells.listen<VM2<bool, bool>>(
        autoSetSystemDnsStateProvider, [](const VM2<bool, bool> *previous, const VM2<bool, bool> &next) {
            if (previous && *previous == next) return;
            auto *dns = serviceSlot<MacOS>().get();
            if (!dns) return;
            detach(dns->updateDns(!(next.a && next.b)), QStringLiteral("System DNS update failed"));
        }));
}

void AppStateManager::onApplicationStateChanged(Qt::ApplicationState state) {
    commonPrint().log(applicationStateName(state));
    if (state != Qt::ApplicationActive) return;
    if (m_render) m_render->resume();
    // After the next frame: the check must not hold up the first paint.
    m_checkAfterFrame = appClock().schedule(std::chrono::milliseconds(16), [] {
        if (auto *detection = serviceSlot<DetectionState>().get()) detection->tryStartCheck();
    });
}

} // namespace mv

/*
 * Turns application lifecycle changes and cell changes into calls on the renderer, the IP
 * detection, the desktop actions and the system DNS changer. The constructor makes all the
 * connections, and the subscriptions are kept in a member for as long as the manager lives. The
 * listeners compare the previous value with the next, so an equal value causes no work.
 */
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
    // The switch has no default, so a value outside the four states ends here.
    return QStringLiteral("unknown");
}
} // namespace

// The listeners capture the actions, the detection and the DNS pointer directly, so these must
// outlive the subscriptions.
AppStateManager::AppStateManager(Render *render, CellContainer &cells, DesktopActions &actions,
                                 DetectionState &detection, MacOS *dns)
    : m_render(render), m_detection(detection) {
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                &AppStateManager::onApplicationStateChanged);
    m_subscriptions.push_back(cells.listen<VM2<qint64, bool>>(
        checkIpProvider,
        [&detection](const VM2<qint64, bool> *previous, const VM2<qint64, bool> &next) {
            if (previous && *previous == next) return;
            // A changed counter alone starts nothing; the flag in b must be set as well.
            if (!next.b) return;
            detection.startCheck();
        },
        true));
    m_subscriptions.push_back(
        cells.listen<Config>(configStateProvider, [&actions](const Config *previous, const Config &next) {
            if (previous && *previous == next) return;
            actions.savePreferencesDebounce();
        }));
    m_subscriptions.push_back(cells.listen<VM3<bool, qint64, ProxiesSortType>>(
        needUpdateGroupsProvider, [&actions](const auto *previous, const auto &next) {
            if (previous && *previous == next) return;
            actions.updateGroupsDebounce();
        }));
    m_subscriptions.push_back(cells.listen<VM2<bool, bool>>(
        autoSetSystemDnsStateProvider, [dns](const VM2<bool, bool> *previous, const VM2<bool, bool> &next) {
            if (previous && *previous == next) return;
            if (!dns) return;
            // The argument is false only when both flags are true; if either one is off,
            // updateDns() gets true.
            detach(dns->updateDns(!(next.a && next.b)), QStringLiteral("System DNS update failed"));
        }));
}

void AppStateManager::onApplicationStateChanged(Qt::ApplicationState state) {
    commonPrint().log(applicationStateName(state));
    // Every state is logged, but only the return to the foreground resumes rendering and schedules
    // a check.
    if (state != Qt::ApplicationActive) return;
    if (m_render) m_render->resume();
    // After the next frame: the check must not hold up the first paint.
    m_checkAfterFrame = appClock().schedule(std::chrono::milliseconds(16),
                                            [&detection = m_detection] { detection.tryStartCheck(); });
}

} // namespace mv

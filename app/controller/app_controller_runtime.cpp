// The figures of a running connection (running time, traffic), measurement
// results for the node lists, and the switches and view state the tray, the
// hotkeys and the screens flip.
#include "controller/app_controller.h"

#include "common/common_print.h"
#include "platform/coro.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "utils/utils.h"

#include <QCoreApplication>

namespace mv {

void AppController::updateRunTime() {
    std::optional<qint64> runTime;
    if (m_state.startTime)
        runTime = appClock().now().toMSecsSinceEpoch() - m_state.startTime->toMSecsSinceEpoch();
    cells().notifier(runTimeProvider)->setValue(runTime);
}

QCoro::Task<> AppController::updateTraffic() {
    const auto life = m_life.watch();
    if (m_trafficHeld.empty()) {
        m_trafficHeld.push_back(cells().hold(trafficsProvider));
        m_trafficHeld.push_back(cells().hold(totalTrafficProvider));
    }
    const bool onlyProxy = m_state.config().appSetting.onlyStatisticsProxy;
    // The two reads are independent: one failing keeps its last figures and
    // never holds the other back. An answer that arrives after a disconnect
    // is dropped, and so is one that arrives after the controller is gone.
    std::exception_ptr error;
    try {
        auto reading = core().getTraffic(onlyProxy);
        const Traffic sample = co_await std::move(reading);
        if (!life.gone() && m_state.startTime) cells().notifier(trafficsProvider)->addTraffic(sample);
    } catch (...) {
        error = std::current_exception();
    }
    if (life.gone()) co_return;
    if (error) commonPrint().logError(QStringLiteral("网速刷新失败，保留上一次成功数据"), error);
    // The totals are shown only in the window: while it is hidden (the app
    // in a tray that shows the title) they are not read, and the first pass
    // after it shows again brings them up to date. The speed above feeds the
    // tray's title.
    if (m_hooks.isWindowVisible && !m_hooks.isWindowVisible()) co_return;
    error = nullptr;
    try {
        auto reading = core().getTotalTraffic(onlyProxy);
        const Traffic total = co_await std::move(reading);
        if (!life.gone() && m_state.startTime) cells().notifier(totalTrafficProvider)->setValue(total);
    } catch (...) {
        error = std::current_exception();
    }
    if (life.gone()) co_return;
    if (error) commonPrint().logError(QStringLiteral("累计流量刷新失败，保留上一次成功数据"), error);
}

void AppController::setDelay(const Delay &delay) {
    cells().notifier(delayDataSourceProvider)->setDelay(delay);
}

qint64 AppController::addSortNum() {
    return cells().notifier(sortNumProvider)->add();
}

QString AppController::getRealTestUrl(const std::optional<QString> &url) const {
    if (url && !url->isEmpty()) return *url;
    return m_state.config().appSetting.testUrl;
}

QCoro::Task<> AppController::updateLocalIp() {
    cells().notifier(localIpProvider)->setValue(std::nullopt);
    const auto life = m_life.watch();
    co_await sleepFor(kLocalIpDelay, life);
    if (life.gone()) co_return;
    cells().notifier(localIpProvider)->setValue(Utils::getLocalIpAddress());
}

void AppController::updateBrightness() {
    if (!m_hooks.platformBrightness) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), guarded([this] {
            cells().notifier(systemBrightnessProvider)->setValue(m_hooks.platformBrightness());
        }),
        Qt::QueuedConnection);
}

void AppController::updateViewSize(const ViewSize &size) {
    // After the frame being built: a cell never changes during a build.
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              guarded([this, size] { cells().notifier(viewSizeProvider)->setValue(size); }),
                              Qt::QueuedConnection);
}

void AppController::toPage() {
    cells().notifier(currentPageLabelProvider)->setValue(PageLabel::profiles);
}

void AppController::backBlock() {
    cells().notifier(backBlockProvider)->setValue(true);
}

void AppController::unBackBlock() {
    cells().notifier(backBlockProvider)->setValue(false);
}

void AppController::updateVisible() {
    const bool visible = m_hooks.isWindowVisible ? m_hooks.isWindowVisible() : false;
    if (visible) {
        if (m_hooks.hideWindow) m_hooks.hideWindow();
    } else if (m_hooks.showWindow) {
        m_hooks.showWindow();
    }
}

void AppController::updateTray() {
    if (m_hooks.updateTray) m_hooks.updateTray();
}

void AppController::updateAutoLaunch() {
    cells().notifier(appSettingProvider)->updateState([](AppSettingProps settings) {
        settings.autoLaunch = !settings.autoLaunch;
        return settings;
    });
}

void AppController::updateSystemProxy() {
    setSystemProxyEnabled(!m_state.config().networkProps.systemProxy);
}

bool AppController::setSystemProxyEnabled(bool enabled) {
    // Quitting has cleared (or is clearing) the system proxy for good.
    if (m_exiting) return true;
    cells().notifier(networkSettingProvider)->updateState([enabled](NetworkProps props) {
        props.systemProxy = enabled;
        return props;
    });
    return true;
}

void AppController::updateSpeedStatistics() {
    cells().notifier(appSettingProvider)->updateState([](AppSettingProps settings) {
        settings.showTrayTitle = !settings.showTrayTitle;
        return settings;
    });
    updateFiguresShown();
}

bool AppController::figuresShown() const {
    if (!m_hooks.isWindowVisible || m_hooks.isWindowVisible()) return true;
    return m_hooks.trayShowsTitle && m_hooks.trayShowsTitle() && m_state.config().appSetting.showTrayTitle;
}

void AppController::updateFiguresShown() {
    // Hidden in a tray that shows no title, nothing shows the speed, the
    // totals or the running time: the cycle rests until the window is back.
    m_state.holdUpdateTasks(!figuresShown());
}

} // namespace mv

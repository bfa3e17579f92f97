#include "views/dashboard/dashboard_view_model.h"

#include "enum/enum_support.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "utils/num_ext.h"

namespace mv {

DashboardViewModel::DashboardViewModel(QObject *parent, CellContainer *container)
    : CellViewModel(parent, container) {
    follow(trafficsProvider, [this](const FixedList<Traffic> &samples) {
        QList<QPointF> points{{0, 0}, {1, 0}};
        points.reserve(qsizetype(samples.size()) + 2);
        double i = 2;
        for (const Traffic &t : samples)
            points << QPointF(i++, t.speed().toDouble());
        m_speedPoints = std::move(points);
        m_speedText = samples.isEmpty() ? Traffic{}.speedText() : samples[samples.size() - 1].speedText();
        Q_EMIT speedChanged();
    });
    follow(totalTrafficProvider, [this](const Traffic &total) {
        const double up = total.up.toDouble();
        const double down = total.down.toDouble();
        if (up == m_up && down == m_down) return;
        m_up = up;
        m_down = down;
        Q_EMIT totalsChanged();
    });
    follow(patchClashConfigProvider.select([](const ClashConfig &c) { return c.mode; }),
           [this](const Mode &m) {
               const QString name = QString::fromStdString(enumToJson(m).get<std::string>());
               if (name == m_mode) return;
               m_mode = name;
               Q_EMIT modeChanged();
           });
    follow(patchClashConfigProvider.select([](const ClashConfig &c) { return c.tun.enable; }),
           [this](const bool &on) {
               if (on == m_tun) return;
               m_tun = on;
               Q_EMIT switchesChanged();
           });
    follow(networkSettingProvider.select([](const NetworkProps &n) { return n.systemProxy; }),
           [this](const bool &on) {
               if (on == m_systemProxy) return;
               m_systemProxy = on;
               Q_EMIT switchesChanged();
           });
    follow(localIpProvider, [this](const std::optional<QString> &ip) {
        const QVariant next = ip ? QVariant(*ip) : QVariant();
        if (next == m_localIp && next.isValid() == m_localIp.isValid()) return;
        m_localIp = next;
        Q_EMIT localIpChanged();
    });
}

QString DashboardViewModel::upAmount() const {
    return traffic(m_up).value;
}
QString DashboardViewModel::upUnit() const {
    return traffic(m_up).unit;
}
QString DashboardViewModel::downAmount() const {
    return traffic(m_down).value;
}
QString DashboardViewModel::downUnit() const {
    return traffic(m_down).unit;
}

void DashboardViewModel::selectMode(const QString &name) {
    Mode mode = Mode::rule;
    try {
        mode = enumFromJson<Mode>(Json(name.toStdString()));
    } catch (const std::exception &) {
        return;
    }
    if (name == m_mode) return;
    if (changeMode) {
        changeMode(mode);
        return;
    }
    cells().notifier(patchClashConfigProvider)->updateState([mode](ClashConfig config) {
        config.mode = mode;
        return config;
    });
}

void DashboardViewModel::toggleTun(bool enable) {
    if (setTunEnabled) setTunEnabled(enable);
}

void DashboardViewModel::toggleSystemProxy(bool enable) {
    if (setSystemProxyEnabled) setSystemProxyEnabled(enable);
}

} // namespace mv

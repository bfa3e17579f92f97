#pragma once
// What the dashboard cards show: the speed history as chart points and the
// latest speed, the traffic totals, the outbound mode, the TUN and system
// proxy switches and the local address.
//
//   DashboardViewModel { id: dash }
//   LineChart { points: dash.speedPoints }
//   DonutChart { values: [dash.upTotal, dash.downTotal] }
//
// A traffic sample changes `speedPoints` and `speedText` only, so a tick
// repaints the chart and one line of text, not the card.
#include "enum/enum.h"
#include "providers/cell_view_model.h"

#include <QList>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace mv {

class DashboardViewModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    /// (0, 0), (1, 0), then (i + 2, up + down) for the i-th of the last samples.
    Q_PROPERTY(QList<QPointF> speedPoints READ speedPoints NOTIFY speedChanged)
    /// The latest sample as "↑ 1.5KB/s   ↓ 0B/s".
    Q_PROPERTY(QString speedText READ speedText NOTIFY speedChanged)
    Q_PROPERTY(double upTotal READ upTotal NOTIFY totalsChanged)
    Q_PROPERTY(double downTotal READ downTotal NOTIFY totalsChanged)
    Q_PROPERTY(QString upAmount READ upAmount NOTIFY totalsChanged)
    Q_PROPERTY(QString upUnit READ upUnit NOTIFY totalsChanged)
    Q_PROPERTY(QString downAmount READ downAmount NOTIFY totalsChanged)
    Q_PROPERTY(QString downUnit READ downUnit NOTIFY totalsChanged)
    /// "rule", "global" or "direct".
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool tunEnabled READ tunEnabled NOTIFY switchesChanged)
    Q_PROPERTY(bool systemProxyEnabled READ systemProxyEnabled NOTIFY switchesChanged)
    /// Undefined while unknown, "" without a network, else the address.
    Q_PROPERTY(QVariant localIp READ localIp NOTIFY localIpChanged)

public:
    explicit DashboardViewModel(QObject *parent = nullptr, CellContainer *container = nullptr);

    /// What the switches and the mode choice do; the application binds them
    /// to its controller. Unbound, the mode is written to the configuration.
    std::function<bool(Mode)> changeMode;
    std::function<bool(bool)> setTunEnabled;
    std::function<bool(bool)> setSystemProxyEnabled;

    QList<QPointF> speedPoints() const { return m_speedPoints; }
    QString speedText() const { return m_speedText; }
    double upTotal() const { return m_up; }
    double downTotal() const { return m_down; }
    QString upAmount() const;
    QString upUnit() const;
    QString downAmount() const;
    QString downUnit() const;
    QString mode() const { return m_mode; }
    bool tunEnabled() const { return m_tun; }
    bool systemProxyEnabled() const { return m_systemProxy; }
    QVariant localIp() const { return m_localIp; }

    Q_INVOKABLE void selectMode(const QString &mode);
    Q_INVOKABLE void toggleTun(bool enable);
    Q_INVOKABLE void toggleSystemProxy(bool enable);

Q_SIGNALS:
    void speedChanged();
    void totalsChanged();
    void modeChanged();
    void switchesChanged();
    void localIpChanged();

private:
    QList<QPointF> m_speedPoints;
    QString m_speedText;
    double m_up = 0;
    double m_down = 0;
    QString m_mode;
    bool m_tun = false;
    bool m_systemProxy = false;
    QVariant m_localIp;
};

} // namespace mv

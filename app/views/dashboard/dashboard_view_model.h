#pragma once
// What the dashboard cards show: the speed history as chart points and the
// latest speed, the traffic totals, the outbound mode, the TUN and system
// proxy switches and the local address.
//
//   required property DashboardViewModel dash
//   LineChart { points: dash.speedPoints }
//   DonutChart { values: [dash.upTotal, dash.downTotal] }
//
// A traffic sample changes `speedPoints` and `speedText` only, so a tick
// repaints the chart and one line of text, not the card.
//
// It also carries the public-IP check of the network-detection card and the
// settings the quick-switch sheets edit (VPN, DNS, TUN stack, bypass list);
// each sheet row writes its own field and keeps every other one.
#include "enum/enum.h"
#include "providers/cell_view_model.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace mv {

class DetectionState;
class GlobalState;
struct ViewServices;

class DashboardViewModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built with its services by the program that shows it.")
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

    /// The dashboard's cards in their stored order, by wire name ("networkSpeed", …).
    Q_PROPERTY(QStringList widgets READ widgets NOTIFY widgetsChanged)
    /// The public-IP check runs, or failed and waits for the next one.
    Q_PROPERTY(bool detectionLoading READ detectionLoading NOTIFY detectionChanged)
    /// The answer's address; "" without an answer.
    Q_PROPERTY(QString ipAddress READ ipAddress NOTIFY detectionChanged)
    /// The answer's country as a flag (two regional letters), or its code as
    /// written when it is not two letters long; "" without an answer.
    Q_PROPERTY(QString ipFlag READ ipFlag NOTIFY detectionChanged)
    /// The answer's country code in upper case; "" without an answer.
    Q_PROPERTY(QString ipCountry READ ipCountry NOTIFY detectionChanged)

    Q_PROPERTY(bool vpnEnabled READ vpnEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool vpnSystemProxy READ vpnSystemProxy NOTIFY settingsChanged)
    Q_PROPERTY(bool autoSetSystemDns READ autoSetSystemDns NOTIFY settingsChanged)
    /// "gvisor", "system", "mixed" or "mips".
    Q_PROPERTY(QString tunStack READ tunStack NOTIFY settingsChanged)
    Q_PROPERTY(QStringList bypassDomain READ bypassDomain NOTIFY settingsChanged)

public:
    /// Follows the services' cells and shows its dialogs through their global
    /// state; `detection` is the IP check (none: the card keeps loading).
    DashboardViewModel(const ViewServices &services, DetectionState *detection, QObject *parent = nullptr);

    /// A country code as a flag: upper-cased; two characters become the
    /// regional indicator symbols, any other length stays as it is.
    static QString flagOf(const QString &countryCode);
    /// Grid rows of a card (by wire name): 2 for the speed chart, the mode
    /// list and the traffic donut, else 1.
    static int rowsOf(const QString &widget);
    /// The cards spread over `columns` columns in their order, each card in
    /// the column that is shortest so far (the leftmost of equals).
    Q_INVOKABLE QVariantList arrange(int columns) const;
    /// Whether the list holds the card.
    Q_INVOKABLE bool shows(const QString &widget) const { return m_widgets.contains(widget); }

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
    QStringList widgets() const { return m_widgets; }
    bool detectionLoading() const { return m_detectionLoading; }
    QString ipAddress() const { return m_ipAddress; }
    QString ipFlag() const { return m_ipFlag; }
    QString ipCountry() const { return m_ipFlag.isEmpty() ? QString() : m_ipCountry; }
    bool vpnEnabled() const { return m_vpnEnabled; }
    bool vpnSystemProxy() const { return m_vpnSystemProxy; }
    bool autoSetSystemDns() const { return m_autoSetSystemDns; }
    QString tunStack() const { return m_tunStack; }
    QStringList bypassDomain() const { return m_bypassDomain; }

    Q_INVOKABLE void selectMode(const QString &mode);
    Q_INVOKABLE void toggleTun(bool enable);
    Q_INVOKABLE void toggleSystemProxy(bool enable);

    /// The detection card's info button: a dialog that the answer comes
    /// from a third party.
    Q_INVOKABLE void showDetectionTip();
    /// The VPN switch; off also switches per-app access control off.
    Q_INVOKABLE void setVpnEnabled(bool enable);
    /// The VPN's own HTTP proxy; the desktop's system proxy is not touched.
    Q_INVOKABLE void setVpnSystemProxy(bool enable);
    Q_INVOKABLE void setAutoSetSystemDns(bool enable);
    /// A stack by wire name; an unknown name changes nothing.
    Q_INVOKABLE void chooseTunStack(const QString &stack);
    /// The list the editor closed with; anything but a list (the editor
    /// closed without a result) keeps the stored list.
    Q_INVOKABLE void setBypassDomain(const QVariant &domains);

Q_SIGNALS:
    void speedChanged();
    void totalsChanged();
    void modeChanged();
    void switchesChanged();
    void localIpChanged();
    void widgetsChanged();
    void detectionChanged();
    void settingsChanged();

private:
    void readDetection();

    QList<QPointF> m_speedPoints;
    QString m_speedText;
    double m_up = 0;
    double m_down = 0;
    QString m_mode;
    bool m_tun = false;
    bool m_systemProxy = false;
    QVariant m_localIp;
    QStringList m_widgets;
    GlobalState &m_state;
    QPointer<DetectionState> m_detection;
    bool m_detectionLoading = true;
    QString m_ipAddress;
    QString m_ipFlag;
    QString m_ipCountry;
    bool m_vpnEnabled = false;
    bool m_vpnSystemProxy = false;
    bool m_autoSetSystemDns = false;
    QString m_tunStack;
    QStringList m_bypassDomain;
};

} // namespace mv

/*
 * Mirrors application settings and runtime data into members that QML reads, and writes user
 * choices back. The constructor subscribes to the cells; each handler converts its value, compares
 * it with the stored one where a guard exists, and emits the signal of its property group. The
 * setters don't touch these members: they call a bound callback or update a cell, and the new
 * value returns through the subscription. The public-IP result comes from a separate
 * DetectionState object by signal.
 */
#include "views/dashboard/dashboard_view_model.h"

#include "enum/enum_support.h"
#include "l10n/app_localizations.h"
#include "platform/detached.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "state/global_state.h"
#include "utils/num_ext.h"
#include "views/root/view_services.h"

#include <algorithm>

namespace mv {

namespace {

// The enum must serialise to a JSON string; get<std::string> throws for any other JSON type.
template<class E> QString wireName(E value) {
    return QString::fromStdString(enumToJson(value).template get<std::string>());
}

// Names arrive from QML as free text, so a failed conversion becomes nullopt and callers can
// ignore it instead of letting an exception escape into the event loop.
template<class E> std::optional<E> fromWireName(const QString &name) {
    try {
        return enumFromJson<E>(Json(name.toStdString()));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

DashboardViewModel::DashboardViewModel(const ViewServices &services, DetectionState *detection,
                                       QObject *parent)
    : CellViewModel(parent, &services.cells), m_state(services.state), m_detection(detection) {
    follow(trafficsProvider, [this](const FixedList<Traffic> &samples) {
        // Two zero points come first, so the chart has a baseline even without samples. Speeds 5
        // and 8 give (0, 0), (1, 0), (2, 5), (3, 8).
        QList<QPointF> points{{0, 0}, {1, 0}};
        points.reserve(qsizetype(samples.size()) + 2);
        double i = 2;
        for (const Traffic &t : samples)
            points << QPointF(i++, t.speed().toDouble());
        m_speedPoints = std::move(points);
        // Without samples, the text comes from a default Traffic, as there is no last element to
        // read.
        m_speedText = samples.isEmpty() ? Traffic{}.speedText() : samples[samples.size() - 1].speedText();
        Q_EMIT speedChanged();
    });
    follow(totalTrafficProvider, [this](const Traffic &total) {
        const double up = total.up.toDouble();
        const double down = total.down.toDouble();
        // Equal totals are dropped here so that the bindings on all the total properties are not
        // evaluated again for nothing.
        if (up == m_up && down == m_down) return;
        m_up = up;
        m_down = down;
        Q_EMIT totalsChanged();
    });
    // Selecting one field keeps this handler apart from the TUN ones that follow the same
    // provider. The mode is kept as its wire name, the form in which selectMode receives it.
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
        // Validity is compared as well, so that an unknown address (invalid variant) and an empty
        // address stay distinct for QML.
        if (next == m_localIp && next.isValid() == m_localIp.isValid()) return;
        m_localIp = next;
        Q_EMIT localIpChanged();
    });
    follow(appSettingProvider.select([](const AppSettingProps &a) { return a.dashboardWidgets; }),
           [this](const std::vector<DashboardWidget> &list) {
               QStringList names;
               for (DashboardWidget w : list)
                   names << wireName(w);
               // The order counts in this comparison: moving a card without adding or removing one
               // still emits the signal, and the layout is built again.
               if (names == m_widgets) return;
               m_widgets = std::move(names);
               Q_EMIT widgetsChanged();
           });
    follow(vpnSettingProvider, [this](const VpnProps &vpn) {
        if (vpn.enable == m_vpnEnabled && vpn.systemProxy == m_vpnSystemProxy) return;
        m_vpnEnabled = vpn.enable;
        m_vpnSystemProxy = vpn.systemProxy;
        Q_EMIT settingsChanged();
    });
    // This provider is also followed above for systemProxy. Comparing just these two fields keeps
    // a system-proxy change from emitting settingsChanged.
    follow(networkSettingProvider, [this](const NetworkProps &network) {
        if (network.autoSetSystemDns == m_autoSetSystemDns && network.bypassDomain == m_bypassDomain) return;
        m_autoSetSystemDns = network.autoSetSystemDns;
        m_bypassDomain = network.bypassDomain;
        Q_EMIT settingsChanged();
    });
    follow(patchClashConfigProvider.select([](const ClashConfig &c) { return c.tun.stack; }),
           [this](const TunStack &stack) {
               const QString name = wireName(stack);
               if (name == m_tunStack) return;
               m_tunStack = name;
               Q_EMIT settingsChanged();
           });
    // The signal reports later changes only, so the present value is read once after connecting.
    // Without a detection object, m_detectionLoading stays at its initial true.
    if (m_detection) {
        connect(m_detection, &DetectionState::detectionValueChanged, this,
                &DashboardViewModel::readDetection);
        readDetection();
    }
}

QString DashboardViewModel::flagOf(const QString &countryCode) {
    const QString code = countryCode.toUpper();
    if (code.size() != 2) return code;
    // Regional indicator symbols: 'A' + 127397 is U+1F1E6.
    constexpr char32_t kOffset = 127397;
    // Each letter is shifted by the same offset: "de" becomes 'D' (68) and 'E' (69), which give
    // U+1F1E9 and U+1F1EA.
    const char32_t flag[] = {char32_t(code[0].unicode()) + kOffset, char32_t(code[1].unicode()) + kOffset};
    return QString::fromUcs4(flag, 2);
}

// A name that matches no widget counts as one row, so arrange can still place it.
int DashboardViewModel::rowsOf(const QString &widget) {
    const auto w = fromWireName<DashboardWidget>(widget);
    if (!w) return 1;
    switch (*w) {
    case DashboardWidget::networkSpeed:
    case DashboardWidget::outboundMode:
    case DashboardWidget::trafficUsage:
        return 2;
    default:
        return 1;
    }
}

QVariantList DashboardViewModel::arrange(int columns) const {
    // At least one column is needed, because min_element on an empty list would give no valid
    // index.
    columns = std::clamp(columns, 1, 8);
    std::vector<QStringList> placed(static_cast<size_t>(columns));
    std::vector<int> heights(static_cast<size_t>(columns), 0);
    for (const QString &widget : m_widgets) {
        // min_element returns the first of equal minima, which makes ties go left. Cards of 2, 1,
        // 1 and 2 rows in two columns go left, right, right and left, ending at heights 4 and 2.
        const auto shortest = std::min_element(heights.begin(), heights.end()) - heights.begin();
        placed[size_t(shortest)] << widget;
        heights[size_t(shortest)] += rowsOf(widget);
    }
    QVariantList out;
    // Wrapping each column in its own QVariant keeps the nesting. A column without cards stays as
    // an empty list, so the result has one entry per clamped column.
    for (const QStringList &column : placed)
        out << QVariant(column);
    return out;
}

void DashboardViewModel::readDetection() {
    // The QPointer turns null when the detection object is destroyed; the last values then stay as
    // they are.
    if (!m_detection) return;
    const NetworkDetectionState &value = m_detection->detectionValue();
    const QString address = value.ipInfo ? value.ipInfo->ip : QString();
    const QString country = value.ipInfo ? value.ipInfo->countryCode.toUpper() : QString();
    const QString flag = value.ipInfo ? flagOf(country) : QString();
    // All four values are compared before any is stored, and the signal follows once all are set,
    // so QML does not see a new address beside an old flag.
    if (value.isLoading == m_detectionLoading && address == m_ipAddress && flag == m_ipFlag &&
        country == m_ipCountry)
        return;
    m_detectionLoading = value.isLoading;
    m_ipAddress = address;
    m_ipFlag = flag;
    m_ipCountry = country;
    Q_EMIT detectionChanged();
}

// Amount and unit are both taken from traffic() on the same stored total, so they must be read as
// a pair: the number means nothing with another unit.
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
    const auto chosen = fromWireName<Mode>(name);
    // An unknown name leaves before either write path is reached. The later check against m_mode
    // drops a choice that is already active.
    if (!chosen) return;
    const Mode mode = *chosen;
    if (name == m_mode) return;
    // A bound callback takes the whole job, including any configuration write; its result is not
    // used here. m_mode changes when the followed cell does.
    if (changeMode) {
        changeMode(mode);
        return;
    }
    // The updater gets its own copy of the configuration, changes one field and returns the whole,
    // which leaves the other settings as they were.
    cells().notifier(patchClashConfigProvider)->updateState([mode](ClashConfig config) {
        config.mode = mode;
        return config;
    });
}

void DashboardViewModel::toggleTun(bool enable) {
    if (setTunEnabled) {
        setTunEnabled(enable);
        return;
    }
    cells().notifier(patchClashConfigProvider)->updateState([enable](ClashConfig config) {
        config.tun.enable = enable;
        return config;
    });
}

// Unlike the TUN switch, the unbound path writes to the network settings and not to the clash
// configuration, matching the cell the constructor follows for this flag.
void DashboardViewModel::toggleSystemProxy(bool enable) {
    if (setSystemProxyEnabled) {
        setSystemProxyEnabled(enable);
        return;
    }
    cells().notifier(networkSettingProvider)->updateState([enable](NetworkProps props) {
        props.systemProxy = enable;
        return props;
    });
}

void DashboardViewModel::showDetectionTip() {
    detach(
        m_state.showMessage(appLocalizations().message(QStringLiteral("detectionTip")), std::nullopt, false),
        QStringLiteral("Detection tip dialog failed"));
}

void DashboardViewModel::setVpnEnabled(bool enable) {
    // The change goes through withVpnEnabled rather than a plain assignment, because switching off
    // affects more than this one field.
    cells().notifier(vpnSettingProvider)->updateState([enable](const VpnProps &vpn) {
        return vpn.withVpnEnabled(enable);
    });
}

void DashboardViewModel::setVpnSystemProxy(bool enable) {
    cells().notifier(vpnSettingProvider)->updateState([enable](VpnProps vpn) {
        vpn.systemProxy = enable;
        return vpn;
    });
}

void DashboardViewModel::setAutoSetSystemDns(bool enable) {
    cells().notifier(networkSettingProvider)->updateState([enable](NetworkProps network) {
        network.autoSetSystemDns = enable;
        return network;
    });
}

void DashboardViewModel::chooseTunStack(const QString &name) {
    const auto stack = fromWireName<TunStack>(name);
    // The check must come before the update, as the lambda dereferences its captured optional
    // without testing it again.
    if (!stack) return;
    cells().notifier(patchClashConfigProvider)->updateState([stack](ClashConfig config) {
        config.tun.stack = *stack;
        return config;
    });
}

void DashboardViewModel::setBypassDomain(const QVariant &domains) {
    // Only a list is an answer of the editor; an empty list is one too.
    const auto type = domains.metaType().id();
    // Without this test, toStringList would turn an invalid variant into an empty list and wipe
    // the stored domains, and a plain string into a list of one.
    if (type != QMetaType::QStringList && type != QMetaType::QVariantList) return;
    const QStringList list = domains.toStringList();
    cells().notifier(networkSettingProvider)->updateState([list](NetworkProps network) {
        network.bypassDomain = list;
        return network;
    });
}

} // namespace mv

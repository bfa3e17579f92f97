pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// The dashboard: the cards the configuration lists, in its order, spread over
// as many columns as the width holds (each card goes to the shortest column).
// The quick-switch cards (TUN, system proxy, VPN) switch their feature in one
// tap and open a sheet of its settings when tapped elsewhere.
Rectangle {
    id: root
    objectName: "dashboardPage"
    /// The page's state; the application creates it and binds it to its controller.
    required property DashboardViewModel dashboard

    readonly property real gap: 16 * Ui.apFactor
    readonly property int columns: Math.max(1, Math.min(4, Math.floor((width - gap) / (260 * Ui.apFactor + gap))))
    readonly property real cardWidth: Math.max(0, (width - gap * (columns + 1)) / columns)
    /// The feature whose sheet is open: "tun", "systemProxy" or "vpn".
    property string sheetFeature
    readonly property var sheetRows: ({
        tun: ["tun", "autoSetSystemDns", "tunStack"],
        systemProxy: ["systemProxy", "bypassDomain"],
        vpn: ["vpn", "vpnSystemProxy", "tunStack"]
    })

    function message(key) { return (L10n.revision, L10n.lang.message(key)) }
    function openSheet(feature) {
        root.sheetFeature = feature
        sheet.open()
    }
    color: Ui.surface

    MemoryUsage {
        id: memoryUsage
        active: root.visible && (root.dashboard.widgets, root.dashboard.shows("memoryInfo"))
    }

    Flickable {
        anchors.fill: parent
        contentHeight: grid.height + 2 * root.gap
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}

        Row {
            id: grid
            x: root.gap
            y: root.gap
            spacing: root.gap
            Repeater {
                model: (root.dashboard.widgets, root.dashboard.arrange(root.columns))
                delegate: Column {
                    id: column
                    required property var modelData
                    width: root.cardWidth
                    spacing: root.gap
                    Repeater {
                        model: column.modelData
                        delegate: DashboardCard {
                            required property string modelData
                            widget: modelData
                            dashboard: root.dashboard
                            memory: memoryUsage
                            width: root.cardWidth
                            onSheetRequested: feature => root.openSheet(feature)
                        }
                    }
                }
            }
        }
    }

    AdaptiveSheet {
        id: sheet
        objectName: "dashboardSheet"
        title: root.sheetFeature === "vpn" ? "VPN" : root.sheetFeature.length > 0 ? root.message(root.sheetFeature) : ""
        NetworkSettingRows {
            width: parent ? parent.width : 0
            rows: root.sheetRows[root.sheetFeature] ?? []
            vpnEnabled: root.dashboard.vpnEnabled
            vpnSystemProxy: root.dashboard.vpnSystemProxy
            tunEnabled: root.dashboard.tunEnabled
            systemProxy: root.dashboard.systemProxyEnabled
            autoSetSystemDns: root.dashboard.autoSetSystemDns
            tunStack: root.dashboard.tunStack
            bypassDomain: root.dashboard.bypassDomain
            onVpnToggled: on => root.dashboard.setVpnEnabled(on)
            onVpnSystemProxyToggled: on => root.dashboard.setVpnSystemProxy(on)
            onTunToggled: on => root.dashboard.toggleTun(on)
            onSystemProxyToggled: on => root.dashboard.toggleSystemProxy(on)
            onAutoSetSystemDnsToggled: on => root.dashboard.setAutoSetSystemDns(on)
            onTunStackChosen: stack => root.dashboard.chooseTunStack(stack)
            onBypassDomainEdited: domains => root.dashboard.setBypassDomain(domains)
        }
    }
}

import QtQuick
import Marovane.App

// One card of the dashboard, by the wire name the configuration stores
// ("networkSpeed", "tunButton", …), bound to the dashboard's view-model.
Item {
    id: root
    objectName: "card_" + root.widget
    required property string widget
    required property DashboardViewModel dashboard
    required property MemoryUsage memory
    /// A quick-switch card wants its feature's sheet: "tun", "systemProxy" or "vpn".
    signal sheetRequested(string feature)

    function message(key) { return (L10n.revision, L10n.lang.message(key)) }

    implicitHeight: card.implicitHeight
    height: card.height

    Loader {
        id: card
        width: root.width
        sourceComponent: root.componentOf(root.widget)
    }

    function componentOf(widget) {
        switch (widget) {
        case "networkSpeed": return networkSpeed
        case "outboundModeV2": return outboundModeV2
        case "outboundMode": return outboundMode
        case "trafficUsage": return trafficUsage
        case "networkDetection": return networkDetection
        case "tunButton": return tunButton
        case "vpnButton": return vpnButton
        case "systemProxyButton": return systemProxyButton
        case "intranetIp": return intranetIp
        case "memoryInfo": return memoryInfo
        }
        return null
    }

    // Not "ComponentBehavior: Bound": Qt 6.4's Loader refuses a bound component ("Cannot
    // instantiate bound component outside its creation context"), so the cards read the
    // card's properties through `root`, which lint counts as unqualified.
    // qmllint disable unqualified
    Component {
        id: networkSpeed
        NetworkSpeedCard {
            width: root.width
            points: root.dashboard.speedPoints
            speedText: root.dashboard.speedText
        }
    }
    Component {
        id: trafficUsage
        TrafficUsageCard {
            width: root.width
            upTotal: root.dashboard.upTotal
            downTotal: root.dashboard.downTotal
            upAmount: root.dashboard.upAmount
            upUnit: root.dashboard.upUnit
            downAmount: root.dashboard.downAmount
            downUnit: root.dashboard.downUnit
        }
    }
    Component {
        id: outboundMode
        OutboundModeCard {
            width: root.width
            mode: root.dashboard.mode
            onModeSelected: mode => root.dashboard.selectMode(mode)
        }
    }
    Component {
        id: outboundModeV2
        OutboundModeV2Card {
            width: root.width
            mode: root.dashboard.mode
            onModeSelected: mode => root.dashboard.selectMode(mode)
        }
    }
    Component {
        id: networkDetection
        NetworkDetectionCard {
            width: root.width
            loading: root.dashboard.detectionLoading
            address: root.dashboard.ipAddress
            country: root.dashboard.ipCountry
            flag: root.dashboard.ipFlag
            onTipRequested: root.dashboard.showDetectionTip()
        }
    }
    Component {
        id: intranetIp
        IntranetIpCard {
            width: root.width
            address: root.dashboard.localIp
        }
    }
    Component {
        id: memoryInfo
        MemoryInfoCard {
            width: root.width
            amount: root.memory.amount
            unit: root.memory.unit
            onClicked: root.memory.collectGarbage()
        }
    }
    Component {
        id: tunButton
        QuickSwitchCard {
            objectName: "tunCard"
            width: root.width
            label: root.message("tun")
            iconName: "stackedLineChart"
            checked: root.dashboard.tunEnabled
            onSwitchToggled: on => root.dashboard.toggleTun(on)
            onOptionsRequested: root.sheetRequested("tun")
        }
    }
    Component {
        id: systemProxyButton
        QuickSwitchCard {
            objectName: "systemProxyCard"
            width: root.width
            label: root.message("systemProxy")
            iconName: "shuffle"
            checked: root.dashboard.systemProxyEnabled
            onSwitchToggled: on => root.dashboard.toggleSystemProxy(on)
            onOptionsRequested: root.sheetRequested("systemProxy")
        }
    }
    Component {
        id: vpnButton
        QuickSwitchCard {
            objectName: "vpnCard"
            width: root.width
            label: "VPN"
            iconName: "stackedLineChart"
            checked: root.dashboard.vpnEnabled
            onSwitchToggled: on => root.dashboard.setVpnEnabled(on)
            onOptionsRequested: root.sheetRequested("vpn")
        }
    }
    // qmllint enable unqualified
}

pragma ComponentBehavior: Bound
import QtQuick
import Marovane.App

// The setting rows of the quick-switch sheets, in the order `rows` names
// them ("vpn", "tun", "vpnSystemProxy", "systemProxy", "autoSetSystemDns",
// "tunStack", "bypassDomain"). Values are plain properties; every change is
// reported and the row shows it once the owner passes the new value back.
Column {
    id: root
    objectName: "networkSettingRows"
    property var rows: []
    property bool vpnEnabled: false
    property bool vpnSystemProxy: false
    property bool tunEnabled: false
    property bool systemProxy: false
    property bool autoSetSystemDns: false
    /// "gvisor", "system", "mixed" or "mips".
    property string tunStack: "mixed"
    property var bypassDomain: []

    signal vpnToggled(bool on)
    signal vpnSystemProxyToggled(bool on)
    signal tunToggled(bool on)
    signal systemProxyToggled(bool on)
    signal autoSetSystemDnsToggled(bool on)
    signal tunStackChosen(string stack)
    signal bypassDomainEdited(var domains)

    function message(key) { return (L10n.revision, L10n.lang.message(key)) }

    ListItem {
        objectName: "vpnRow"
        visible: root.rows.indexOf("vpn") >= 0
        width: root.width; kind: "switch"; trailingInset: 8
        title: "VPN"; subtitle: root.message("vpnEnableDesc")
        checked: root.vpnEnabled
        onChanged: v => root.vpnToggled(v)
    }
    ListItem {
        objectName: "tunRow"
        visible: root.rows.indexOf("tun") >= 0
        width: root.width; kind: "switch"; trailingInset: 8
        title: root.message("tun"); subtitle: root.message("tunDesc")
        checked: root.tunEnabled
        onChanged: v => root.tunToggled(v)
    }
    ListItem {
        objectName: "vpnSystemProxyRow"
        visible: root.rows.indexOf("vpnSystemProxy") >= 0
        width: root.width; kind: "switch"; trailingInset: 8
        title: root.message("systemProxy"); subtitle: root.message("systemProxyDesc")
        checked: root.vpnSystemProxy
        onChanged: v => root.vpnSystemProxyToggled(v)
    }
    ListItem {
        objectName: "systemProxyRow"
        visible: root.rows.indexOf("systemProxy") >= 0
        width: root.width; kind: "switch"; trailingInset: 8
        title: root.message("systemProxy"); subtitle: root.message("systemProxyDesc")
        checked: root.systemProxy
        onChanged: v => root.systemProxyToggled(v)
    }
    ListItem {
        objectName: "autoSetSystemDnsRow"
        visible: root.rows.indexOf("autoSetSystemDns") >= 0
        width: root.width; kind: "switch"; trailingInset: 8
        title: root.message("autoSetSystemDns")
        checked: root.autoSetSystemDns
        onChanged: v => root.autoSetSystemDnsToggled(v)
    }
    ListItem {
        objectName: "tunStackRow"
        visible: root.rows.indexOf("tunStack") >= 0
        width: root.width; kind: "options"
        title: root.message("stackMode"); subtitle: root.tunStack
        options: ["gvisor", "system", "mixed", "mips"]
        value: root.tunStack
        // Dismissing the dialog brings undefined: the stack stays.
        onChanged: v => { if (v !== undefined && v !== root.tunStack) root.tunStackChosen(v) }
    }
    ListItem {
        objectName: "bypassDomainRow"
        visible: root.rows.indexOf("bypassDomain") >= 0
        width: root.width; kind: "open"
        title: root.message("bypassDomain"); subtitle: root.message("bypassDomainDesc")
        page: Component {
            ListInputPage {
                title: root.message("bypassDomain")
                items: root.bypassDomain
            }
        }
        onChanged: v => { if (v !== undefined) root.bypassDomainEdited(v) }
    }
}

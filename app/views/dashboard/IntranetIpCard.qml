import QtQuick
import QtQuick.Controls
import Marovane.App

// The local address: a small progress ring while unknown, "No network" for
// an empty answer, else the address.
CommonCard {
    id: root
    objectName: "intranetIpCard"
    /// Undefined while unknown.
    property var address
    infoLabel: (L10n.revision, L10n.lang.message("intranetIP"))
    infoIcon: "devices"
    implicitWidth: 220
    implicitHeight: Ui.widgetHeight(1)

    Item {
        anchors.fill: parent
        anchors.leftMargin: Ui.baseInset
        anchors.rightMargin: Ui.baseInset
        anchors.bottomMargin: Ui.baseInset
        BusyIndicator {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            width: 20 * Ui.apFactor; height: width
            running: root.address === undefined
            visible: running
        }
        TooltipText {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: root.address !== undefined
            text: root.address === undefined ? "" : root.address === "" ? (L10n.revision, L10n.lang.message("noNetwork")) : root.address
            color: Ui.light(Ui.onSurface)
            font.pixelSize: 15 * Ui.textScale
        }
    }
}

import QtQuick
import Marovane.App

// A feature switched in one tap (TUN, system proxy, VPN): the header names
// it, the body reads "Options" with the switch at the right. A tap on the
// card outside the switch asks for the feature's settings (`optionsRequested`).
CommonCard {
    id: root
    objectName: "quickSwitchCard"
    property string label
    property string iconName: "stackedLineChart"
    // `checked` (the switch's state) is the card's own button state.
    signal switchToggled(bool checked)
    signal optionsRequested()
    infoLabel: root.label
    infoIcon: root.iconName
    clickable: true
    implicitWidth: 220
    implicitHeight: Ui.widgetHeight(1)
    onClicked: root.optionsRequested()

    Item {
        anchors.fill: parent
        anchors.leftMargin: Ui.baseInset
        anchors.rightMargin: 8 * Ui.apFactor
        anchors.topMargin: 4 * Ui.apFactor
        anchors.bottomMargin: 8 * Ui.apFactor
        TooltipText {
            anchors.left: parent.left
            anchors.right: toggle.left
            anchors.verticalCenter: parent.verticalCenter
            text: (L10n.revision, L10n.lang.message("options"))
            color: Ui.light(Ui.onSurface)
            font.pixelSize: 12 * Ui.textScale
            font.weight: Font.Medium
        }
        CommonSwitch {
            id: toggle
            objectName: "quickSwitch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            checked: root.checked
            onToggled: {
                root.switchToggled(toggle.checked)
                // The owner decides: show its value again.
                toggle.checked = Qt.binding(() => root.checked)
            }
        }
    }
}

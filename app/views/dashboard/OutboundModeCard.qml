import QtQuick
import Marovane.App

// The outbound mode as a segmented control over rule, global and direct,
// with a strip in the mode's colour along the bottom.
CommonCard {
    id: root
    objectName: "outboundModeCard"
    /// "rule", "global" or "direct".
    property string mode: "rule"
    signal modeSelected(string mode)
    readonly property color modeColor: mode === "global" ? Qt.darker(Ui.primaryContainer, Ui.dark ? 0.8 : 1.3)
                                     : mode === "direct" ? Ui.alpha(Ui.error, 60)
                                     : Ui.secondaryContainer
    implicitWidth: 300
    implicitHeight: Ui.widgetHeight(1)

    Item {
        anchors.fill: parent
        CommonTabBar {
            anchors.fill: parent
            anchors.margins: 12 * Ui.apFactor
            anchors.bottomMargin: 12 * Ui.apFactor + 8 * Ui.apFactor
            values: ["rule", "global", "direct"]
            labels: (L10n.revision, [L10n.lang.modeLabel("rule"), L10n.lang.modeLabel("global"), L10n.lang.modeLabel("direct")])
            currentValue: root.mode
            thumbColor: root.modeColor
            selectedLabelColor: root.mode === "global" ? Ui.onPrimaryContainer : Ui.onSecondaryContainer
            fontSize: 14 * Ui.textScale
            onActivated: value => root.modeSelected(value)
        }
        // The strip follows the card's rounded bottom corners.
        Item {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 8 * Ui.apFactor
            clip: true
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 2 * root.radius
                radius: root.radius
                color: Ui.alpha(root.modeColor, 128)
            }
        }
    }
}

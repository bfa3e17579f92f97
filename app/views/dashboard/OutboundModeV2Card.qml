import QtQuick
import Marovane.App

// The outbound mode as a segmented control over rule, global and direct,
// with a strip in the mode's colour along the bottom (one grid row).
CommonCard {
    id: root
    objectName: "outboundModeV2Card"
    /// "rule", "global" or "direct".
    property string mode: "rule"
    signal modeSelected(string mode)
    readonly property color modeColor: mode === "global" ? Ui.darken3PrimaryContainer
                                     : mode === "direct" ? Ui.tertiaryContainer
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
            selectedLabelColor: root.mode === "global" ? Ui.onPrimaryContainer
                              : root.mode === "direct" ? Ui.onTertiaryContainer : Ui.onSecondaryContainer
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

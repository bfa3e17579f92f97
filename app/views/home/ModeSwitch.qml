pragma ComponentBehavior: Bound
import QtQuick
import Marovane.App

// The mode switch: rule mode and global mode side by side on a pale track,
// the chosen one on a raised thumb. A choice is ignored while a switch runs.
Rectangle {
    id: root
    objectName: "modeSwitch"

    /// Global mode is on (else rule mode).
    required property bool globalMode
    /// A switch is under way.
    required property bool switching
    /// A mode was chosen: "rule" or "global".
    signal chosen(string mode)

    implicitHeight: Math.max(46, Ui.ap(46))
    radius: height / 2
    color: Ui.homeTrack

    Row {
        anchors.fill: parent
        anchors.margins: 4
        Repeater {
            model: [
                { label: "代理模式", icon: "route", mode: "rule" },
                { label: "全局模式", icon: "globe", mode: "global" }
            ]
            delegate: Rectangle {
                id: modeItem
                required property var modelData
                readonly property bool selected: root.globalMode === (modelData.mode === "global")
                objectName: "mode_" + modelData.mode
                width: (root.width - 8) / 2
                height: root.height - 8
                radius: height / 2
                color: selected ? Ui.homeTrackThumb : "transparent"
                border.width: activeFocus ? 2 : 0
                border.color: Ui.homeSelected
                activeFocusOnTab: true
                Accessible.role: Accessible.RadioButton
                Accessible.name: modeText.text
                Accessible.checked: selected
                Behavior on color { ColorAnimation { duration: 180 } }
                Keys.onReturnPressed: modeItem.choose()
                Keys.onSpacePressed: modeItem.choose()
                function choose() { if (!root.switching) root.chosen(modeItem.modelData.mode) }
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: modeItem.modelData.icon
                        size: 18
                        color: modeItem.selected ? Ui.homeSelected : Ui.homeMuted
                    }
                    Text {
                        id: modeText
                        anchors.verticalCenter: parent.verticalCenter
                        // A long name shrinks to its half of the switch.
                        width: Math.min(implicitWidth, modeItem.width - 18 - 6 - 24)
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 8
                        text: L10n.lang.tr(modeItem.modelData.label)
                        textFormat: Text.PlainText
                        color: modeItem.selected ? Ui.homeSelected : Ui.homeMuted
                        font.pixelSize: 14 * Ui.textScale
                        font.weight: modeItem.selected ? Font.Bold : Font.Normal
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: modeItem.choose()
                }
            }
        }
    }
}

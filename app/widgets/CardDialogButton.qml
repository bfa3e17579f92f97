import QtQuick
import Marovane.App

// The full-width button of a CardDialog: filled in the brand blue, or pale
// for the second choice. Enter, Return and Space press it.
Rectangle {
    id: root
    objectName: "cardDialogButton"

    property string text
    property bool filled: true
    signal clicked()

    implicitHeight: Math.max(46, label.implicitHeight + 16)
    radius: 13
    color: root.filled ? (buttonArea.pressed ? Qt.darker(Ui.brandBlue, 1.15) : Ui.brandBlue) : Ui.homeTrack
    activeFocusOnTab: true
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
    border.width: root.activeFocus ? 2 : 0
    border.color: root.filled ? Ui.homeButtonFocus : Ui.brandBlue
    Accessible.role: Accessible.Button
    Accessible.name: root.text

    Text {
        id: label
        anchors.centerIn: parent
        width: parent.width - 24
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.text
        textFormat: Text.PlainText
        color: root.filled ? Ui.homeOnAccent : Ui.homeInk
        font.pixelSize: 16 * Ui.textScale
        font.weight: Font.DemiBold
    }
    MouseArea {
        id: buttonArea
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}

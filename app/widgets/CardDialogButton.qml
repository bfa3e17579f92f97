import QtQuick
import Marovane.App

// The full-width button of a CardDialog: filled in the brand blue (in red
// for a `danger` choice such as signing out), or pale for the second choice.
// Enter, Return and Space press it; the kit's ring shows the keyboard focus.
Rectangle {
    id: root
    objectName: "cardDialogButton"

    property string text
    property bool filled: true
    /// A choice that ends or removes something: filled in red.
    property bool danger: false
    signal clicked()

    implicitHeight: Math.max(46, label.implicitHeight + 16)
    radius: 13
    readonly property color fill: root.danger ? Ui.accountDanger : Ui.brandBlue
    color: root.filled ? (buttonArea.pressed ? Qt.darker(root.fill, 1.15) : root.fill) : Ui.homeTrack
    activeFocusOnTab: true
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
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
    FocusRing { control: root; controlRadius: root.radius; keyboardFocus: root.activeFocus }
}

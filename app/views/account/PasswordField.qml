import QtQuick
import QtQuick.Controls
import Marovane.App

// A password input of the change-password form: the label as its hint, the
// text hidden until the eye button shows it, and the field's message under it.
Column {
    id: root
    property alias text: input.text
    property string hint
    property string errorText
    property bool hidden: true
    readonly property alias input: input
    signal accepted()
    spacing: 4

    Rectangle {
        width: root.width
        height: 52
        radius: 12
        color: Ui.accountCard
        border.width: root.errorText.length > 0 ? 1 : input.activeFocus ? 2 : 0
        border.color: root.errorText.length > 0 ? Ui.accountDanger : Ui.accountBrand

        TextField {
            id: input
            objectName: "passwordInput"
            anchors.left: parent.left
            anchors.right: eye.left
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 16
            rightPadding: 4
            placeholderText: root.hint
            placeholderTextColor: Ui.accountMuted
            color: Ui.accountInk
            font.pixelSize: 15 * Ui.textScale
            echoMode: root.hidden ? TextInput.Password : TextInput.Normal
            passwordCharacter: "\u2022"
            activeFocusOnTab: true
            selectByMouse: true
            onAccepted: root.accepted()
            background: Item {}
        }
        ToolButton {
            id: eye
            objectName: "passwordEye"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            focusPolicy: Qt.NoFocus
            Accessible.name: root.hidden ? "show" : "hide"
            onClicked: root.hidden = !root.hidden
            contentItem: Text {
                text: root.hidden ? "\u25CC" : "\u25C9"
                color: Ui.accountMuted
                font.pixelSize: 18
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Item {}
        }
    }
    Text {
        objectName: "passwordError"
        x: 12
        width: root.width - 24
        visible: root.errorText.length > 0
        text: root.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Ui.accountDanger
        font.pixelSize: 12 * Ui.textScale
    }
}

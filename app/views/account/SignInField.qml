import QtQuick
import QtQuick.Controls
import Marovane.App

// One line of the sign-in form: an outlined box with round ends, a glyph in
// front and, for the password, an eye button that shows or hides the text.
Rectangle {
    id: root
    property string hint
    property string glyph
    property bool secret: false
    property bool showEye: false
    property alias text: field.text
    readonly property alias input: field
    signal edited(string value)
    signal submitted()
    signal eyeClicked()

    implicitHeight: 50
    radius: height / 2
    color: Ui.dark ? Ui.surfaceContainerHigh : "#F5F7FA"
    border.width: field.activeFocus ? 2 : 1
    border.color: field.activeFocus ? "#0052D9" : (Ui.dark ? Ui.outlineVariant : "#E3E8F0")

    function forceActiveFocus() { field.forceActiveFocus() }

    Text {
        id: glyphText
        x: 18
        anchors.verticalCenter: parent.verticalCenter
        text: root.glyph
        color: "#838FA6"
        font.pixelSize: 18
    }
    TextField {
        id: field
        anchors.left: glyphText.right
        anchors.leftMargin: 10
        anchors.right: eye.visible ? eye.left : parent.right
        anchors.rightMargin: eye.visible ? 4 : 18
        anchors.verticalCenter: parent.verticalCenter
        placeholderText: root.hint
        placeholderTextColor: Ui.dark ? "#7d8597" : "#9AA3B2"
        color: Ui.dark ? Ui.onSurface : "#1a1a1a"
        echoMode: root.secret ? TextInput.Password : TextInput.Normal
        passwordCharacter: "\u2022"
        font.pixelSize: 15 * Ui.textScale
        activeFocusOnTab: true
        selectByMouse: true
        background: null
        onTextEdited: root.edited(field.text)
        onAccepted: root.submitted()
    }
    AbstractButton {
        id: eye
        objectName: "signInEye"
        visible: root.showEye
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        activeFocusOnTab: true
        onClicked: root.eyeClicked()
        Keys.onReturnPressed: root.eyeClicked()
        contentItem: Item {
            // An eye; crossed out while the text is hidden.
            Rectangle {
                anchors.centerIn: parent
                width: 20
                height: 12
                radius: 6
                color: "transparent"
                border.width: 2
                border.color: "#838FA6"
                Rectangle { anchors.centerIn: parent; width: 6; height: 6; radius: 3; color: "#838FA6" }
            }
            Rectangle {
                visible: root.secret
                anchors.centerIn: parent
                width: 24
                height: 2
                rotation: -40
                color: "#838FA6"
            }
        }
        background: Rectangle {
            radius: 18
            color: eye.hovered ? Qt.rgba(0.5, 0.55, 0.65, 0.15) : "transparent"
        }
        FocusRing { control: eye; controlRadius: 18 }
    }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// The account pages' form field: a white rounded box with a soft shadow, no
// border at rest, a 2 px blue border while focused and a 1 px red border with
// the message below while `validate` reports an error. `validate` is a
// function(text) → message or ""; it runs on validate() and, once that has
// run, on every edit.
Column {
    id: root
    objectName: "appTextField"
    property alias text: field.text
    property string hint
    property string prefixIcon
    property var validate: null
    property int maximumLength: -1
    property int maximumLines: 1
    property string errorText
    property bool validated: false
    signal edited(string text)
    signal accepted()
    spacing: 4

    function check() {
        root.validated = true
        const validator = root.validate
        root.errorText = validator ? (validator(field.text) || "") : ""
        return root.errorText.length === 0
    }

    AppCard {
        width: root.width
        padding: 0
        implicitHeight: field.implicitHeight
        TextField {
            id: field
            objectName: "appTextFieldInput"
            width: root.width
            leftPadding: root.prefixIcon.length > 0 ? 48 : 16
            rightPadding: 16
            topPadding: 16
            bottomPadding: 16
            placeholderText: root.hint
            placeholderTextColor: "#BDBDBD"
            color: Ui.dark ? Ui.onSurface : "#1a1a1a"
            font.pixelSize: 14 * Ui.textScale
            maximumLength: root.maximumLength > 0 ? root.maximumLength : 32767
            activeFocusOnTab: true
            onTextEdited: {
                if (root.validated) root.check()
                root.edited(field.text)
            }
            onAccepted: root.accepted()
            background: Rectangle {
                radius: 12
                color: "transparent"
                border.width: root.errorText.length > 0 ? 1 : field.activeFocus ? 2 : 0
                border.color: root.errorText.length > 0 ? "#FF4D4F" : "#0052D9"
            }
            FocusRing { control: field; controlRadius: 12 }
            Icon {
                visible: root.prefixIcon.length > 0
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                name: root.prefixIcon
                size: 20
                color: "#838FA6"
            }
        }
    }
    Row {
        width: root.width
        Text {
            objectName: "appTextFieldError"
            width: parent.width - counter.width
            leftPadding: 12
            visible: root.errorText.length > 0
            text: root.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#FF4D4F"
            font.pixelSize: 12 * Ui.textScale
        }
        Text {
            id: counter
            visible: root.maximumLength > 0
            text: field.length + "/" + root.maximumLength
            textFormat: Text.PlainText
            color: Ui.onSurfaceVariant
            font.pixelSize: 12 * Ui.textScale
        }
    }
}

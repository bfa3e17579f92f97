import QtQuick
import Marovane.App

// Coloured snack bars of the account pages, 2 s each, one at a time at the
// bottom of the host: showError (red), showSuccess (green), showWarning (orange).
Item {
    id: root
    objectName: "toastHost"
    readonly property string currentText: bar.visible ? message.text : ""
    property int duration: 2000

    function show(text, color) {
        message.text = text
        bar.color = color
        bar.visible = true
        hide.restart()
    }
    function showError(text) { root.show(text, "#D32F2F") }
    function showSuccess(text) { root.show(text, "#388E3C") }
    function showWarning(text) { root.show(text, "#F57C00") }

    Timer {
        id: hide
        interval: root.duration
        onTriggered: bar.visible = false
    }
    Rectangle {
        id: bar
        objectName: "toastBar"
        visible: false
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, Math.max(message.implicitWidth + 32, 240))
        height: message.height + 28
        radius: 4
        Text {
            id: message
            objectName: "toastText"
            anchors.centerIn: parent
            width: parent.width - 32
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "white"
            font.pixelSize: 14 * Ui.textScale
        }
    }
}

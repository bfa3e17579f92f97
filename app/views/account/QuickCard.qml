import QtQuick
import QtQuick.Controls
import Marovane.App

// One of the two quick cards of the account tab (invitation, points).
Rectangle {
    id: root
    property string glyph
    property string title
    property string caption
    implicitHeight: 76
    radius: 16
    color: Ui.dark ? Ui.surfaceContainer : "white"
    Row {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 28
        spacing: 12
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 20
            color: Ui.dark ? Ui.surfaceContainerHigh : "#EEF3FF"
            Text { anchors.centerIn: parent; text: root.glyph; font.pixelSize: 18; color: "#0052D9" }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 52
            spacing: 2
            Text {
                width: parent.width
                text: root.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Ui.dark ? Ui.onSurface : "#1a1a1a"
                font.pixelSize: 15 * Ui.textScale
                font.bold: true
            }
            Text {
                width: parent.width
                text: root.caption
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Ui.dark ? Ui.onSurfaceVariant : "#6b7280"
                font.pixelSize: 13 * Ui.textScale
            }
        }
    }
}

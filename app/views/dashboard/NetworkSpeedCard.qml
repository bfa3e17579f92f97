import QtQuick
import Marovane.App

// The speed history as a line chart with the latest speed at the top right.
// A new sample repaints the chart and the speed line only.
CommonCard {
    id: root
    objectName: "networkSpeedCard"
    property var points: []
    property string speedText
    infoLabel: (L10n.revision, L10n.lang.message("networkSpeed"))
    infoIcon: "speed"
    implicitWidth: 300
    implicitHeight: Ui.widgetHeight(2)

    Item {
        anchors.fill: parent
        LineChart {
            objectName: "speedChart"
            anchors.fill: parent
            anchors.topMargin: 16 * Ui.apFactor
            // Inside the card's border and rounded with it.
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            anchors.bottomMargin: 1
            bottomRadius: root.radius - 1
            points: root.points
            color: Ui.primary
            duration: 0
        }
        Text {
            anchors.right: parent.right
            anchors.rightMargin: 16 * Ui.apFactor
            y: -20 * Ui.apFactor + 16 * Ui.apFactor
            text: root.speedText
            textFormat: Text.PlainText
            font.pixelSize: 12 * Ui.textScale
            color: Ui.light(Ui.onSurfaceVariant)
        }
    }
}

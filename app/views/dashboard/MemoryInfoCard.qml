import QtQuick
import Marovane.App

// The memory held by the program and its core; a tap asks the core to free memory.
CommonCard {
    id: root
    objectName: "memoryInfoCard"
    property string amount: "0"
    property string unit: "B"
    infoLabel: (L10n.revision, L10n.lang.message("memoryInfo"))
    infoIcon: "memory"
    clickable: true
    implicitWidth: 220
    implicitHeight: Ui.widgetHeight(1)

    Item {
        anchors.fill: parent
        anchors.leftMargin: Ui.baseInset
        anchors.rightMargin: Ui.baseInset
        anchors.bottomMargin: Ui.baseInset
        Row {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            spacing: 8
            Text {
                text: root.amount
                textFormat: Text.PlainText
                font.pixelSize: 15 * Ui.textScale
                color: Ui.light(Ui.onSurface)
            }
            Text {
                text: root.unit
                textFormat: Text.PlainText
                font.pixelSize: 15 * Ui.textScale
                color: Ui.light(Ui.onSurface)
            }
        }
    }
}

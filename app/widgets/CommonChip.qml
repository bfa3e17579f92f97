import QtQuick
import QtQuick.Controls
import Marovane.App

// A chip with a label and a delete button.
Rectangle {
    id: root
    objectName: "commonChip"
    property string label
    signal deleted()

    implicitWidth: row.implicitWidth + 16
    implicitHeight: 32 * Ui.apFactor
    radius: 8
    color: "transparent"
    border.color: Ui.outlineVariant

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 12
        spacing: 4
        Text {
            objectName: "chipLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            textFormat: Text.PlainText
            color: Ui.onSurfaceVariant
            font.pixelSize: 14 * Ui.textScale
        }
        AbstractButton {
            id: deleteButton
            objectName: "chipDelete"
            anchors.verticalCenter: parent.verticalCenter
            width: 18 * Ui.apFactor
            height: width
            activeFocusOnTab: true
            Accessible.name: "delete " + root.label
            onClicked: root.deleted()
            Keys.onReturnPressed: root.deleted()
            contentItem: Icon {
                name: "cancel"
                size: 18 * Ui.apFactor
                color: Ui.onSurfaceVariant
            }
            background: Item {}
            FocusRing { control: deleteButton; controlRadius: deleteButton.width / 2 }
        }
    }
}

import QtQuick
import Marovane.App

// The header of a settings section: a semi-bold label and, at the right end,
// optional actions followed by a gap of 8.
Item {
    id: root
    property string title
    property bool first: false
    property alias actions: actionRow.data
    implicitWidth: label.implicitWidth + 24
    implicitHeight: (Ui.revision, Ui.listHeaderTop(root.first)) + label.implicitHeight + 8 * Ui.apFactor

    Text {
        id: label
        objectName: "listHeaderTitle"
        x: 16 * Ui.apFactor
        y: (Ui.revision, Ui.listHeaderTop(root.first))
        width: actionRow.x - x - 8
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 14 * Ui.textScale
        font.weight: Font.DemiBold
        color: Ui.light(Ui.onSurfaceVariant)
    }
    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.rightMargin: 8 * Ui.apFactor
        anchors.verticalCenter: label.verticalCenter
        spacing: 4
    }
}

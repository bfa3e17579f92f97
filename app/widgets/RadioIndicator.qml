import QtQuick
import Marovane.App

// A radio mark: an outlined circle, filled in the middle when checked.
Rectangle {
    id: root
    property bool checked: false
    implicitWidth: 20 * Ui.apFactor
    implicitHeight: implicitWidth
    radius: width / 2
    color: "transparent"
    border.width: 2
    border.color: root.checked ? Ui.primary : Ui.onSurfaceVariant
    Rectangle {
        anchors.centerIn: parent
        width: parent.width / 2
        height: width
        radius: width / 2
        color: Ui.primary
        visible: root.checked
    }
}

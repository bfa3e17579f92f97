import QtQuick
import Marovane.App

// A radio mark: an outlined circle, filled in the middle when checked.
Rectangle {
    id: root
    property bool checked: false
    /// The mark's colour when checked, and the empty ring's.
    property color accent: Ui.primary
    property color ring: Ui.onSurfaceVariant
    implicitWidth: 20 * Ui.apFactor
    implicitHeight: implicitWidth
    radius: width / 2
    color: "transparent"
    border.width: 2
    border.color: root.checked ? root.accent : root.ring
    Rectangle {
        anchors.centerIn: parent
        width: parent.width / 2
        height: width
        radius: width / 2
        color: root.accent
        visible: root.checked
    }
}

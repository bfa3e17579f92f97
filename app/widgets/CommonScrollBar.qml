import QtQuick
import QtQuick.Controls
import Marovane.App

// The app's scroll bar: 6 thick, rounded, draggable, shown while scrolling or hovered.
ScrollBar {
    id: root
    policy: ScrollBar.AsNeeded
    minimumSize: 0.08
    padding: 2
    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: root.pressed ? Ui.onSurfaceVariant : Ui.alpha(Ui.onSurfaceVariant, 140)
        opacity: root.active || root.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
    background: Item {}
}

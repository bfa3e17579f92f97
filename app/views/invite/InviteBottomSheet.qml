import QtQuick
import QtQuick.Controls
import Marovane.App

// Parts of the controls below carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id

// A modal sheet that rises from the bottom of the window over a dimmed
// background, on its own panel with rounded top corners. Escape or a tap
// outside closes it.
Popup {
    id: root
    /// Height the panel would like; it never grows past the window.
    property real preferredHeight: 480
    property real preferredWidth: 560
    default property alias body: holder.data
    readonly property real windowWidth: Overlay.overlay ? Overlay.overlay.width : 360
    readonly property real windowHeight: Overlay.overlay ? Overlay.overlay.height : 640

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    width: Math.min(root.preferredWidth, root.windowWidth)
    height: Math.min(root.preferredHeight, root.windowHeight - 24)
    x: Math.round((root.windowWidth - width) / 2)
    y: root.windowHeight - height

    Overlay.modal: Rectangle { color: Ui.scrim }

    enter: Transition {
        NumberAnimation { property: "y"; from: root.windowHeight; to: root.windowHeight - root.height; duration: 220; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "y"; from: root.windowHeight - root.height; to: root.windowHeight; duration: 160; easing.type: Easing.InCubic }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -20
            radius: 20
            color: Ui.accountCard
        }
    }
    contentItem: FocusScope {
        id: holder
        focus: true
    }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// A dialog frame without a title bar: a rounded card, at most 360 wide,
// centred over the dimmed window. The content decides its own layout and
// how the card closes (by default only through the content's buttons).
Popup {
    id: root
    objectName: "cardDialog"

    readonly property real windowWidth: Overlay.overlay ? Overlay.overlay.width : 360
    readonly property real windowHeight: Overlay.overlay ? Overlay.overlay.height : 640

    parent: Overlay.overlay
    modal: true
    focus: true
    width: Math.min(360, root.windowWidth - 32)
    // Centred on whole pixels; its height is its implicit height (a
    // binding on the height itself would loop through the positioning).
    x: Math.round((root.windowWidth - root.width) / 2)
    y: Math.round((root.windowHeight - root.implicitHeight) / 2)
    closePolicy: Popup.NoAutoClose
    topPadding: 22
    leftPadding: 22
    rightPadding: 22
    bottomPadding: 18
    Overlay.modal: Rectangle { color: Ui.homeDim }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        NumberAnimation { property: "scale"; from: 0.9; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 75 } }
    background: Rectangle {
        radius: 20
        color: Ui.homeRaised
        border.color: Ui.homeDialogBorder
    }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// Parts of the control below carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id
// A modal sheet over a dimming scrim: it slides in from the right edge (at
// most 360 wide, full height) or, with `fromBottom`, rises from the bottom
// edge (at most 9/16 of the height). In 300 ms, out in 200 ms. A tap on the
// scrim or Escape closes it with nothing; closeWith(value) with a value.
// Dragging does not move it.
Popup {
    id: root
    objectName: "sideSheet"
    property bool fromBottom: false
    property real maxWidth: Ui.sideSheetWidth
    /// The value the sheet closes with (undefined when dismissed).
    property var result
    default property alias content: sheetBody.data
    readonly property real windowWidth: Overlay.overlay ? Overlay.overlay.width : 800
    readonly property real windowHeight: Overlay.overlay ? Overlay.overlay.height : 600
    property real progress: 0
    /// Height a bottom sheet wants for its content.
    property real wantedHeight: sheetBody.childrenRect.height

    signal finished(var value)

    function closeWith(value) {
        root.result = value
        root.close()
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: root.fromBottom ? root.windowWidth : Math.min(root.maxWidth, root.windowWidth)
    height: root.fromBottom ? Math.min(Math.max(root.wantedHeight, 120), root.windowHeight * 9 / 16)
                            : root.windowHeight
    x: root.fromBottom ? 0 : root.windowWidth - root.width * root.progress
    y: root.fromBottom ? root.windowHeight - root.height * root.progress : 0
    onAboutToShow: root.result = undefined
    onClosed: root.finished(root.result)

    // qmllint disable unqualified
    Overlay.modal: Rectangle {
        objectName: "sheetScrim"
        color: Ui.alpha(Ui.scrim, Math.round(138 * root.progress))
    }
    // qmllint enable unqualified

    enter: Transition {
        NumberAnimation {
            property: "progress"; from: 0; to: 1; duration: 300
            easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0, 1, 1, 1]
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "progress"; from: 1; to: 0; duration: 200
            easing.type: Easing.BezierSpline; easing.bezierCurve: [0.25, 0.1, 0.25, 1, 1, 1]
        }
    }

    background: Rectangle {
        color: Ui.surface
        radius: root.fromBottom ? 28 : 0
        Rectangle {
            visible: root.fromBottom
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }
    contentItem: FocusScope {
        id: sheetBody
        focus: true
    }
}

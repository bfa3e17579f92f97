pragma ComponentBehavior: Bound
import QtQuick
import Marovane.App

// The account pages' white card: radius 16, a soft shadow, `padding` (16
// unless set) around its content. A `tappable` card reports taps.
Item {
    id: root
    objectName: "appCard"
    property real padding: 16
    property real margin: 0
    property bool tappable: false
    default property alias content: inner.data
    signal tapped()
    implicitWidth: inner.childrenRect.width + 2 * (root.padding + root.margin)
    implicitHeight: inner.childrenRect.height + 2 * (root.padding + root.margin)

    // Shadow: black at 5 %, 2 down, blurred 10.
    Repeater {
        model: 5
        delegate: Rectangle {
            required property int index
            x: root.margin - index
            y: root.margin + 2 - index
            width: root.width - 2 * root.margin + 2 * index
            height: root.height - 2 * root.margin + 2 * index
            radius: 16 + index
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(0, 0, 0, 0.05 / (index + 1))
        }
    }
    Rectangle {
        objectName: "appCardSurface"
        x: root.margin
        y: root.margin
        width: root.width - 2 * root.margin
        height: root.height - 2 * root.margin
        radius: 16
        color: Ui.dark ? Ui.surfaceContainerHigh : "white"
    }
    Item {
        id: inner
        objectName: "appCardContent"
        x: root.margin + root.padding
        y: root.margin + root.padding
        width: root.width - 2 * (root.margin + root.padding)
        height: root.height - 2 * (root.margin + root.padding)
    }
    TapHandler {
        enabled: root.tappable
        onTapped: root.tapped()
    }
}

import QtQuick
import QtQuick.Shapes
import Marovane.App

// A small indeterminate progress ring: a three-quarter arc turning once a
// second while it is visible. It fills the box it is given.
Item {
    id: root
    objectName: "progressRing"
    property color color: Ui.primary
    property real lineWidth: Math.max(1.5, root.width / 9)
    implicitWidth: 16
    implicitHeight: 16

    Shape {
        id: arc
        anchors.fill: parent
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4
        ShapePath {
            strokeColor: root.color
            strokeWidth: root.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: arc.width / 2
                centerY: arc.height / 2
                radiusX: (arc.width - root.lineWidth) / 2
                radiusY: (arc.height - root.lineWidth) / 2
                startAngle: -90
                sweepAngle: 270
            }
        }
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite
            running: root.visible
        }
    }
}

import QtQuick
import Marovane.App

// The star spinner: one turn every 3 s while its point count breathes
// between 3 and 9 and back every second. It fills the box it is given.
Item {
    id: root
    objectName: "circleLoading"
    implicitWidth: 32
    implicitHeight: 32
    property real points

    StarShape {
        id: star
        anchors.fill: parent
        points: root.points
        innerRatio: 0.8
        squash: 0.5
        pointRounding: 0.5
        valleyRounding: 0.1
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 3000; loops: Animation.Infinite
            running: root.visible
        }
    }

    SequentialAnimation on points {
        running: root.visible
        loops: Animation.Infinite
        NumberAnimation { from: 3; to: 9; duration: 1000; easing.type: Easing.InOutCubic }
        NumberAnimation { from: 9; to: 3; duration: 1000; easing.type: Easing.InOutCubic }
    }
}

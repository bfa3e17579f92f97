import QtQuick
import QtQuick.Shapes
import Marovane.App

// A filled rounded star fitted to its box; `points` may be fractional.
Shape {
    id: root
    property real points: 5
    property real innerRatio: 0.8
    property real squash: 0
    property real pointRounding: 0.5
    property real valleyRounding: 0.1
    property color color: Ui.primary

    antialiasing: true
    ShapePath {
        strokeWidth: -1
        fillColor: root.color
        PathSvg {
            path: Ui.starPath(root.points, root.width, root.height, root.innerRatio, root.squash,
                              root.pointRounding, root.valleyRounding)
        }
    }
}

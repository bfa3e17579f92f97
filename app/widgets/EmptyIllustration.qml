import QtQuick
import Marovane.App

// The two empty-state drawings: a themed star backdrop with a picture on top.
Item {
    id: root
    /// "proxy" (12 points) or "data" (3 points).
    property string kind: "data"
    readonly property bool proxy: kind === "proxy"
    /// The star behind the drawing.
    property color backdrop: Ui.secondaryContainer
    /// The drawing's own colours (its lines and marks, its fills, its faint
    /// strokes) for a page with a palette of its own; unset: the theme's.
    property color ink: "transparent"
    property color paper: Ui.surface
    property color line: Ui.outlineVariant
    readonly property string drawing: root.proxy ? ":/assets/images/empty/proxy.svg" : ":/assets/images/empty/data.svg"
    implicitWidth: 160 * Ui.apFactor
    implicitHeight: 160 * Ui.apFactor

    StarShape {
        anchors.fill: parent
        color: root.backdrop
        points: root.proxy ? 12 : 3
        pointRounding: root.proxy ? 0.5 : 0.3
        valleyRounding: root.proxy ? 0.4 : 0.5
        squash: root.proxy ? 0.6 : 0.2
        innerRatio: root.proxy ? 0.8 : 1.0
    }
    Image {
        objectName: "illustrationDrawing"
        anchors.centerIn: parent
        width: parent.width * 0.6
        height: parent.height * 0.6
        sourceSize.width: width
        sourceSize.height: height
        source: root.ink.a > 0 ? Ui.tintedSvgUrl(root.drawing, root.ink, root.paper, root.line)
                               : (Ui.revision, Ui.recoloredSvgUrl(root.drawing))
        fillMode: Image.PreserveAspectFit
        smooth: true
        Icon {
            anchors.centerIn: parent
            visible: parent.status === Image.Error
            name: "error"
            color: Ui.error
        }
    }
}

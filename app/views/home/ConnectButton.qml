import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Marovane.App

// The connect button: a disc in the state's colour (a turning ring while the
// connection starts or stops) with the power icon, the state's label and,
// while connected, the running time. A tap, Return, Enter or Space taps the
// flow. It is a Control, so that it knows whether the keyboard gave it the
// focus (a click's or a closed dialog's focus shows no ring).
Control {
    id: root
    objectName: "connectButton"

    required property ConnectFlow flow

    readonly property real disc: width * 2 / 3
    readonly property color stateColor: root.flow.stateColor
    readonly property bool lit: root.flow.running || root.flow.status !== ConnectFlow.Idle

    padding: 0
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: stateLabel.text
    Keys.onReturnPressed: root.flow.tap()
    Keys.onEnterPressed: root.flow.tap()
    Keys.onSpacePressed: root.flow.tap()

    Icon {
        anchors.centerIn: parent
        name: "globe"
        size: parent.width * 0.9
        color: Ui.homeGlobeWatermark
    }
    Rectangle {
        // the glow
        anchors.centerIn: parent
        width: root.disc + 28
        height: width
        radius: width / 2
        antialiasing: true
        visible: root.lit
        color: root.flow.status === ConnectFlow.Disconnecting ? Ui.homeWarning : Ui.brandBlue
        opacity: 0.2
    }
    Rectangle {
        // the disc: filled unless the ring turns
        id: disc
        anchors.centerIn: parent
        width: root.disc
        height: width
        radius: width / 2
        color: "transparent"
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            antialiasing: true
            color: root.stateColor
            opacity: ring.wanted ? 0 : 1
            Behavior on color { ColorAnimation { duration: 200 } }
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        }
        FocusRing {
            control: disc
            controlRadius: disc.radius
            keyboardFocus: root.visualFocus
        }
    }
    // The progress ring: a vector annulus filled with a sweep of the state's
    // colour (full, fading to a tenth and back), drawn multisampled and turned
    // on the render thread once every 2 s. It fades in and out instead of
    // popping, and keeps turning from where it is while it fades.
    Shape {
        id: ring
        objectName: "connectRing"
        anchors.centerIn: parent
        width: root.disc
        height: width
        readonly property real lineWidth: Math.max(4, width * 0.04)
        readonly property color tint: root.stateColor
        readonly property bool wanted: root.flow.ringVisible
        opacity: ring.wanted ? 1 : 0
        visible: ring.opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4
        layer.smooth: true
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillRule: ShapePath.OddEvenFill
            fillGradient: ConicalGradient {
                centerX: ring.width / 2
                centerY: ring.height / 2
                angle: 0
                GradientStop { position: 0; color: Qt.rgba(ring.tint.r, ring.tint.g, ring.tint.b, 1) }
                GradientStop { position: 0.25; color: Qt.rgba(ring.tint.r, ring.tint.g, ring.tint.b, 0.1) }
                GradientStop { position: 0.75; color: Qt.rgba(ring.tint.r, ring.tint.g, ring.tint.b, 0.1) }
                GradientStop { position: 1; color: Qt.rgba(ring.tint.r, ring.tint.g, ring.tint.b, 1) }
            }
            PathAngleArc {
                moveToStart: true
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: ring.width / 2
                radiusY: ring.height / 2
                startAngle: 0
                sweepAngle: 360
            }
            PathAngleArc {
                moveToStart: true
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: ring.width / 2 - ring.lineWidth
                radiusY: ring.height / 2 - ring.lineWidth
                startAngle: 0
                sweepAngle: 360
            }
        }
        RotationAnimator on rotation {
            // From wherever the ring stands, so a restart never jumps.
            from: ring.rotation % 360
            to: ring.rotation % 360 + 360
            duration: 2000
            loops: Animation.Infinite
            running: ring.visible && (root.flow.ringTurning || !ring.wanted)
        }
    }
    Rectangle {
        id: face
        anchors.centerIn: parent
        width: root.disc * 0.78
        height: width
        radius: width / 2
        antialiasing: true
        color: Ui.homeRaised
        Column {
            anchors.centerIn: parent
            width: parent.width - 16
            spacing: 2
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "power"
                size: Math.min(60, face.width * 0.36)
                color: root.stateColor
            }
            // The label at its smallest size: wider than the face, it wraps.
            TextMetrics {
                id: smallestLabel
                text: stateLabel.text
                font: Qt.font({ family: stateLabel.font.family, weight: stateLabel.font.weight,
                                pixelSize: stateLabel.minimumPixelSize })
            }
            Text {
                id: stateLabel
                objectName: "connectLabel"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: L10n.lang.tr(root.flow.label)
                textFormat: Text.PlainText
                color: root.stateColor
                font.pixelSize: Math.min(16 * Ui.textScale, face.width * 0.13)
                // A long word ("Подключено") shrinks to the face; a label too
                // long even so takes more lines, between its words.
                wrapMode: smallestLabel.advanceWidth > width ? Text.WordWrap : Text.NoWrap
                maximumLineCount: 3
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "runningTime"
                visible: root.flow.showRunningTime
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.flow.runningTime
                textFormat: Text.PlainText
                color: Qt.rgba(root.stateColor.r, root.stateColor.g, root.stateColor.b, 0.6)
                font.pixelSize: Math.min(13 * Ui.textScale, face.width * 0.11)
                font.family: "monospace"
            }
        }
    }
    MouseArea {
        anchors.centerIn: parent
        width: root.disc
        height: width
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.forceActiveFocus()
            root.flow.tap()
        }
    }
}

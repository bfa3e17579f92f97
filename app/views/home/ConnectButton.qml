import QtQuick
import QtQuick.Controls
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
        color: ring.visible ? "transparent" : root.stateColor
        FocusRing {
            control: disc
            controlRadius: disc.radius
            keyboardFocus: root.visualFocus
        }
    }
    Canvas {
        id: ring
        objectName: "connectRing"
        anchors.centerIn: parent
        width: root.disc
        height: width
        visible: root.flow.ringVisible
        property color tint: root.stateColor
        onTintChanged: requestPaint()
        onWidthChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const c = width / 2
            const g = ctx.createConicalGradient(c, c, 0)
            const full = Qt.rgba(tint.r, tint.g, tint.b, 1)
            const faint = Qt.rgba(tint.r, tint.g, tint.b, 0.1)
            g.addColorStop(0, full)
            g.addColorStop(0.25, faint)
            g.addColorStop(0.75, faint)
            g.addColorStop(1, full)
            ctx.lineWidth = Math.max(4, width * 0.04)
            ctx.strokeStyle = g
            ctx.beginPath()
            ctx.arc(c, c, c - ctx.lineWidth / 2, 0, Math.PI * 2)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 2000
            loops: Animation.Infinite
            running: root.flow.ringTurning
        }
    }
    Rectangle {
        id: face
        anchors.centerIn: parent
        width: root.disc * 0.78
        height: width
        radius: width / 2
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

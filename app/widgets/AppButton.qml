import QtQuick
import QtQuick.Controls
import Marovane.App

// The account pages' wide button: full width, 50 high, pill-shaped, blue.
// `busy` disables it and shows a spinner in place of the label.
Button {
    id: root
    objectName: "appButton"
    property bool busy: false
    /// A button with nothing to do is disabled.
    property bool actionable: true
    enabled: root.actionable && !root.busy
    implicitHeight: 50
    activeFocusOnTab: true
    font.pixelSize: 16 * Ui.textScale
    font.weight: Font.DemiBold
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    contentItem: contents
    // A child of its own: ids inside an object given to contentItem stop its deferral.
    Item {
        id: contents
        implicitWidth: label.implicitWidth
        implicitHeight: 24
        Text {
            id: label
            objectName: "appButtonLabel"
            anchors.centerIn: parent
            visible: !root.busy
            width: Math.min(implicitWidth, parent.width)
            text: root.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: root.font
            color: "white"
        }
        BusyIndicator {
            objectName: "appButtonBusy"
            anchors.centerIn: parent
            visible: root.busy
            running: root.busy
            width: 24
            height: 24
            padding: 0
            contentItem: CommonCircleLoading { visible: root.busy }
        }
    }
    background: Rectangle {
        radius: height / 2
        color: "#0052D9"
        opacity: root.enabled ? 1 : 0.5
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: root.down ? 0.15 : root.hovered ? 0.08 : 0
        }
    }
    FocusRing { control: root; controlRadius: root.height / 2 }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// An app-bar action of the node page: its icon in the page's blue, or a
// small progress ring while `busy`, and an optional label beside it. Enter
// or Space presses it like a click.
AbstractButton {
    id: root
    property string iconName
    property bool busy: false
    /// Drawn without its label (the label still names it for a screen reader).
    property bool iconOnly: false

    readonly property color tint: root.enabled || root.busy ? Ui.nodeAccent : Ui.alpha(Ui.nodeMuted, 160)

    hoverEnabled: true
    activeFocusOnTab: true
    Accessible.name: root.text
    implicitHeight: 40 * Ui.apFactor
    readonly property bool labelled: !root.iconOnly && root.text.length > 0
    // Bound to the label itself, not to the row's laid-out width, so a bar
    // that drops or takes back the labels sizes its buttons at once.
    implicitWidth: leftPadding + rightPadding + 20 * Ui.apFactor
                   + (root.labelled ? 6 * Ui.apFactor + label.implicitWidth : 0)
    leftPadding: (root.labelled ? 10 : 8) * Ui.apFactor
    rightPadding: (root.labelled ? 14 : 8) * Ui.apFactor
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    contentItem: contents
    // A child of its own: ids inside an object given to contentItem stop its deferral.
    Row {
        id: contents
        spacing: 6 * Ui.apFactor
        Item {
            width: 20 * Ui.apFactor
            height: root.availableHeight
            Icon {
                anchors.centerIn: parent
                visible: !root.busy
                name: root.iconName
                size: 20 * Ui.apFactor
                color: root.tint
            }
            ProgressRing {
                objectName: "busyRing"
                anchors.centerIn: parent
                visible: root.busy
                width: 16 * Ui.apFactor
                height: width
                color: root.tint
            }
        }
        Text {
            id: label
            visible: root.labelled
            height: root.availableHeight
            verticalAlignment: Text.AlignVCenter
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 14 * Ui.textScale
            font.weight: Font.Medium
            color: root.tint
        }
    }
    background: Rectangle {
        radius: height / 2
        color: Ui.nodeAccent
        opacity: root.down ? 0.14 : root.hovered ? 0.08 : 0
    }
    PlainToolTip {
        visible: root.hovered && root.iconOnly && root.text.length > 0
        text: root.text
    }
    FocusRing { control: root; controlRadius: root.height / 2 }
}

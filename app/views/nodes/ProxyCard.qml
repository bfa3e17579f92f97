import QtQuick
import QtQuick.Controls
import Marovane.App

// Parts of the controls below carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id

// One row of the node list: flag, name, delay and the selection mark. The
// whole row is one button; Enter or Space chooses it like a click.
AbstractButton {
    id: root
    objectName: "proxyCard"
    /// The entry's name as the core knows it.
    property string nodeName
    /// Milliseconds, 0 while testing, -1 failed, undefined when untested.
    property var delay
    property bool selected: false
    /// The group's auto-connect entry (shown with a globe and a caption).
    property bool autoConnect: false
    /// The widths of the delay and selection columns (the list header's).
    property real delayColumnWidth: 72 * Ui.apFactor
    property real markColumnWidth: 20 * Ui.apFactor

    readonly property int level: NodeDelay.level(root.delay)
    readonly property color delayColor: {
        switch (root.level) {
        case NodeDelay.Testing: return Ui.dark ? "#7cb8ff" : "#1e6fd9"
        case NodeDelay.Failed: return Ui.dark ? "#ff8a80" : "#d32f2f"
        case NodeDelay.Fast: return Ui.dark ? "#7ddc8a" : "#2e7d32"
        case NodeDelay.Slow: return Ui.dark ? "#ffcc66" : "#b26a00"
        default: return Ui.onSurfaceVariant
        }
    }
    readonly property string delayText: {
        void L10n.revision
        switch (root.level) {
        case NodeDelay.Untested: return L10n.lang.tr("未测速")
        case NodeDelay.Testing: return L10n.lang.tr("测速中")
        case NodeDelay.Failed: return L10n.lang.tr("测速失败")
        default: return root.delay + " ms"
        }
    }

    implicitHeight: 52 * Ui.apFactor
    hoverEnabled: true
    activeFocusOnTab: true
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    background: Rectangle {
        color: root.selected ? Ui.alpha(Ui.accountBlue, 22) : Ui.accountInk
        opacity: root.selected ? 1 : root.down ? 0.10 : root.hovered ? 0.05 : 0
    }

    contentItem: Item {
        FlagView {
            id: flag
            anchors.left: parent.left
            anchors.leftMargin: 16 * Ui.apFactor
            anchors.verticalCenter: parent.verticalCenter
            size: 24 * Ui.apFactor
            nodeName: root.autoConnect ? "auto" : root.nodeName
            globeColor: Ui.accountBlue
        }
        Text {
            objectName: "nodeName"
            // Node names come from the subscription: one line, elided.
            property bool elidesByDesign: true
            anchors.left: flag.right
            anchors.leftMargin: 12 * Ui.apFactor
            anchors.right: delayLabel.left
            anchors.rightMargin: 8 * Ui.apFactor
            anchors.verticalCenter: parent.verticalCenter
            text: root.autoConnect ? (L10n.revision, L10n.lang.tr("自动连接")) : root.nodeName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 14 * Ui.textScale
            font.weight: root.selected ? Font.DemiBold : Font.Normal
            color: Ui.accountInk
        }
        Text {
            id: delayLabel
            objectName: "delayText"
            anchors.right: mark.left
            anchors.rightMargin: 16 * Ui.apFactor
            anchors.verticalCenter: parent.verticalCenter
            width: root.delayColumnWidth
            horizontalAlignment: Text.AlignRight
            text: root.delayText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13 * Ui.textScale
            color: root.delayColor
        }
        // The selection mark, centred in its column.
        Item {
            id: mark
            anchors.right: parent.right
            anchors.rightMargin: 16 * Ui.apFactor
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: root.markColumnWidth
            RadioIndicator {
                objectName: "selectionMark"
                anchors.centerIn: parent
                checked: root.selected
                accent: Ui.accountBlue
                ring: Ui.alpha(Ui.accountMuted, 150)
            }
        }
    }
    // Inside the row's edge: the list clips what lies outside.
    FocusRing { control: root; inset: true; controlRadius: 6 }
}

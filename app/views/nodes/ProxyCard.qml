import QtQuick
import QtQuick.Controls
import Marovane.App

// One row of the node list: flag, name, delay and the selection mark, with a
// thin divider above it. The whole row is one button; Enter or Space chooses
// it like a click. The list reuses its rows while scrolling, and every item
// and binding here is paid again for each row that scrolls in: the row keeps
// to plain items placed by hand, its colours and texts to one binding each,
// and leaves the focus ring to its list.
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
    /// The thin line above the row, indented like the flag.
    property bool divider: false
    /// The widths of the delay and selection columns (the list header's).
    property real delayColumnWidth: 72 * Ui.apFactor
    property real markColumnWidth: 20 * Ui.apFactor

    readonly property int level: NodeDelay.level(root.delay)
    readonly property real inset: 16 * Ui.apFactor

    implicitHeight: 52 * Ui.apFactor
    hoverEnabled: true
    activeFocusOnTab: true
    Accessible.name: nameLabel.text
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    background: Rectangle {
        color: root.selected ? Ui.nodeSelectedRow
             : root.down ? Ui.nodeRowPressed
             : root.hovered ? Ui.nodeRowHover : "transparent"
        Rectangle {
            x: root.inset
            width: parent.width - x
            height: 1
            color: Ui.nodeDivider
            visible: root.divider
        }
    }

    // The flag in a thin rounded frame; the auto-connect entry's globe in its place.
    Rectangle {
        id: flag
        x: root.inset
        y: (root.height - height) / 2
        width: 24 * Ui.apFactor
        height: width
        radius: 3
        color: "transparent"
        border.width: root.autoConnect ? 0 : 1
        border.color: Ui.alpha(Ui.nodeMuted, Ui.dark ? 90 : 60)
        Image {
            id: picture
            objectName: root.autoConnect ? "flagGlobe" : "flagImage"
            anchors.fill: parent
            anchors.margins: root.autoConnect ? 0 : 1
            fillMode: Image.PreserveAspectFit
            sourceSize.width: 48 * Ui.apFactor
            sourceSize.height: 48 * Ui.apFactor
            source: root.autoConnect ? Ui.tintedSvgUrl(":/assets/images/icon/globe.svg", Ui.nodeAccent,
                                                       Ui.nodePageBackground, Ui.nodeAccent)
                                     : CountryFlags.flagSource(root.nodeName)
            onStatusChanged: if (picture.status === Image.Error) picture.source = CountryFlags.fallbackSource
        }
    }
    Text {
        id: nameLabel
        objectName: "nodeName"
        // Node names come from the subscription: one line, elided.
        property bool elidesByDesign: true
        x: flag.x + flag.width + 12 * Ui.apFactor
        width: delayLabel.x - x - 8 * Ui.apFactor
        height: root.height
        verticalAlignment: Text.AlignVCenter
        text: root.autoConnect ? (L10n.revision, L10n.lang.tr("自动连接")) : root.nodeName
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 14 * Ui.textScale
        font.weight: root.selected ? Font.DemiBold : Font.Normal
        color: Ui.nodeInk
    }
    Text {
        id: delayLabel
        objectName: "delayText"
        x: mark.x - root.inset - width
        width: root.delayColumnWidth
        height: root.height
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignRight
        text: {
            switch (root.level) {
            case NodeDelay.Untested: return (L10n.revision, L10n.lang.tr("未测速"))
            case NodeDelay.Testing: return (L10n.revision, L10n.lang.tr("测速中"))
            case NodeDelay.Failed: return (L10n.revision, L10n.lang.tr("测速失败"))
            default: return root.delay + " ms"
            }
        }
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 13 * Ui.textScale
        color: {
            switch (root.level) {
            case NodeDelay.Testing: return Ui.nodeAccent
            case NodeDelay.Failed: return Ui.nodeDelayFailed
            case NodeDelay.Fast: return Ui.nodeDelayFast
            case NodeDelay.Slow: return Ui.nodeDelaySlow
            default: return Ui.nodeMuted
            }
        }
    }
    // The selection mark, centred in its column: a ring, filled in the
    // middle when chosen.
    Rectangle {
        id: mark
        objectName: "selectionMark"
        readonly property bool checked: root.selected
        width: 20 * Ui.apFactor
        height: width
        x: root.width - root.inset - (root.markColumnWidth + width) / 2
        y: (root.height - height) / 2
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: root.selected ? Ui.nodeAccent : Ui.nodeRing
        Rectangle {
            anchors.centerIn: parent
            width: parent.width / 2
            height: width
            radius: width / 2
            color: Ui.nodeAccent
            visible: root.selected
        }
    }
}

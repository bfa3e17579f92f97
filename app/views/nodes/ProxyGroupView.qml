import QtQuick
import QtQuick.Controls
import Marovane.App

// One group's nodes: the auto-connect entry in front, then one ProxyCard per
// node, with thin dividers. Choosing a row calls `chosen(name)`.
// Not "ComponentBehavior: Bound": Qt 6.4's list view builds its header in a
// context of its own, where a bound component refuses to be created, and
// the auto-connect entry would silently be missing. The entries reach `root`
// by id, which lint counts as unqualified without that pragma.
// qmllint disable unqualified
Item {
    id: root
    objectName: "proxyGroupView"
    /// The ProxyNodeListModel shown.
    required property ProxyNodeListModel nodes
    /// The delay and selection columns' widths, the list header's.
    property real delayColumnWidth: 72 * Ui.apFactor
    property real markColumnWidth: 20 * Ui.apFactor
    signal chosen(string name)

    // The row with the keyboard focus, which the one focus ring of the list
    // goes round (a ring in every row would be paid for by each row that
    // scrolls in).
    property Item focusedRow: null

    ListView {
        id: list
        objectName: "nodeList"
        anchors.fill: parent
        model: root.nodes
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        cacheBuffer: 0
        // The rows themselves are the Tab stops; the list follows the focused one.
        ScrollBar.vertical: CommonScrollBar {}

        header: ProxyCard {
            id: autoRow
            objectName: "autoConnectCard"
            width: ListView.view ? ListView.view.width : 0
            visible: root.nodes.hasAutoConnect
            height: visible ? implicitHeight : 0
            autoConnect: true
            delayColumnWidth: root.delayColumnWidth
            markColumnWidth: root.markColumnWidth
            nodeName: root.nodes.autoConnectEntryName
            delay: root.nodes.autoConnectDelay
            selected: root.nodes.autoConnectSelected
            onClicked: root.chosen(root.nodes.autoConnectEntryName)
            onActiveFocusChanged: root.focusedRow = activeFocus ? autoRow : null
        }

        delegate: ProxyCard {
            id: row
            required property string name
            required property int index
            required delay
            required selected
            width: ListView.view.width
            nodeName: name
            divider: row.index > 0 || root.nodes.hasAutoConnect
            delayColumnWidth: root.delayColumnWidth
            markColumnWidth: root.markColumnWidth
            onClicked: root.chosen(name)
            onActiveFocusChanged: {
                if (!activeFocus) {
                    if (root.focusedRow === row) root.focusedRow = null
                    return
                }
                root.focusedRow = row
                list.positionViewAtIndex(row.index, ListView.Contain)
            }
            ListView.onPooled: if (root.focusedRow === row) root.focusedRow = null
        }
    }
    // Inside the row's edge: the list clips what lies outside.
    FocusRing {
        control: root.focusedRow ?? noRow
        inset: true
        controlRadius: 6
    }
    Item { id: noRow }
}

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
            objectName: "autoConnectCard"
            width: ListView.view ? ListView.view.width : 0
            visible: root.nodes.hasAutoConnect
            height: visible ? implicitHeight + 1 : 0
            autoConnect: true
            delayColumnWidth: root.delayColumnWidth
            markColumnWidth: root.markColumnWidth
            nodeName: root.nodes.autoConnectEntryName
            delay: root.nodes.autoConnectDelay
            selected: root.nodes.autoConnectSelected
            onClicked: root.chosen(root.nodes.autoConnectEntryName)
        }

        delegate: ProxyCard {
            id: row
            required property string name
            required property int index
            required delay
            required selected
            width: ListView.view.width
            nodeName: name
            delayColumnWidth: root.delayColumnWidth
            markColumnWidth: root.markColumnWidth
            onClicked: root.chosen(name)
            onActiveFocusChanged: if (activeFocus) list.positionViewAtIndex(row.index, ListView.Contain)
            Rectangle {
                anchors.left: parent.left
                anchors.leftMargin: 16 * Ui.apFactor
                anchors.right: parent.right
                anchors.top: parent.top
                height: 1
                color: Ui.accountDivider
                visible: row.index > 0 || root.nodes.hasAutoConnect
            }
        }
    }
}

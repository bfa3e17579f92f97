pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// Edits a list of strings: add, edit, delete, reorder (long-press and drag,
// or Ctrl+Up/Down) and select entries. Leaving the page (Escape, back) with
// nothing selected reports the list through `done`; with a selection the
// first back action only clears it.
CommonScaffold {
    id: root
    objectName: "listInputPage"
    property var items: []
    /// function(item) → the text shown for an entry.
    property var textOf: item => item
    readonly property ListEditor editor: listEditor
    signal done(var items)

    focus: true
    willPop: function() {
        if (root.searchActive) {
            root.exitSearch()
            return false
        }
        return !listEditor.consumeBack()
    }
    onPopped: root.done(listEditor.items)

    function entryText(item) {
        const format = root.textOf
        return format(item)
    }
    function openEditor(editing) {
        const label = L10n.lang.message("value")
        const dialog = addDialog.createObject(root, {
            title: L10n.lang.message(editing === undefined ? "add" : "edit"),
            label: label,
            value: editing ?? "",
            validate: text => listEditor.validate(text, editing ?? "") === ListEditor.Exists
                              ? L10n.lang.existsTip(label) : ""
        })
        dialog.finished.connect(value => {
            if (typeof value === "string") {
                if (editing === undefined) listEditor.add(value)
                else listEditor.replace(editing, value)
            }
            dialog.destroy()
        })
        dialog.open()
    }
    function askReset() {
        const dialog = messageDialog.createObject(root, { message: L10n.lang.message("resetPageChangesTip") })
        dialog.finished.connect(answer => {
            if (answer === true) listEditor.reset()
            dialog.destroy()
        })
        dialog.open()
    }

    ListEditor {
        id: listEditor
        initialItems: root.items
    }

    actions: [
        MinIconButton {
            objectName: "listDelete"
            visible: listEditor.selecting
            iconName: "delete"
            tip: L10n.lang.message("delete")
            onClicked: listEditor.deleteSelected()
        },
        MinIconButton {
            objectName: "listReset"
            visible: !listEditor.selecting && listEditor.changed
            iconName: "replay"
            tip: L10n.lang.message("reset")
            onClicked: root.askReset()
        },
        Item { width: 2; height: 1 },
        MinFilledButton {
            objectName: "listSelectAll"
            visible: listEditor.selecting
            text: L10n.lang.message("selectAll")
            onClicked: listEditor.selectAll()
        },
        MinFilledButton {
            objectName: "listAdd"
            visible: !listEditor.selecting
            tonal: true
            text: L10n.lang.message("add")
            onClicked: root.openEditor(undefined)
        }
    ]

    NullStatus {
        objectName: "listEmpty"
        anchors.fill: parent
        visible: listEditor.items.length === 0
        label: L10n.lang.message("noData")
        illustration: "data"
    }

    ListView {
        id: list
        objectName: "listView"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        topMargin: 16
        bottomMargin: 80
        visible: listEditor.items.length > 0
        model: listEditor.items
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        ScrollBar.vertical: CommonScrollBar {}

        delegate: Item {
            id: slot
            required property string modelData
            required property int index
            width: ListView.view.width
            height: row.height

            InputListItem {
                id: row
                objectName: "entry_" + slot.index
                width: slot.width
                text: root.entryText(slot.modelData)
                selected: (listEditor.selection, listEditor.isSelected(slot.modelData))
                selecting: listEditor.selecting
                first: slot.index === 0
                last: slot.index === listEditor.items.length - 1
                decorator: dragArea.drag.active
                scale: dragArea.drag.active ? 1.02 : 1
                z: dragArea.drag.active ? 2 : 0
                Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.InOutCubic } }
                onToggled: listEditor.toggle(slot.modelData)
                onOpened: root.openEditor(slot.modelData)
                Drag.active: dragArea.drag.active
                states: State {
                    when: dragArea.drag.active
                    ParentChange { target: row; parent: list.contentItem }
                }
            }
            MouseArea {
                id: dragArea
                anchors.fill: parent
                enabled: false
                drag.axis: Drag.YAxis
            }
            // A long press lifts the row; dropping it moves the entry.
            TapHandler {
                acceptedButtons: Qt.LeftButton
                longPressThreshold: 0.5
                onLongPressed: slot.startDrag()
            }
            function startDrag() {
                dragArea.enabled = true
                dragArea.drag.target = row
            }
        }

        Keys.onPressed: event => {
            if (!(event.modifiers & Qt.ControlModifier) || list.currentIndex < 0) return
            if (event.key === Qt.Key_Up && list.currentIndex > 0) {
                listEditor.move(list.currentIndex, list.currentIndex - 1)
                list.currentIndex -= 1
                event.accepted = true
            } else if (event.key === Qt.Key_Down && list.currentIndex + 1 < list.count) {
                listEditor.move(list.currentIndex, list.currentIndex + 2)
                list.currentIndex += 1
                event.accepted = true
            }
        }
    }

    Component {
        id: addDialog
        AddDialog {}
    }
    Component {
        id: messageDialog
        MessageDialog {}
    }
}

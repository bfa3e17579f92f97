pragma ComponentBehavior: Bound
import QtQuick
import Marovane.App

// Picks one of `options`: a tap on another option closes the dialog with it;
// a tap on the current one, Escape or a tap outside closes it with nothing.
// Up/Down move between options, Enter chooses.
CommonDialog {
    id: root
    objectName: "optionsDialog"
    property var options: []
    property var current
    property var textOf: option => String(option)
    contentHorizontalInset: 8
    contentVerticalInset: 16

    function optionText(option) {
        const format = root.textOf
        return format(option)
    }
    function choose(option) {
        root.closeWith(option === root.current ? undefined : option)
    }

    onOpened: {
        const at = root.options.indexOf(root.current)
        if (at >= 0) {
            const row = rows.itemAt(at)
            if (row) row.forceActiveFocus()
        }
    }

    Repeater {
        id: rows
        model: root.options
        delegate: ListItem {
            required property var modelData
            required property int index
            objectName: "option_" + index
            width: parent ? parent.width : 0
            kind: "radio"
            dense: true
            divided: false
            leadingInset: 12
            trailingInset: 16
            titleGap: 8
            title: root.optionText(modelData)
            value: modelData
            groupValue: root.current
            onChanged: value => root.choose(value)
            Keys.onDownPressed: if (index + 1 < rows.count) rows.itemAt(index + 1).forceActiveFocus(Qt.TabFocusReason)
            Keys.onUpPressed: if (index > 0) rows.itemAt(index - 1).forceActiveFocus(Qt.TabFocusReason)
        }
    }
}

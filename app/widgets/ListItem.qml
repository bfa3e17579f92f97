import QtQuick
import QtQuick.Controls
import Marovane.App

// One row of a settings list. `kind` chooses its control and tap:
//   "switch":  trailing switch; a row tap reports !checked, a flip the new value
//   "radio":   leading radio for `value`, checked when `groupValue` equals it
//   "options": opens the option dialog over `options`; reports the choice,
//              or undefined when the dialog was dismissed
//   "open":    opens `page` in a container that grows from the row
//   "plain":   reports taps only
AbstractButton {
    id: root
    objectName: "listItem"

    property string kind: "plain"
    property string title
    property string subtitle
    property bool dense: false
    property real leadingInset: 16
    property real trailingInset: 16
    property real titleGap: 16
    property var value
    property var groupValue
    property var options: []
    /// function(option) → text shown for an option.
    property var textOf: option => String(option)
    property string optionsTitle: root.title
    property Component page
    /// A divider above the row: every row of a column but the first.
    property bool divided: Positioner.index > 0

    /// switch: the new value; radio: the row's value; options: the choice or
    /// undefined; open: the page's result.
    signal changed(var value)

    function optionText(option) {
        const format = root.textOf
        return format(option)
    }
    function openOptions() {
        // Made from its file when needed: the dialog's rows are ListItems.
        const component = Qt.createComponent("OptionsDialog.qml")
        const dialog = component.createObject(root, {
            title: root.optionsTitle, options: root.options, current: root.value, textOf: root.textOf })
        dialog.finished.connect(result => {
            root.changed(result)
            dialog.destroy()
        })
        dialog.open()
    }

    hoverEnabled: true
    activeFocusOnTab: true
    implicitWidth: 320
    implicitHeight: Math.max((root.dense ? 48 : 56) * Ui.apFactor, texts.implicitHeight + 24)
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()

    onClicked: {
        if (root.kind === "switch") root.changed(!root.checked)
        else if (root.kind === "radio") root.changed(root.value)
        else if (root.kind === "options") root.openOptions()
        else if (root.kind === "open") opener.openContainer()
    }

    background: Rectangle {
        color: root.pressed ? Ui.alpha(Ui.onSurface, 26) : root.hovered || root.visualFocus ? Ui.alpha(Ui.onSurface, 15) : "transparent"
        Rectangle {
            visible: root.divided
            width: parent.width
            height: 1
            color: Ui.outlineVariant
        }
    }

    contentItem: contents
    // A child of its own: ids inside an object given to contentItem stop its deferral.
    Item {
        id: contents
        RadioIndicator {
            id: radio
            visible: root.kind === "radio"
            anchors.verticalCenter: parent.verticalCenter
            x: root.leadingInset
            checked: root.kind === "radio" && root.groupValue === root.value
        }
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            x: radio.visible ? radio.x + radio.width + root.titleGap : root.leadingInset
            width: (trailingSwitch.visible ? trailingSwitch.x - 8 : chevron.visible ? chevron.x - 8 : parent.width - root.trailingInset) - x
            spacing: 2
            Text {
                objectName: "listItemTitle"
                width: parent.width
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Ui.onSurface
                font.pixelSize: (root.dense ? 14 : 16) * Ui.textScale
            }
            Text {
                objectName: "listItemSubtitle"
                width: parent.width
                visible: text.length > 0
                text: root.kind === "options" && root.subtitle.length === 0 && root.value !== undefined
                      ? root.optionText(root.value) : root.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Ui.onSurfaceVariant
                font.pixelSize: 14 * Ui.textScale
            }
        }
        CommonSwitch {
            id: trailingSwitch
            objectName: "listItemSwitch"
            visible: root.kind === "switch"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: root.trailingInset
            checked: root.checked
            onToggled: {
                root.changed(trailingSwitch.checked)
                // The owner decides: show its value again.
                trailingSwitch.checked = Qt.binding(() => root.checked)
            }
        }
        Icon {
            id: chevron
            visible: root.kind === "open" || root.kind === "options"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: root.trailingInset - 4
            name: "chevron"
            color: Ui.onSurfaceVariant
        }
    }

    FocusRing { control: root; inset: true; controlRadius: 4 }

    OpenContainer {
        id: opener
        page: root.page
        closedItem: root
        onClosedWith: result => root.changed(result)
    }
}

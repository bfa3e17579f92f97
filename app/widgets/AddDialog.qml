import QtQuick
import QtQuick.Controls
import Marovane.App

// A one-field input dialog. Confirm (or Enter in the field) checks the text
// with `validate` (a function(text) → message or "") and then with the
// emptiness rule, and closes with the text when both pass; the message shows
// under the field otherwise. The text is not trimmed.
CommonDialog {
    id: root
    objectName: "addDialog"
    property string label: L10n.lang.message("value")
    property string value
    property var validate: null
    property string errorText
    property bool touched: false

    function check(text) {
        const validator = root.validate
        const own = validator ? validator(text) : ""
        if (own && own.length > 0) return own
        if (text.length === 0) return L10n.lang.emptyTip(root.label)
        return ""
    }
    function submit() {
        root.touched = true
        root.errorText = root.check(field.text)
        if (root.errorText.length === 0) root.closeWith(field.text)
    }

    onSubmitted: root.submit()
    onAboutToShow: {
        field.text = root.value
        root.errorText = ""
        root.touched = false
    }
    onOpened: field.forceActiveFocus()

    TextArea {
        id: field
        objectName: "addDialogField"
        width: parent ? parent.width : 260
        placeholderText: root.label
        placeholderTextColor: Ui.onSurfaceVariant
        wrapMode: TextEdit.WrapAnywhere
        textFormat: TextEdit.PlainText
        color: Ui.onSurface
        font.pixelSize: 16 * Ui.textScale
        topPadding: 14
        bottomPadding: 14
        leftPadding: 14
        rightPadding: 14
        activeFocusOnTab: true
        // One to three lines; Enter submits instead of breaking the line.
        height: Math.min(implicitHeight, 3 * font.pixelSize * 1.4 + topPadding + bottomPadding)
        Keys.onReturnPressed: root.submit()
        Keys.onEnterPressed: root.submit()
        Keys.onTabPressed: event => { field.nextItemInFocusChain().forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
        onTextChanged: if (root.touched) root.errorText = root.check(field.text)
        background: Rectangle {
            radius: 4
            color: "transparent"
            border.width: field.activeFocus || root.errorText.length > 0 ? 2 : 1
            border.color: root.errorText.length > 0 ? Ui.error : field.activeFocus ? Ui.primary : Ui.outline
        }
        // Inside its edge: the dialog's content box clips what lies outside.
        FocusRing { control: field; inset: true; controlRadius: 4 }
    }
    Text {
        objectName: "addDialogError"
        width: parent ? parent.width : 260
        visible: root.errorText.length > 0
        text: root.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Ui.error
        font.pixelSize: 12 * Ui.textScale
        leftPadding: 14
    }

    actions: [
        TextButton {
            objectName: "addDialogConfirm"
            text: L10n.lang.message("confirm")
            onClicked: root.submit()
        }
    ]
}

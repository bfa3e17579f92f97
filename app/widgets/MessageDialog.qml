import QtQuick
import Marovane.App

// A confirmation: the message as selectable plain text, Confirm (true) and,
// when cancelable, Cancel (false); Escape or a tap outside give undefined.
CommonDialog {
    id: root
    objectName: "messageDialog"
    property string message
    property bool cancelable: true
    property string confirmText: L10n.lang.message("confirm")
    property string cancelText: L10n.lang.message("cancel")

    title: L10n.lang.message("tip")
    onSubmitted: root.closeWith(true)

    TextEdit {
        objectName: "messageText"
        width: parent ? parent.width : 260
        text: root.message
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: Ui.onSurfaceVariant
        selectionColor: Ui.primaryContainer
        selectedTextColor: Ui.onPrimaryContainer
        font.pixelSize: 14 * Ui.textScale
        activeFocusOnPress: false
    }

    actions: [
        TextButton {
            objectName: "messageCancel"
            visible: root.cancelable
            text: root.cancelText
            onClicked: root.closeWith(false)
        },
        TextButton {
            objectName: "messageConfirm"
            text: root.confirmText
            onClicked: root.closeWith(true)
        }
    ]
}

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
    /// A run of the message drawn apart (underlined, primary colour); still plain text.
    property int emphasisStart: 0
    property int emphasisLength: 0

    title: L10n.lang.message("tip")
    onSubmitted: root.closeWith(true)

    TextEdit {
        id: messageText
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

    TextEmphasis {
        document: messageText.textDocument
        start: root.emphasisStart
        length: root.emphasisLength
        color: Ui.primary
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

import QtQuick
import Marovane.App

// Shows the application's confirmation dialogs (see DialogRequests), one
// MessageDialog per request, and answers each with what it closed with.
Item {
    id: root
    objectName: "dialogHost"
    readonly property DialogRequests requests: requestQueue

    DialogRequests {
        id: requestQueue
        onRequested: (id, title, message, cancelable, confirmText, cancelText, emphasisStart, emphasisLength) => {
            const properties = {
                message: message,
                cancelable: cancelable,
                emphasisStart: emphasisStart,
                emphasisLength: emphasisLength
            }
            if (title.length > 0) properties.title = title
            if (confirmText.length > 0) properties.confirmText = confirmText
            if (cancelText.length > 0) properties.cancelText = cancelText
            const dialog = messageDialog.createObject(root, properties)
            dialog.finished.connect(value => {
                requestQueue.answer(id, value)
                dialog.destroy()
            })
            dialog.open()
        }
    }
    Component {
        id: messageDialog
        MessageDialog {}
    }
}

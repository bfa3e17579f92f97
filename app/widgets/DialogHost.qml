import QtQuick
import Marovane.App

// Shows the application's confirmation dialogs (see DialogRequests), one
// MessageDialog per request, and answers each with what it closed with. The
// program gives it its queue; on its own it keeps one of its own.
Item {
    id: root
    objectName: "dialogHost"
    property DialogRequests requests: ownQueue

    DialogRequests { id: ownQueue }

    Connections {
        target: root.requests
        function onRequested(id, title, message, cancelable, confirmText, cancelText, emphasisStart, emphasisLength) {
            const properties = {
                message: message,
                cancelable: cancelable,
                emphasisStart: emphasisStart,
                emphasisLength: emphasisLength
            }
            if (title.length > 0) properties.title = title
            if (confirmText.length > 0) properties.confirmText = confirmText
            if (cancelText.length > 0) properties.cancelText = cancelText
            const queue = root.requests
            const dialog = messageDialog.createObject(root, properties)
            dialog.finished.connect(value => {
                queue.answer(id, value)
                dialog.destroy()
            })
            dialog.open()
        }
    }
    // What was asked for before this host listened: once the connection
    // above follows the queue.
    function presentWaiting() {
        if (root.requests)
            root.requests.presentWaiting()
    }
    Component.onCompleted: root.presentWaiting()
    onRequestsChanged: presentLater.restart()
    Timer {
        id: presentLater
        interval: 0
        onTriggered: root.presentWaiting()
    }

    Component {
        id: messageDialog
        MessageDialog {}
    }
}

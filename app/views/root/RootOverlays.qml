import QtQuick
import Marovane.App

// What sits above every page: the notice bar and the application's dialogs.
// The root loads it after its first frame; the shell sets the context
// property `dialogRequests` (the program's dialog queue), and requests made
// before this loaded are shown as it appears.
Item {
    id: root
    objectName: "rootOverlays"

    NoticeBar { anchors.fill: parent }
    DialogHost {
        id: dialogs
        anchors.fill: parent
        Component.onCompleted: {
            // qmllint disable unqualified
            if (typeof dialogRequests !== "undefined" && dialogRequests)
                dialogs.requests = dialogRequests
            // qmllint enable unqualified
        }
    }
}

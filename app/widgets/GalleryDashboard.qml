import QtQuick
import Marovane.App

// The dashboard as the gallery shows it: every card bound to a view-model
// with sample figures; `openOnStart` opens a quick-switch sheet ("tun",
// "systemProxy", "vpn"), the stack choice ("stack") or the IP check's tip ("tip").
Item {
    id: root
    objectName: "galleryDashboard"
    required property DashboardViewModel dashboard
    required property DialogRequests dialogs
    property string openOnStart
    property bool darkScheme: false
    property bool pureBlack: false
    property real textScale: 1

    Component.onCompleted: {
        Ui.dark = root.darkScheme
        Ui.pureBlack = root.pureBlack
        Ui.textScale = root.textScale
    }
    Timer {
        interval: 400
        running: root.openOnStart.length > 0
        onTriggered: {
            const name = root.openOnStart
            if (name === "tip") root.dashboard.showDetectionTip()
            else if (name === "stack") {
                page.openSheet("tun")
                stackTimer.start()
            } else page.openSheet(name)
        }
    }
    // The stack row opens its options once the sheet stands.
    Timer {
        id: stackTimer
        interval: 400
        onTriggered: {
            const rows = page.findRow("tunStackRow")
            if (rows) rows.clicked()
        }
    }

    DashboardPage {
        id: page
        anchors.fill: parent
        dashboard: root.dashboard
        function findRow(name) {
            // The sheet lives in the window's overlay, beside the page.
            const stack = [page.Window.contentItem ?? page]
            while (stack.length > 0) {
                const item = stack.pop()
                if (item.objectName === name) return item
                for (let i = 0; i < item.children.length; ++i) stack.push(item.children[i])
            }
            return null
        }
    }
    DialogHost {
        anchors.fill: parent
        requests: root.dialogs
    }
}

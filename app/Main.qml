import QtQuick
import Marovane.App

// Root of the client's scene: the splash screen until start-up is done, then
// the tab navigation for the rest of the run. Only the splash is built before
// the first frame: the pages and the overlays are loaded by address, so
// nothing of theirs is compiled while the window waits to appear.
Item {
    id: root
    objectName: "root"

    /// What the scene shows: the navigator, the queues and the screens' view-models.
    required property RootViewModel screens

    readonly property bool tabsShown: !initializer.splashShown && root.screens.screensReady

    function showPage() {
        if (root.tabsShown) {
            page.setSource("TabNavigationPage.qml", {
                navigator: root.screens.navigator,
                home: root.screens.home,
                nodeSelection: root.screens.nodeSelection,
                account: root.screens.account,
                inviteCentre: root.screens.inviteCentre,
                fillInviteCode: root.screens.fillInviteCode,
                feedback: root.screens.feedback,
                pointsCentre: root.screens.pointsCentre,
                vipPlans: root.screens.vipPlans
            })
        } else if (!page.splashSet) {
            page.splashSet = true
            page.setSource("SplashScreen.qml")
        }
    }

    onTabsShownChanged: root.showPage()
    Component.onCompleted: root.showPage()

    AppInitializer { id: initializer; objectName: "appInitializer" }

    Loader {
        id: page
        objectName: "rootPage"
        anchors.fill: parent
        property bool splashSet: false
    }

    // The notice bar and the dialogs load once the first frame is out:
    // compiling them before it would hold it back.
    Loader {
        id: overlays
        objectName: "overlayLoader"
        anchors.fill: parent
        asynchronous: true
        property bool requested: false

        Connections {
            target: root.Window.window
            enabled: !overlays.requested
            function onFrameSwapped() {
                overlays.requested = true
                overlays.setSource("RootOverlays.qml", {
                    notices: root.screens.notices,
                    dialogs: root.screens.dialogs,
                    paymentStatus: root.screens.paymentStatus
                })
            }
        }
    }
}

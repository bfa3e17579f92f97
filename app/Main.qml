import QtQuick
import Marovane.App

// Root of the client's scene: the splash screen until start-up is done, then
// the tab navigation for the rest of the run. Only the splash is built before
// the first frame: the pages and the overlays are loaded by address, so
// nothing of theirs is compiled while the window waits to appear.
Item {
    id: root
    objectName: "root"

    AppInitializer { id: initializer; objectName: "appInitializer" }

    Loader {
        id: page
        objectName: "rootPage"
        anchors.fill: parent
        source: initializer.splashShown ? "SplashScreen.qml" : "TabNavigationPage.qml"
    }

    // The notice bar and the dialogs load once the first frame is out:
    // compiling them before it would hold it back.
    Loader {
        id: overlays
        objectName: "overlayLoader"
        anchors.fill: parent
        asynchronous: true
        active: false
        source: "RootOverlays.qml"

        Connections {
            target: root.Window.window
            enabled: !overlays.active
            function onFrameSwapped() { overlays.active = true }
        }
    }
}

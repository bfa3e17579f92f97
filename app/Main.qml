import QtQuick
import Marovane.App

// Root of the client's scene: the splash screen until start-up is done, then
// the tab navigation for the rest of the run.
Item {
    id: root
    objectName: "root"

    AppInitializer { id: initializer; objectName: "appInitializer" }

    Loader {
        id: page
        objectName: "rootPage"
        anchors.fill: parent
        sourceComponent: initializer.splashShown ? splash : tabs
    }

    Component { id: splash; SplashScreen {} }
    Component { id: tabs; TabNavigationPage {} }

    NoticeBar { anchors.fill: parent }
    DialogHost { anchors.fill: parent }
}

import QtQuick
import Marovane.App

// The splash screen as the gallery shows it (the application shows it only
// while it starts).
Item {
    id: root
    objectName: "gallerySplash"
    property string openOnStart
    property bool darkScheme: false
    property bool pureBlack: false
    property real textScale: 1
    Component.onCompleted: {
        Ui.dark = root.darkScheme
        Ui.pureBlack = root.pureBlack
        Ui.textScale = root.textScale
    }
    SplashScreen {
        anchors.fill: parent
    }
}

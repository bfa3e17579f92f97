import QtQuick
import Marovane.App

// The points centre over the tabs: counted as shown from its creation until
// it leaves the stack (a page over it keeps it).
PointsCentrePage {
    id: route
    required property Navigator navigator
    Component.onCompleted: route.opened()
    Component.onDestruction: route.page.pageClosed()
    onClosed: route.navigator.close()
}

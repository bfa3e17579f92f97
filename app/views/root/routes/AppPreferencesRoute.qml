import QtQuick
import Marovane.App

// An account or settings page over the tabs: counted as shown from its
// creation until it leaves the stack (a page over it keeps it).
AppPreferencesPage {
    id: route
    Component.onCompleted: route.page.pageOpened()
    Component.onDestruction: route.page.pageClosed()
}

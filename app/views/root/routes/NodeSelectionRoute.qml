import QtQuick
import QtQuick.Controls
import Marovane.App

// The node page over the tabs: counted as shown while it is on top; its
// notices go to the window's notice bar with the others.
NodeSelectionPage {
    id: route
    required property Navigator navigator
    ownNotices: false
    StackView.onActivated: route.page.pageOpened()
    StackView.onDeactivating: route.page.pageClosed()
    onClosed: route.navigator.close()
}

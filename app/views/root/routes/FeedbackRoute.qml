import QtQuick
import QtQuick.Controls
import Marovane.App

// The feedback page over the tabs: counted as shown while it is on top.
FeedbackPage {
    id: route
    required property Navigator navigator
    StackView.onActivated: route.opened()
    StackView.onDeactivating: route.page.pageClosed()
    onClosed: route.navigator.close()
}

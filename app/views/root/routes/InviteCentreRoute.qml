import QtQuick
import QtQuick.Controls
import Marovane.App

// The invitation centre over the tabs, as it opens from its entry.
InviteCentrePage {
    id: route
    required property Navigator navigator
    StackView.onActivated: { route.page.showShareOnOpen = false; route.opened() }
    StackView.onDeactivating: route.page.pageClosed()
    onClosed: route.navigator.close()
}

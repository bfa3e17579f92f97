import QtQuick
import QtQuick.Controls
import Marovane.App

// The invitation centre over the tabs, with the share sheet opened at once.
InviteCentrePage {
    id: route
    required property Navigator navigator
    StackView.onActivated: { route.page.showShareOnOpen = true; route.opened() }
    StackView.onDeactivating: route.page.pageClosed()
    onClosed: route.navigator.close()
}

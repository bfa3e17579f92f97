import QtQuick
import QtQuick.Controls
import Marovane.App

// The page for an invitation code over the tabs: counted as shown while it is on top.
FillInviteCodePage {
    id: route
    required property Navigator navigator
    StackView.onActivated: route.opened()
    StackView.onDeactivating: route.page.pageClosed()
    onClosed: route.navigator.close()
}

import QtQuick
import Marovane.App

// The plans on sale over the tabs.
VipPlansPage {
    id: route
    required property Navigator navigator
    onClosed: route.navigator.close()
}

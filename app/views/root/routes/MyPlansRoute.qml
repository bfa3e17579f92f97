import QtQuick
import Marovane.App

// The plans the account holds, over the tabs; buying opens the plans on sale.
MyPlansPage {
    id: route
    required property Navigator navigator
    onBack: route.navigator.close()
    onBuy: route.navigator.open(PageRoute.VipPlans)
}

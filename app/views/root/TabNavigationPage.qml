pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Marovane.App

// The main screen once start-up is done: the home tab and the account tab,
// both kept alive, switched by a bar at the bottom. Pages open over the tabs
// like pages of a stack when the Navigator asks for their route; Escape or
// their back button closes them and the keyboard focus returns to where it
// was. A page is added as one Component below and one line in `pageFor`.
Rectangle {
    id: root
    objectName: "tabNavigation"
    color: Ui.surface

    /// Opens and closes the pages over the tabs.
    required property Navigator navigator
    // The view-models of the tabs and of the pages over them.
    required property HomeViewModel home
    required property NodeSelectionViewModel nodeSelection
    required property AccountScreens account
    required property InviteCentreModel inviteCentre
    required property FillInviteCodeModel fillInviteCode
    required property FeedbackModel feedback
    required property PointsCentreModel pointsCentre
    /// The plans page's state; null where no purchase can be made (its route then says so).
    required property VipPlansViewModel vipPlans

    property int currentTab: 0
    /// The routes of the pages over the tabs, lowest first.
    property var routes: []
    /// The route of the page on top; PageRoute.None when the tabs are shown.
    readonly property int topRoute: routes.length > 0 ? routes[routes.length - 1] : PageRoute.None
    /// The page over the tabs by its object name ("" when the tabs are shown).
    readonly property string openPage: stack.depth > 1 && stack.currentItem ? stack.currentItem.objectName : ""

    // The item that had the focus before a page was pushed; it gets it back.
    property Item focusBeforePage: null

    /// The page component of `route`; null for a page not built yet.
    function pageFor(route: int): Component {
        switch (route) {
        case PageRoute.NodeSelection: return nodePageComponent
        case PageRoute.MyPlans: return plansPageComponent
        case PageRoute.AccountManagement: return accountManagementComponent
        case PageRoute.ChangePassword: return changePasswordComponent
        case PageRoute.DeviceManagement: return devicesComponent
        case PageRoute.AppPreferences: return preferencesComponent
        case PageRoute.LanguageSettings: return languageComponent
        case PageRoute.About: return aboutComponent
        case PageRoute.InviteCentre: return inviteCentreComponent
        case PageRoute.InviteCentreWithShare: return inviteCentreShareComponent
        case PageRoute.FillInviteCode: return fillInviteCodeComponent
        case PageRoute.Feedback: return feedbackComponent
        case PageRoute.PointsCentre: return pointsCentreComponent
        case PageRoute.VipPlans: return root.vipPlans ? vipPlansPageComponent : null
        }
        return null
    }

    function openRoute(route: int, replaceTop: bool) {
        if (route === root.topRoute) return
        const component = root.pageFor(route)
        if (!component) {
            root.navigator.reportUnbuilt(route)
            return
        }
        if (replaceTop && stack.depth > 1) {
            stack.replace(stack.currentItem, component, {}, StackView.ReplaceTransition)
            root.routes = root.routes.slice(0, root.routes.length - 1).concat([route])
        } else {
            if (stack.depth === 1) root.focusBeforePage = Window.activeFocusItem
            stack.push(component, {}, StackView.PushTransition)
            root.routes = root.routes.concat([route])
        }
        stack.currentItem.forceActiveFocus()
    }
    function closePage() {
        if (stack.depth <= 1) return
        // The page on top only (pop(null) would go down to the tabs).
        stack.pop()
        root.routes = root.routes.slice(0, root.routes.length - 1)
        root.restoreFocus()
    }
    function popToTabs() {
        if (stack.depth <= 1) return
        stack.pop(null, StackView.PopTransition)
        while (stack.depth > 1) stack.pop(null, StackView.Immediate)
        root.routes = []
        root.restoreFocus()
    }
    function restoreFocus() {
        if (stack.depth > 1) {
            stack.currentItem.forceActiveFocus()
            return
        }
        const back = root.focusBeforePage
        root.focusBeforePage = null
        if (back && back.visible) back.forceActiveFocus()
        else tabsPage.forceActiveFocus()
    }

    Connections {
        target: root.navigator
        function onOpenRequested(route: int, replaceTop: bool) { root.openRoute(route, replaceTop) }
        function onCloseRequested() { root.closePage() }
        function onPopToTabsRequested() { root.popToTabs() }
    }

    // Ctrl+1 / Ctrl+2 switch tabs as the bar does (not while a page is over them).
    Shortcut { sequence: "Ctrl+1"; enabled: stack.depth === 1; onActivated: root.currentTab = 0 }
    Shortcut { sequence: "Ctrl+2"; enabled: stack.depth === 1; onActivated: root.currentTab = 1 }

    /// The narrow (mobile) layout's pages move along the horizontal axis;
    /// wider layouts fade them.
    readonly property bool slidingPages: Ui.isMobileWidth(root.width)

    StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: tabsPage
        pushEnter: root.slidingPages ? axisEnterForward : fadeIn
        pushExit: root.slidingPages ? axisExitForward : stayUnder
        popEnter: root.slidingPages ? axisEnterBack : showAtOnce
        popExit: root.slidingPages ? axisExitBack : fadeOut
        replaceEnter: root.slidingPages ? axisEnterForward : fadeIn
        replaceExit: root.slidingPages ? axisExitForward : stayUnder
    }

    // Every transition sets both the position and the opacity, so a page that
    // left in one layout comes back whole in the other.

    // The narrow layout, 300 ms over the surface: the page on top comes in
    // from 30 px to the right (from the left when going back) while the one it
    // covers leaves the other way; the leaving page is gone within the first
    // 90 ms and the coming one fades in over the remaining 210 ms.
    Transition {
        id: axisEnterForward
        NumberAnimation { property: "x"; from: 30; to: 0; duration: 300; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.4, 0, 0.2, 1, 1, 1] }
        SequentialAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 0; duration: 90 }
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 210; easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.2, 1, 1, 1] }
        }
    }
    Transition {
        id: axisExitForward
        NumberAnimation { property: "x"; from: 0; to: -30; duration: 300; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.4, 0, 0.2, 1, 1, 1] }
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 90; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.4, 0, 1, 1, 1, 1] }
    }
    Transition {
        id: axisEnterBack
        NumberAnimation { property: "x"; from: -30; to: 0; duration: 300; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.4, 0, 0.2, 1, 1, 1] }
        SequentialAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 0; duration: 90 }
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 210; easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.2, 1, 1, 1] }
        }
    }
    Transition {
        id: axisExitBack
        NumberAnimation { property: "x"; from: 0; to: 30; duration: 300; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.4, 0, 0.2, 1, 1, 1] }
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 90; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.4, 0, 1, 1, 1, 1] }
    }

    // The wider layouts: the page on top fades in over the page it covers in
    // 200 ms, and fades out over it in 200 ms when it goes.
    Transition {
        id: fadeIn
        PropertyAction { property: "x"; value: 0 }
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 }
    }
    Transition {
        id: stayUnder
        PropertyAction { property: "x"; value: 0 }
        PropertyAction { property: "opacity"; value: 1 }
        PauseAnimation { duration: 200 }
    }
    Transition {
        id: showAtOnce
        PropertyAction { property: "x"; value: 0 }
        PropertyAction { property: "opacity"; value: 1 }
    }
    Transition {
        id: fadeOut
        PropertyAction { property: "x"; value: 0 }
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 }
    }

    // --- The pages over the tabs, one Component each ---

    Component {
        id: nodePageComponent
        NodeSelectionPage {
            id: nodePageItem
            page: root.nodeSelection
            // The window's notice bar shows the page's notices with the others.
            ownNotices: false
            StackView.onActivated: nodePageItem.page.pageOpened()
            StackView.onDeactivating: nodePageItem.page.pageClosed()
            onClosed: root.navigator.close()
        }
    }

    // The account and settings pages: each page counts as shown from its
    // creation until it leaves the stack (a page over it keeps it).
    Component {
        id: accountManagementComponent
        AccountManagementPage {
            id: accountManagementPage
            page: root.account.accountManagement
            Component.onCompleted: accountManagementPage.page.pageOpened()
            Component.onDestruction: accountManagementPage.page.pageClosed()
        }
    }
    Component {
        id: changePasswordComponent
        ChangePasswordPage {
            id: changePasswordPage
            page: root.account.changePassword
            Component.onCompleted: changePasswordPage.page.pageOpened()
            Component.onDestruction: changePasswordPage.page.pageClosed()
        }
    }
    Component {
        id: devicesComponent
        DeviceManagementPage {
            id: devicesPage
            page: root.account.devices
            Component.onCompleted: devicesPage.page.pageOpened()
            Component.onDestruction: devicesPage.page.pageClosed()
        }
    }
    Component {
        id: preferencesComponent
        AppPreferencesPage {
            id: preferencesPage
            page: root.account.preferences
            Component.onCompleted: preferencesPage.page.pageOpened()
            Component.onDestruction: preferencesPage.page.pageClosed()
        }
    }
    Component {
        id: languageComponent
        LanguageSettingsPage {
            id: languagePage
            page: root.account.language
            Component.onCompleted: languagePage.page.pageOpened()
            Component.onDestruction: languagePage.page.pageClosed()
        }
    }
    Component {
        id: aboutComponent
        AboutPage {
            id: aboutPage
            page: root.account.about
            Component.onCompleted: aboutPage.page.pageOpened()
            Component.onDestruction: aboutPage.page.pageClosed()
        }
    }

    Component {
        id: plansPageComponent
        MyPlansPage {
            onBack: root.navigator.close()
            onBuy: root.navigator.open(PageRoute.VipPlans)
        }
    }

    Component {
        id: vipPlansPageComponent
        VipPlansPage {
            page: root.vipPlans
            onClosed: root.navigator.close()
        }
    }

    Component {
        id: inviteCentreComponent
        InviteCentrePage {
            id: invitePage
            page: root.inviteCentre
            StackView.onActivated: { invitePage.page.showShareOnOpen = false; invitePage.opened() }
            StackView.onDeactivating: invitePage.page.pageClosed()
            onClosed: root.navigator.close()
        }
    }
    Component {
        id: inviteCentreShareComponent
        InviteCentrePage {
            id: invitePageWithShare
            page: root.inviteCentre
            StackView.onActivated: { invitePageWithShare.page.showShareOnOpen = true; invitePageWithShare.opened() }
            StackView.onDeactivating: invitePageWithShare.page.pageClosed()
            onClosed: root.navigator.close()
        }
    }
    Component {
        id: fillInviteCodeComponent
        FillInviteCodePage {
            id: fillPage
            page: root.fillInviteCode
            StackView.onActivated: fillPage.opened()
            StackView.onDeactivating: fillPage.page.pageClosed()
            onClosed: root.navigator.close()
        }
    }
    Component {
        id: pointsCentreComponent
        PointsCentrePage {
            id: pointsPage
            page: root.pointsCentre
            Component.onCompleted: pointsPage.opened()
            Component.onDestruction: pointsPage.page.pageClosed()
            onClosed: root.navigator.close()
        }
    }
    Component {
        id: feedbackComponent
        FeedbackPage {
            id: feedbackPage
            page: root.feedback
            StackView.onActivated: feedbackPage.opened()
            StackView.onDeactivating: feedbackPage.page.pageClosed()
            onClosed: root.navigator.close()
        }
    }

    FocusScope {
        id: tabsPage
        objectName: "tabsPage"
        focus: true
        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            StackLayout {
                objectName: "tabStack"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: root.currentTab
                HomeTab {
                    objectName: "homeTab"
                    vm: root.home
                }
                AccountTab { objectName: "accountTab"; account: root.account.tab }
            }

            Rectangle {
                objectName: "tabBar"
                Layout.fillWidth: true
                Layout.preferredHeight: 60
                color: Ui.tabBarBackground
                Rectangle {
                    anchors { left: parent.left; right: parent.right; top: parent.top }
                    height: 0.5
                    color: Ui.tabBarDivider
                }
                Rectangle {
                    anchors { left: parent.left; right: parent.right; bottom: parent.top }
                    height: 4
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "transparent" }
                        GradientStop { position: 1.0; color: Ui.tabBarShadow }
                    }
                }
                RowLayout {
                    anchors.fill: parent
                    spacing: 0
                    Repeater {
                        model: [
                            { label: "首页", outline: "M12 5.69l5 4.5V18h-2v-6H9v6H7v-7.81l5-4.5M12 3L2 12h3v8h6v-6h2v6h6v-8h3L12 3z", filled: "M10 20v-6h4v6h5v-8h3L12 3 2 12h3v8z" },
                            { label: "我的", outline: "M12 5.9c1.16 0 2.1.94 2.1 2.1s-.94 2.1-2.1 2.1S9.9 9.16 9.9 8s.94-2.1 2.1-2.1m0 9c2.97 0 6.1 1.46 6.1 2.1v1.1H5.9V17c0-.64 3.13-2.1 6.1-2.1M12 4C9.79 4 8 5.79 8 8s1.79 4 4 4 4-1.79 4-4-1.79-4-4-4zm0 9c-2.67 0-8 1.34-8 4v3h16v-3c0-2.66-5.33-4-8-4z", filled: "M12 12c2.21 0 4-1.79 4-4s-1.79-4-4-4-4 1.79-4 4 1.79 4 4 4zm0 2c-2.67 0-8 1.34-8 4v2h16v-2c0-2.66-5.33-4-8-4z" }
                        ]
                        // Reached by Tab; Space, Enter or a click opens the tab.
                        delegate: AbstractButton {
                            id: item
                            required property var modelData
                            required property int index
                            focusPolicy: Qt.TabFocus
                            Accessible.name: (L10n.revision, L10n.lang.tr(item.modelData.label))
                            onClicked: root.currentTab = item.index
                            Keys.onReturnPressed: item.clicked()
                            Keys.onEnterPressed: item.clicked()
                            FocusRing { control: item; inset: true }
                            readonly property bool selected: root.currentTab === index
                            property color tint: selected ? Ui.accountBlue : Ui.tabInactive
                            objectName: "tabItem" + index
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Behavior on tint { ColorAnimation { duration: 200 } }

                            Column {
                                anchors.centerIn: parent
                                spacing: 2
                                Shape {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: 24
                                    height: 24
                                    ShapePath {
                                        strokeWidth: -1
                                        fillColor: item.tint
                                        PathSvg { path: item.selected ? item.modelData.filled : item.modelData.outline }
                                    }
                                }
                                Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: (L10n.revision, L10n.lang.tr(item.modelData.label))
                                    textFormat: Text.PlainText
                                    color: item.tint
                                    font.pixelSize: 10 * Ui.textScale
                                    font.weight: item.selected ? Font.Medium : Font.Normal
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: if (root.currentTab !== item.index) root.currentTab = item.index
                            }
                        }
                    }
                }
            }
        }
    }
}

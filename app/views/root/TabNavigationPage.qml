pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Marovane.App

// The main screen once start-up is done: the home tab and the account tab,
// switched by a bar at the bottom. The account tab is built the first time
// it is shown; from then on both are kept alive. Pages open over the tabs
// like pages of a stack when the Navigator asks for their route; Escape or
// their back button closes them and the keyboard focus returns to where it
// was. A page is added as a file in routes/ (the page with how it opens and
// closes) and one line in `pageFor`.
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
    // The account tab is built when first shown, and kept.
    onCurrentTabChanged: {
        if (root.currentTab === 1 && accountTabLoader.status === Loader.Null)
            accountTabLoader.setSource("AccountTab.qml", { account: root.account.tab, signIn: root.account.signIn })
    }
    /// The routes of the pages over the tabs, lowest first.
    property var routes: []
    /// The route of the page on top; PageRoute.None when the tabs are shown.
    readonly property int topRoute: routes.length > 0 ? routes[routes.length - 1] : PageRoute.None
    /// The page over the tabs by its object name ("" when the tabs are shown).
    readonly property string openPage: stack.depth > 1 && stack.currentItem ? stack.currentItem.objectName : ""

    // The item that had the focus before a page was pushed; it gets it back.
    property Item focusBeforePage: null

    /// The file of `route`'s page (beside this one) and the properties it is
    /// made with; an empty file for a page not built yet. Pages are loaded by
    /// address when opened: none of them, nor what they use, is loaded with
    /// the tabs.
    function pageFor(route: int): var {
        const nav = root.navigator
        const acc = root.account
        switch (route) {
        case PageRoute.NodeSelection: return { file: "NodeSelectionRoute.qml", properties: { page: root.nodeSelection, navigator: nav } }
        case PageRoute.MyPlans: return { file: "MyPlansRoute.qml", properties: { plans: acc.myPlans, navigator: nav } }
        case PageRoute.AccountManagement: return { file: "AccountManagementRoute.qml", properties: { page: acc.accountManagement } }
        case PageRoute.ChangePassword: return { file: "ChangePasswordRoute.qml", properties: { page: acc.changePassword } }
        case PageRoute.DeviceManagement: return { file: "DeviceManagementRoute.qml", properties: { page: acc.devices } }
        case PageRoute.AppPreferences: return { file: "AppPreferencesRoute.qml", properties: { page: acc.preferences } }
        case PageRoute.LanguageSettings: return { file: "LanguageSettingsRoute.qml", properties: { page: acc.language } }
        case PageRoute.About: return { file: "AboutRoute.qml", properties: { page: acc.about } }
        case PageRoute.InviteCentre: return { file: "InviteCentreRoute.qml", properties: { page: root.inviteCentre, navigator: nav } }
        case PageRoute.InviteCentreWithShare: return { file: "InviteCentreShareRoute.qml", properties: { page: root.inviteCentre, navigator: nav } }
        case PageRoute.FillInviteCode: return { file: "FillInviteCodeRoute.qml", properties: { page: root.fillInviteCode, navigator: nav } }
        case PageRoute.Feedback: return { file: "FeedbackRoute.qml", properties: { page: root.feedback, signIn: acc.signIn, navigator: nav } }
        case PageRoute.PointsCentre: return { file: "PointsCentreRoute.qml", properties: { page: root.pointsCentre, navigator: nav } }
        case PageRoute.VipPlans:
            return { file: root.vipPlans ? "VipPlansRoute.qml" : "", properties: { page: root.vipPlans, navigator: nav } }
        }
        return { file: "", properties: {} }
    }

    function openRoute(route: int, replaceTop: bool) {
        if (route === root.topRoute) return
        const target = root.pageFor(route)
        if (target.file === "") {
            root.navigator.reportUnbuilt(route)
            return
        }
        if (replaceTop && stack.depth > 1) {
            stack.replace(stack.currentItem, target.file, target.properties, StackView.ReplaceTransition)
            root.routes = root.routes.slice(0, root.routes.length - 1).concat([route])
        } else {
            if (stack.depth === 1) root.focusBeforePage = Window.activeFocusItem
            stack.push(target.file, target.properties, StackView.PushTransition)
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
                // Loaded by address: nothing of the account tab is loaded
                // before it is first shown.
                Loader {
                    id: accountTabLoader
                    objectName: "accountTabLoader"
                }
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

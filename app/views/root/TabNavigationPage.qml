pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Marovane.App

// The main screen once start-up is done: the home tab and the account tab,
// both kept alive, switched by a bar at the bottom. The node selection page
// and the plans page open over the tabs like pages of a stack; Escape or
// their back button closes them and the keyboard focus returns to where it was.
Rectangle {
    id: root
    objectName: "tabNavigation"
    color: Ui.surface

    property int currentTab: 0
    /// The node page's state, created and bound by the application root.
    readonly property NodeSelectionViewModel nodePage: typeof nodeSelectionViewModel !== "undefined" ? nodeSelectionViewModel : null // qmllint disable unqualified
    /// The page over the tabs ("" when the tabs are shown).
    readonly property string openPage: stack.depth > 1 && stack.currentItem ? stack.currentItem.objectName : ""

    // The item that had the focus before a page was pushed; it gets it back.
    property Item focusBeforePage: null

    function openNodePage() {
        if (!root.nodePage || root.openPage === "nodeSelectionPage") return
        root.pushPage(nodePageComponent, StackView.PushTransition)
    }
    function openPlansPage(replaceTop) {
        if (root.openPage === "myPlansPage") return
        if (replaceTop && stack.depth > 1) {
            stack.replace(stack.currentItem, plansPageComponent, {}, StackView.ReplaceTransition)
            stack.currentItem.forceActiveFocus()
        } else {
            root.pushPage(plansPageComponent, StackView.PushTransition)
        }
    }
    function pushPage(component, transition) {
        if (stack.depth === 1) root.focusBeforePage = Window.activeFocusItem
        stack.push(component, {}, transition)
        stack.currentItem.forceActiveFocus()
    }
    function closePage() {
        if (stack.depth <= 1) return
        stack.pop(null)
        const back = root.focusBeforePage
        root.focusBeforePage = null
        if (back && back.visible) back.forceActiveFocus()
        else tabsPage.forceActiveFocus()
    }

    // Ctrl+1 / Ctrl+2 switch tabs as the bar does (not while a page is over them).
    Shortcut { sequence: "Ctrl+1"; enabled: stack.depth === 1; onActivated: root.currentTab = 0 }
    Shortcut { sequence: "Ctrl+2"; enabled: stack.depth === 1; onActivated: root.currentTab = 1 }

    StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: tabsPage
        // The node page fades in while growing from 0.95 to full size.
        pushEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.InOutQuad }
            NumberAnimation { property: "scale"; from: 0.95; to: 1; duration: 220; easing.type: Easing.InOutQuad }
        }
        pushExit: Transition {}
        popEnter: Transition {}
        popExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 160; easing.type: Easing.InOutQuad }
            NumberAnimation { property: "scale"; from: 1; to: 0.95; duration: 160; easing.type: Easing.InOutQuad }
        }
        replaceEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180 }
        }
        replaceExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
        }
    }

    Component {
        id: nodePageComponent
        NodeSelectionPage {
            id: nodePageItem
            page: root.nodePage
            // The window's notice bar shows the page's notices with the others.
            ownNotices: false
            StackView.onActivated: nodePageItem.page.pageOpened()
            StackView.onDeactivating: nodePageItem.page.pageClosed()
            onClosed: root.closePage()
            onPlansPageWanted: replacePage => root.openPlansPage(replacePage)
        }
    }

    Component {
        id: plansPageComponent
        MyPlansPage {
            onBack: root.closePage()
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
                    onNodePageRequested: root.openNodePage()
                    onPlansPageRequested: root.openPlansPage(false)
                }
                AccountTab { objectName: "accountTab" }
            }

            Rectangle {
                objectName: "tabBar"
                Layout.fillWidth: true
                Layout.preferredHeight: 60
                color: Ui.dark ? Ui.surfaceContainer : "white"
                Rectangle {
                    anchors { left: parent.left; right: parent.right; top: parent.top }
                    height: 0.5
                    color: Ui.dark ? Ui.outlineVariant : "#E5E5E5"
                }
                Rectangle {
                    anchors { left: parent.left; right: parent.right; bottom: parent.top }
                    height: 4
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "transparent" }
                        GradientStop { position: 1.0; color: "#0F000000" }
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
                        delegate: Item {
                            id: item
                            required property var modelData
                            required property int index
                            readonly property bool selected: root.currentTab === index
                            property color tint: selected ? "#0052D9" : "#8E8E93"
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

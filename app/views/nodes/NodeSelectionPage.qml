pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marovane.App

// The node-selection page: an app bar (close, title, speed test, refresh),
// one tab per group, the tab's line hint, the list header and the group's
// nodes. Escape closes it; a successful choice closes it too.
FocusScope {
    id: root
    objectName: "nodeSelectionPage"
    /// The page's state; the application creates it and binds its node switch.
    required property NodeSelectionViewModel page
    /// Show the page's notices in its own bar (off when the window shows the
    /// application's notices itself).
    property bool ownNotices: true
    signal closed()
    /// The account may not use the page or the group: open the plans page
    /// (`replacePage`: in place of this page).
    signal plansPageWanted(bool replacePage)

    focus: true
    Keys.onEscapePressed: root.closed()
    Connections {
        target: root.page
        function onCloseRequested() { root.closed() }
        function onPlansPageRequested(replacePage: bool) { root.plansPageWanted(replacePage) }
    }

    ProxyNodeListModel {
        id: nodes
        groupName: root.page.currentGroup
        autoConnectName: root.page.autoConnectName
    }

    Rectangle {
        anchors.fill: parent
        color: Ui.surface
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // App bar.
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56 * Ui.apFactor
            Layout.leftMargin: 4 * Ui.apFactor
            Layout.rightMargin: 8 * Ui.apFactor
            spacing: 4 * Ui.apFactor
            MinIconButton {
                objectName: "closeButton"
                iconName: "close"
                onClicked: root.closed()
            }
            Text {
                Layout.fillWidth: true
                text: (L10n.revision, L10n.lang.tr("选择节点"))
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20 * Ui.textScale
                font.weight: Font.Medium
                color: Ui.onSurface
            }
            TextButton {
                objectName: "speedTestButton"
                enabled: !root.page.speedTesting && !root.page.refreshing
                text: (L10n.revision, L10n.lang.tr("测速"))
                onClicked: root.page.speedTest()
                BusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    width: 16 * Ui.apFactor; height: width
                    running: root.page.speedTesting
                    visible: running
                }
            }
            TextButton {
                objectName: "refreshButton"
                enabled: !root.page.speedTesting && !root.page.refreshing
                text: (L10n.revision, L10n.lang.tr(root.page.refreshing ? "刷新中" : "刷新"))
                onClicked: root.page.refresh()
            }
        }

        // Tabs: one per group, scrollable.
        ListView {
            id: tabs
            objectName: "groupTabs"
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 44 * Ui.apFactor : 0
            Layout.leftMargin: 12 * Ui.apFactor
            Layout.rightMargin: 12 * Ui.apFactor
            visible: root.page.groups.length > 0
            orientation: ListView.Horizontal
            spacing: 8 * Ui.apFactor
            clip: true
            model: root.page.groups
            currentIndex: root.page.currentIndex
            activeFocusOnTab: true
            keyNavigationEnabled: true
            delegate: AbstractButton {
                id: tab
                required property string modelData
                required property int index
                readonly property bool current: modelData === root.page.currentGroup
                height: 32 * Ui.apFactor
                y: (tabs.height - height) / 2
                hoverEnabled: true
                onClicked: root.page.selectGroup(modelData)
                contentItem: Text {
                    text: tab.modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 14 * Ui.textScale
                    font.weight: Font.Medium
                    color: tab.current ? Ui.onPrimary : Ui.primary
                    verticalAlignment: Text.AlignVCenter
                    leftPadding: 14 * Ui.apFactor
                    rightPadding: 14 * Ui.apFactor
                }
                background: Rectangle {
                    radius: height / 2
                    color: tab.current ? Ui.primary : Ui.alpha(Ui.primary, tab.hovered ? 40 : 24)
                }
            }
        }

        // The line hint of the group shown.
        Text {
            objectName: "hintText"
            Layout.fillWidth: true
            Layout.leftMargin: 16 * Ui.apFactor
            Layout.rightMargin: 16 * Ui.apFactor
            Layout.topMargin: 6 * Ui.apFactor
            visible: root.page.currentGroup !== ""
            text: (L10n.revision, L10n.lang.tr("{group}线路: {hint}", {
                "group": root.page.currentGroup,
                "hint": L10n.lang.tr(root.page.hintFor(root.page.currentGroup))
            }))
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12 * Ui.textScale
            color: Ui.onSurfaceVariant
        }

        // List header: the same columns as the rows.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 36 * Ui.apFactor
            visible: root.page.groups.length > 0
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 16 * Ui.apFactor
                anchors.verticalCenter: parent.verticalCenter
                text: (L10n.revision, L10n.lang.tr("节点列表"))
                textFormat: Text.PlainText
                font.pixelSize: 12 * Ui.textScale
                color: Ui.onSurfaceVariant
            }
            Text {
                anchors.right: selectHeader.left
                anchors.rightMargin: 16 * Ui.apFactor
                anchors.verticalCenter: parent.verticalCenter
                width: 72 * Ui.apFactor
                horizontalAlignment: Text.AlignRight
                text: (L10n.revision, L10n.lang.tr("延迟"))
                textFormat: Text.PlainText
                font.pixelSize: 12 * Ui.textScale
                color: Ui.onSurfaceVariant
            }
            Text {
                id: selectHeader
                anchors.right: parent.right
                anchors.rightMargin: 16 * Ui.apFactor
                anchors.verticalCenter: parent.verticalCenter
                width: 20 * Ui.apFactor
                horizontalAlignment: Text.AlignHCenter
                text: (L10n.revision, L10n.lang.tr("选择"))
                textFormat: Text.PlainText
                font.pixelSize: 12 * Ui.textScale
                color: Ui.onSurfaceVariant
            }
        }

        ProxyGroupView {
            objectName: "groupView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.page.groups.length > 0
            nodes: nodes
            focus: true
            onChosen: name => root.page.chooseNode(root.page.currentGroup, name)
        }

        NullStatus {
            objectName: "emptyStatus"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.page.groups.length === 0
            illustration: "proxy"
            label: (L10n.revision, L10n.lang.nullTip(L10n.lang.message("proxies")))
        }
    }

    // The latest notice, for a few seconds at the bottom.
    Rectangle {
        id: toast
        objectName: "noticeBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24 * Ui.apFactor
        width: Math.min(parent.width - 48 * Ui.apFactor, noticeText.implicitWidth + 32 * Ui.apFactor)
        height: noticeText.implicitHeight + 20 * Ui.apFactor
        radius: 8
        color: Ui.inverseSurface
        visible: opacity > 0
        opacity: 0
        Text {
            id: noticeText
            anchors.centerIn: parent
            width: parent.width - 32 * Ui.apFactor
            text: root.page.notice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 13 * Ui.textScale
            color: Ui.onInverseSurface
        }
        SequentialAnimation {
            id: showNotice
            NumberAnimation { target: toast; property: "opacity"; to: 1; duration: 150 }
            PauseAnimation { duration: 3000 }
            NumberAnimation { target: toast; property: "opacity"; to: 0; duration: 300 }
        }
        Connections {
            target: root.page
            function onNoticeChanged() { if (root.ownNotices) showNotice.restart() }
        }
    }
}

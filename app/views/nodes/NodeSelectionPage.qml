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
    /// Escape or the close button (a successful choice closes the page
    /// through the view-model's navigator).
    signal closed()

    focus: true
    Keys.onEscapePressed: root.closed()

    ProxyNodeListModel {
        id: nodes
        groupName: root.page.currentGroup
        autoConnectName: root.page.autoConnectName
    }

    // The delay and selection columns, shared by the header and the rows: as
    // wide as their widest caption in the language shown (72 and 20 at least).
    readonly property real delayColumnWidth: Math.ceil(Math.max(72 * Ui.apFactor, delayHeader.implicitWidth,
                                                                delayCaptions.widest))
    /// The width the page's content takes: all of a narrow window, 960 of a wide one.
    readonly property real contentWidth: Math.min(root.width, 960 * Ui.apFactor)
    readonly property real markColumnWidth: Math.ceil(Math.max(20 * Ui.apFactor, selectHeader.implicitWidth))

    Rectangle {
        anchors.fill: parent
        color: Ui.nodePageBackground
    }

    // The widest delay caption a row can show.
    Repeater {
        id: delayCaptionsRepeater
        model: ["未测速", "测速中", "测速失败"]
        delegate: Text {
            required property string modelData
            visible: false
            text: (L10n.revision, L10n.lang.tr(modelData))
            textFormat: Text.PlainText
            font.pixelSize: 13 * Ui.textScale
        }
    }
    QtObject {
        id: delayCaptions
        readonly property real widest: {
            let widest = 0
            for (let i = 0; i < delayCaptionsRepeater.count; ++i) {
                const caption = delayCaptionsRepeater.itemAt(i)
                if (caption) widest = Math.max(widest, caption.implicitWidth)
            }
            return widest
        }
    }

    // On a wide window the page keeps a readable width, centred.
    ColumnLayout {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.contentWidth
        spacing: 0

        // App bar: close, the title, the speed test and the refresh. Placed
        // by anchors: the actions change width when they drop their labels.
        Item {
            id: appBar
            // Narrow windows and large text keep the actions' icons and drop
            // their labels, so the title is never cut short.
            readonly property bool compact: root.contentWidth < 560 * Ui.apFactor * Ui.textScale
            Layout.fillWidth: true
            Layout.preferredHeight: 56 * Ui.apFactor
            NodeBarButton {
                id: closeAction
                objectName: "closeButton"
                anchors.left: parent.left
                anchors.leftMargin: 6 * Ui.apFactor
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                iconOnly: true
                text: (L10n.revision, L10n.lang.tr("关闭"))
                onClicked: root.closed()
            }
            Text {
                objectName: "pageTitle"
                anchors.left: closeAction.right
                anchors.leftMargin: 8 * Ui.apFactor
                anchors.right: actions.left
                anchors.rightMargin: 4 * Ui.apFactor
                anchors.verticalCenter: parent.verticalCenter
                text: (L10n.revision, L10n.lang.tr("选择节点"))
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20 * Ui.textScale
                font.weight: Font.DemiBold
                color: Ui.nodeInk
            }
            Row {
                id: actions
                anchors.right: parent.right
                anchors.rightMargin: 8 * Ui.apFactor
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4 * Ui.apFactor
                NodeBarButton {
                    objectName: "speedTestButton"
                    iconName: "speed"
                    iconOnly: appBar.compact
                    busy: root.page.speedTesting
                    enabled: !root.page.speedTesting && !root.page.refreshing
                    text: (L10n.revision, L10n.lang.tr("测速"))
                    onClicked: root.page.speedTest()
                }
                NodeBarButton {
                    objectName: "refreshButton"
                    iconName: "refresh"
                    iconOnly: appBar.compact
                    busy: root.page.refreshing
                    enabled: !root.page.speedTesting && !root.page.refreshing
                    text: (L10n.revision, L10n.lang.tr(root.page.refreshing ? "刷新中" : "刷新"))
                    onClicked: root.page.refresh()
                }
            }
        }

        // Tabs: one per group, scrollable; the current one filled in the
        // page's blue, the others in its pale tint.
        ListView {
            id: tabs
            objectName: "groupTabs"
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 44 * Ui.apFactor : 0
            Layout.leftMargin: 8 * Ui.apFactor
            Layout.rightMargin: 8 * Ui.apFactor
            // Room for a focused tab's ring inside the clipped strip.
            leftMargin: 4 * Ui.apFactor
            rightMargin: 4 * Ui.apFactor
            visible: root.page.groups.length > 0
            orientation: ListView.Horizontal
            spacing: 8 * Ui.apFactor
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: root.page.groups
            currentIndex: root.page.currentIndex
            delegate: AbstractButton {
                id: tab
                required property string modelData
                required property int index
                readonly property bool current: modelData === root.page.currentGroup
                objectName: "groupTab" + index
                height: 32 * Ui.apFactor
                y: (tabs.height - height) / 2
                hoverEnabled: true
                activeFocusOnTab: true
                Accessible.name: tab.modelData
                onClicked: root.page.selectGroup(modelData)
                Keys.onReturnPressed: tab.clicked()
                Keys.onEnterPressed: tab.clicked()
                onActiveFocusChanged: if (activeFocus) tabs.positionViewAtIndex(tab.index, ListView.Contain)
                contentItem: Text {
                    text: tab.modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 14 * Ui.textScale
                    font.weight: Font.Medium
                    color: tab.current ? Ui.onNodeAccent : Ui.nodeAccent
                    verticalAlignment: Text.AlignVCenter
                    leftPadding: 14 * Ui.apFactor
                    rightPadding: 14 * Ui.apFactor
                }
                background: Rectangle {
                    radius: height / 2
                    color: tab.current ? Ui.nodeAccent : Ui.nodeAccentContainer
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: tab.current ? Ui.onNodeAccent : Ui.nodeAccent
                        opacity: tab.down ? 0.14 : tab.hovered && !tab.current ? 0.08 : 0
                    }
                }
                FocusRing { control: tab; controlRadius: tab.height / 2 }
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
            color: Ui.nodeMuted
        }

        // List header: the same columns as the rows.
        Item {
            objectName: "listHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 36 * Ui.apFactor
            visible: root.page.groups.length > 0
            Text {
                objectName: "nodesHeader"
                anchors.left: parent.left
                anchors.leftMargin: 16 * Ui.apFactor
                anchors.right: delayHeader.left
                anchors.rightMargin: 8 * Ui.apFactor
                anchors.verticalCenter: parent.verticalCenter
                text: (L10n.revision, L10n.lang.tr("节点列表"))
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12 * Ui.textScale
                color: Ui.nodeMuted
            }
            Text {
                id: delayHeader
                objectName: "delayHeader"
                anchors.right: selectHeader.left
                anchors.rightMargin: 16 * Ui.apFactor
                anchors.verticalCenter: parent.verticalCenter
                width: root.delayColumnWidth
                horizontalAlignment: Text.AlignRight
                text: (L10n.revision, L10n.lang.tr("延迟"))
                textFormat: Text.PlainText
                font.pixelSize: 12 * Ui.textScale
                color: Ui.nodeMuted
            }
            Text {
                id: selectHeader
                objectName: "selectHeader"
                anchors.right: parent.right
                anchors.rightMargin: 16 * Ui.apFactor
                anchors.verticalCenter: parent.verticalCenter
                width: root.markColumnWidth
                horizontalAlignment: Text.AlignHCenter
                text: (L10n.revision, L10n.lang.tr("选择"))
                textFormat: Text.PlainText
                font.pixelSize: 12 * Ui.textScale
                color: Ui.nodeMuted
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Ui.nodeDivider
            }
        }

        ProxyGroupView {
            objectName: "groupView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.page.groups.length > 0
            nodes: nodes
            delayColumnWidth: root.delayColumnWidth
            markColumnWidth: root.markColumnWidth
            focus: true
            onChosen: name => root.page.chooseNode(root.page.currentGroup, name)
        }

        NullStatus {
            objectName: "emptyStatus"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.page.groups.length === 0
            illustration: "proxy"
            backdrop: Ui.nodeAccentContainer
            labelColor: Ui.nodeMuted
            drawingInk: Ui.nodeAccent
            drawingPaper: Ui.nodePageBackground
            drawingLine: Ui.nodeRing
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
        color: Ui.nodeInk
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
            color: Ui.nodePageBackground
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

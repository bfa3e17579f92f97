import QtQuick
import Marovane.App

// The home tab in a fixed state over a stand-in view-model, for screenshots
// (see scripts/render-home): disconnected, connecting, connected, notice,
// announcement; with the notice card and the loading chip over it.
Item {
    id: root
    objectName: "homePreview"
    property string previewState: "disconnected"
    property bool darkScheme: false
    property real textScale: 1
    property bool withBanner: false
    /// The notice queue the program fills in the "notice" state.
    required property StatusNoticeModel notices

    Component.onCompleted: {
        Ui.dark = root.darkScheme
        Ui.textScale = root.textScale
    }

    QtObject {
        id: flowStandIn
        readonly property int status: root.previewState === "connecting" ? 1
                                      : (root.previewState === "connected" ? 2 : 0)
        readonly property bool ready: true
        readonly property bool running: status === 2
        readonly property string label: ["点击连线", "连接中", "已连接", "关闭中"][status]
        readonly property color stateColor: status === 0 ? "#AEAEB2" : "#5D9EFF"
        readonly property bool ringVisible: status === 1
        readonly property bool ringTurning: false
        readonly property string runningTime: "01:02:03"
        readonly property bool showRunningTime: status === 2
        readonly property bool preparing: false
        function tap() {}
    }
    QtObject {
        id: vmStandIn
        readonly property var connection: flowStandIn
        readonly property var nodeCheck: ({ loading: root.previewState === "connecting" })
        readonly property bool planVip: root.previewState !== "notice"
        readonly property string planRemaining: "93.4"
        readonly property int planDays: 27
        readonly property string nodeLabel: root.previewState === "connected" ? "香港 HK-01 高速专线 IEPL" : "自动连接"
        readonly property bool nodeAutomatic: nodeLabel === "自动连接"
        readonly property string uploadTotal: root.previewState === "connected" ? "12.4MB" : "0B"
        readonly property string downloadTotal: root.previewState === "connected" ? "286.7MB" : "0B"
        readonly property string uploadSpeed: root.previewState === "connected" ? "18.2KB" : "0B"
        readonly property string downloadSpeed: root.previewState === "connected" ? "1.3MB" : "0B"
        readonly property bool globalMode: root.previewState === "connected"
        readonly property bool switching: false
        readonly property bool bannerShown: root.withBanner
        readonly property string bannerUrl: ""
        readonly property bool announcementOpen: root.previewState === "announcement"
        readonly property string announcementTitle: L10n.lang.tr("系统公告")
        readonly property string announcementContent: "<b>12 月 20 日 02:00–04:00</b> 服务器维护升级，期间连接可能短暂中断。\n\n维护完成后无需任何操作，应用会自动恢复连接。感谢您的耐心与支持！"
        readonly property string announcementUpdatedAt: "2026-12-16 09:30"
        readonly property bool updateOpen: false
        readonly property bool updateForced: false
        readonly property string updateVersion: ""
        readonly property string updateText: ""
        readonly property bool popupOpen: false
        readonly property string popupImage: ""
        function firstFrameShown() {}
        function speedTest() {}
        function statusCardTap() {}
        function changeMode(mode) {}
        function confirmAnnouncement() {}
        function closeUpdate() {}
        function openUpdateDownload() {}
        function closePopup() {}
        function tapPopup() {}
    }

    HomeTab {
        anchors.fill: parent
        vm: vmStandIn
    }

    // The application-wide notice card, as the plan gate raises it (the
    // program queues the notice), and the loading chip below it.
    NoticeBar {
        anchors.fill: parent
        notices: root.notices
    }
}

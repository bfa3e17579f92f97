import QtQuick
import QtQuick.Controls
import Marovane.App

// The home tab: the app bar, the banner, the connect button, the plan button,
// the connection status card and the mode switch;
// over it the update, announcement and popup-ad dialogs. Everything it shows
// and does goes through its view-model.
Item {
    id: root
    objectName: "homeTab"

    /// The view-model (it also opens the pages over the tabs).
    required property HomeViewModel vm

    Rectangle {
        anchors.fill: parent
        color: Ui.homeBackground
    }

    Connections {
        target: root.vm
        function onSnackbar(text: string, tone: string, durationMs: int) {
            toast.duration = durationMs
            const shown = L10n.lang.tr(text)
            if (tone === "success") toast.show(shown, Ui.homeSuccess)
            else if (tone === "warning") toast.show(shown, Ui.homeWarning)
            else toast.show(shown, Ui.homeCharcoal)
        }
    }

    Component.onCompleted: firstFrame.start()
    // The post-frame work starts on the turn after the tab is built.
    Timer { id: firstFrame; interval: 0; onTriggered: root.vm.firstFrameShown() }

    HomeAppBar {
        id: appBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: implicitHeight
        onCartClicked: root.vm.openPlansPage()
    }

    Flickable {
        id: page
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: Math.max(height, column.fixedHeight + column.buttonSize)
        ScrollBar.vertical: ScrollBar { policy: page.contentHeight > page.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        Item {
            id: column
            width: page.width
            height: page.contentHeight
            readonly property real laneWidth: Math.min(width - 48, Ui.ap(440))
            // Everything but the banner and the connect button.
            readonly property real restHeight: planButton.height + 12 + statusCard.height + 12
                                               + modeSwitch.height + 12 + 24
            readonly property real minButton: 150
            // The banner gives way to the controls: it shrinks when the window is
            // short and stays away when it would be a sliver.
            readonly property real bannerRoom: Math.min(Ui.ap(120), (width - 32) / 3.2,
                                                        page.height - restHeight - minButton - 8)
            readonly property bool bannerVisible: root.vm.bannerShown && bannerRoom >= 56
            readonly property real bannerHeight: bannerVisible ? bannerRoom + 8 : 0
            readonly property real fixedHeight: bannerHeight + restHeight
            readonly property real buttonSize: Math.max(minButton, Math.min(300, page.height - fixedHeight))
            readonly property real free: Math.max(0, page.height - fixedHeight - buttonSize)

            Column {
                width: parent.width
                Item { width: 1; height: column.bannerVisible ? 8 : 0 }
                HomeBanner {
                    visible: column.bannerVisible
                    x: 16
                    width: parent.width - 32
                    height: column.bannerVisible ? column.bannerHeight - 8 : 0
                    imageUrl: root.vm.bannerUrl
                    look: root.vm.bannerLook
                    onClicked: root.vm.openPlansPage()
                    onPictureDone: (url, loaded) => root.vm.bannerPictureDone(url, loaded)
                }
                Item { width: 1; height: column.free / 5 }
                ConnectButton {
                    width: column.buttonSize
                    height: column.buttonSize
                    anchors.horizontalCenter: parent.horizontalCenter
                    flow: root.vm.connection
                }
                Item { width: 1; height: column.free / 5 }
                PlanButton {
                    id: planButton
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(Ui.ap(312), parent.width - 48)
                    height: implicitHeight
                    vip: root.vm.planVip
                    remaining: root.vm.planRemaining
                    days: root.vm.planDays
                    onClicked: root.vm.openPlansPage()
                }
                Item { width: 1; height: 12 }
                ConnectionStatusCard {
                    id: statusCard
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: column.laneWidth
                    height: implicitHeight
                    ready: root.vm.connection.ready
                    nodeAutomatic: root.vm.nodeAutomatic
                    nodeLabel: root.vm.nodeLabel
                    checking: root.vm.nodeCheck.loading
                    onTapped: root.vm.statusCardTap()
                    onSpeedTestRequested: root.vm.speedTest()
                }
                Item { width: 1; height: 12 }
                ModeSwitch {
                    id: modeSwitch
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: column.laneWidth
                    height: implicitHeight
                    globalMode: root.vm.globalMode
                    switching: root.vm.switching
                    onChosen: mode => root.vm.changeMode(mode)
                }
            }
        }
    }

    ToastHost {
        id: toast
        anchors.fill: parent
        duration: 1000
    }

    AnnouncementDialog {
        shown: root.vm.announcementOpen
        title: root.vm.announcementTitle
        content: root.vm.announcementContent
        updatedAt: root.vm.announcementUpdatedAt
        onConfirmed: root.vm.confirmAnnouncement()
    }
    UpdateDialog {
        shown: root.vm.updateOpen
        forced: root.vm.updateForced
        version: root.vm.updateVersion
        notes: root.vm.updateText
        onUpdateNow: root.vm.openUpdateDownload()
        onLater: root.vm.closeUpdate()
    }
    PopupAdDialog {
        shown: root.vm.popupOpen
        image: root.vm.popupImage
        look: root.vm.popupLook
        title: root.vm.popupTitle
        onTapped: root.vm.tapPopup()
        onPictureDone: (url, loaded) => root.vm.popupPictureDone(url, loaded)
        onDismissed: root.vm.closePopup()
    }
}

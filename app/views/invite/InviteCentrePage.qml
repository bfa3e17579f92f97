pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// The invite centre: this month's rewards and progress, the month's
// figures, the benefits with their claim buttons, and the doors to the
// share dialog, the reward records and the terms. Pull down to reload;
// Escape or the back arrow closes the page.
Rectangle {
    id: root
    objectName: "inviteCentrePage"
    required property InviteCentreModel page
    signal closed()
    color: Ui.accountBackground
    focus: true
    Keys.onEscapePressed: root.closed()

    /// No dialog or sheet lies over the page.
    readonly property bool onTop: !shareDialog.visible && !choiceDialog.visible && !claimingDialog.visible
                                  && !termsSheet.visible && !recordsSheet.visible

    /// The page is shown: loads afresh and, when asked, opens the share dialog after the first frame.
    function opened() {
        root.page.pageOpened()
        afterFirstFrame.restart()
    }

    Timer {
        id: afterFirstFrame
        interval: 0
        onTriggered: root.page.firstFrameShown(root.onTop)
    }

    Connections {
        target: root.page
        function onShareRequested() { shareDialog.open() }
        function onRewardChoiceRequested(level) {
            choiceDialog.level = level
            choiceDialog.open()
        }
    }
    Connections {
        target: root.page.share
        function onToast(kind, text) {
            if (kind === PageToast.Success) toasts.showSuccess(text)
            else if (kind === PageToast.Warning) toasts.showWarning(text)
            else toasts.showError(text)
        }
    }

    component Card: Rectangle {
        default property alias content: inner.data
        width: parent ? parent.width : 0
        height: inner.implicitHeight + 32
        radius: 16
        color: Ui.accountCard
        Column {
            id: inner
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12
        }
    }
    component Pill: AbstractButton {
        id: pill
        property bool muted: false
        implicitWidth: pillText.implicitWidth + 24
        implicitHeight: 30
        activeFocusOnTab: !muted
        hoverEnabled: !muted
        contentItem: pillText
        // A child of its own: ids inside an object given to contentItem stop its deferral.
        Text {
            id: pillText
            text: pill.text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: pill.muted ? Ui.mutedAction : Ui.rewardOrange
            font.pixelSize: 13 * Ui.textScale
            font.weight: Font.Medium
        }
        background: Rectangle {
            radius: height / 2
            color: pill.muted ? Ui.mutedActionContainer : Ui.rewardOrangeContainer
            border.width: pill.visualFocus ? 2 : 0
            border.color: Ui.rewardOrange
            opacity: pill.hovered ? 0.85 : 1
        }
    }
    component BenefitRow: Item {
        id: benefit
        property string title
        property string subtitle
        default property alias trailing: actionHolder.data
        width: parent ? parent.width : 0
        implicitHeight: Math.max(texts.implicitHeight, 36) + 8
        Rectangle {
            id: badge
            width: 36; height: 36; radius: 18
            anchors.verticalCenter: parent.verticalCenter
            color: Ui.rewardOrangeContainer
            InviteIcon { anchors.centerIn: parent; name: "gift"; size: 20; color: Ui.rewardOrange }
        }
        Column {
            id: texts
            anchors.left: badge.right
            anchors.leftMargin: 12
            anchors.right: actionHolder.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                width: parent.width
                text: benefit.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Ui.onSurface
                font.pixelSize: 14 * Ui.textScale
                font.weight: Font.Medium
            }
            Text {
                width: parent.width
                text: benefit.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Ui.onSurfaceVariant
                font.pixelSize: 12 * Ui.textScale
            }
        }
        Item {
            id: actionHolder
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    AppBarWidget {
        id: bar
        width: parent.width
        title: L10n.lang.tr("邀新人")
        onBack: root.closed()
        TextButton {
            objectName: "inviteRulesLink"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.lang.tr("奖励规则")
            onClicked: termsSheet.open()
        }
    }

    Item {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            objectName: "inviteLoading"
            anchors.centerIn: parent
            visible: root.page.view === InviteCentreModel.Loading
            running: visible
        }

        Column {
            objectName: "inviteFailed"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 360)
            visible: root.page.view === InviteCentreModel.Failed
            spacing: 12
            InviteIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; size: 48; color: Ui.error }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.lang.tr("加载失败")
                textFormat: Text.PlainText
                color: Ui.onSurface
                font.pixelSize: 16 * Ui.textScale
                font.weight: Font.Medium
            }
            Text {
                objectName: "inviteFailureMessage"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.page.failureMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Ui.onSurfaceVariant
                font.pixelSize: 14 * Ui.textScale
            }
            TextButton {
                objectName: "inviteRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.lang.tr("重试")
                onClicked: root.page.refresh()
            }
        }

        BusyIndicator {
            objectName: "inviteRefreshing"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            z: 2
            width: 32
            height: 32
            visible: root.page.refreshing && root.page.view === InviteCentreModel.Ready
            running: visible
        }

        Flickable {
            id: content
            objectName: "inviteContent"
            anchors.fill: parent
            visible: root.page.view === InviteCentreModel.Ready
            contentHeight: column.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            // Pull down past the top to reload.
            onDragEnded: if (contentY < -64) root.page.refresh()
            ScrollBar.vertical: CommonScrollBar {}

            Column {
                id: column
                x: Math.round((content.width - width) / 2)
                y: 16
                width: Math.min(content.width - 32, 640)
                spacing: 12

                // 1. The banner.
                Rectangle {
                    objectName: "inviteBanner"
                    width: parent.width
                    height: 148
                    radius: 16
                    clip: true
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        // Dark: a deep blue, so the white headline keeps its contrast.
                        GradientStop { position: 0; color: Ui.dark ? Ui.accountBlueContainer : Ui.accountBlue }
                        GradientStop { position: 1; color: Ui.dark ? Qt.darker(Ui.accountBlue, 2.1) : Qt.lighter(Ui.accountBlue, 1.45) }
                    }
                    Image {
                        anchors.fill: parent
                        source: "qrc:/assets/images/invite/invite_illustration.svg"
                        sourceSize.width: 640
                        fillMode: Image.PreserveAspectCrop
                        // Its light washes would pale the dark banner.
                        opacity: Ui.dark ? 0.55 : 0.9
                    }
                    Text {
                        x: 20
                        y: 20
                        width: parent.width * 0.6
                        text: L10n.lang.tr("邀新人，壕礼送不停")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: "white"
                        font.pixelSize: 22 * Ui.textScale
                        font.weight: Font.Bold
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: parent.width * 0.22
                        width: 72; height: 72; radius: 36
                        color: Ui.alpha("white", 60)
                        InviteIcon { anchors.centerIn: parent; name: "gift"; size: 44; color: "white" }
                    }
                }

                // 2. This month's rewards and progress.
                Card {
                    objectName: "inviteMonthCard"
                    Item {
                        width: parent.width
                        height: Math.max(monthTitle.implicitHeight, recordsLink.implicitHeight)
                        Row {
                            id: monthTitle
                            spacing: 8
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                text: L10n.lang.tr("本月奖励")
                                textFormat: Text.PlainText
                                color: Ui.onSurface
                                font.pixelSize: 16 * Ui.textScale
                                font.weight: Font.DemiBold
                            }
                            Text {
                                objectName: "inviteMonthRange"
                                anchors.baseline: parent.children[0].baseline
                                text: root.page.monthRange
                                textFormat: Text.PlainText
                                color: Ui.onSurfaceVariant
                                font.pixelSize: 12 * Ui.textScale
                            }
                        }
                        AbstractButton {
                            id: recordsLink
                            objectName: "inviteRecordsLink"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            activeFocusOnTab: true
                            implicitWidth: linkRow.implicitWidth + 8
                            implicitHeight: 28
                            onClicked: recordsSheet.open()
                            contentItem: contents
                            // A child of its own: ids inside an object given to contentItem stop its deferral.
                            Item {
                                id: contents
                                Row {
                                    id: linkRow
                                    anchors.centerIn: parent
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: L10n.lang.tr("奖励记录")
                                        textFormat: Text.PlainText
                                        color: Ui.onSurfaceVariant
                                        font.pixelSize: 13 * Ui.textScale
                                    }
                                    InviteIcon { name: "chevron"; size: 16; color: Ui.onSurfaceVariant; anchors.verticalCenter: parent.verticalCenter }
                                }
                            }
                            background: Rectangle { radius: 6; color: recordsLink.hovered || recordsLink.visualFocus ? Ui.alpha(Ui.onSurface, 20) : "transparent" }
                        }
                    }
                    Flow {
                        width: parent.width
                        spacing: 2
                        Text {
                            text: L10n.lang.tr("邀请新用户，最高奖")
                            textFormat: Text.PlainText
                            color: Ui.onSurface
                            font.pixelSize: 14 * Ui.textScale
                        }
                        Text {
                            text: L10n.lang.tr("70天套餐+积分+40%返佣")
                            textFormat: Text.PlainText
                            color: Ui.rewardOrange
                            font.pixelSize: 14 * Ui.textScale
                            font.weight: Font.DemiBold
                        }
                    }
                    Text {
                        width: parent.width
                        text: L10n.lang.tr("系统检测为有效用户后，立即计入有效邀请")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Ui.onSurfaceVariant
                        font.pixelSize: 12 * Ui.textScale
                    }
                    InviteProgressStrip {
                        width: parent.width
                        page: root.page
                    }
                }

                // 3. This month's figures.
                Card {
                    objectName: "inviteStatsCard"
                    Row {
                        spacing: 16
                        Text {
                            text: L10n.lang.tr("本月累计")
                            textFormat: Text.PlainText
                            color: Ui.onSurface
                            font.pixelSize: 16 * Ui.textScale
                            font.weight: Font.DemiBold
                        }
                        Text {
                            anchors.baseline: parent.children[0].baseline
                            text: L10n.lang.tr("半年累计")
                            textFormat: Text.PlainText
                            color: Ui.mutedAction
                            font.pixelSize: 14 * Ui.textScale
                        }
                    }
                    Row {
                        id: figures
                        width: parent.width
                        Repeater {
                            model: [
                                { caption: "填邀请码(人)", value: root.page.fillInviteCount },
                                { caption: "有效邀请(人)", value: root.page.validInviteCount },
                                { caption: "普通积分", value: root.page.normalPoints },
                                { caption: "佣金积分", value: root.page.commissionPoints }
                            ]
                            delegate: Column {
                                id: figure
                                required property var modelData
                                required property int index
                                width: figures.width / 4
                                spacing: 4
                                Text {
                                    objectName: "inviteFigure" + figure.index
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: figure.modelData.value
                                    textFormat: Text.PlainText
                                    color: Ui.onSurface
                                    font.pixelSize: 22 * Ui.textScale
                                    font.weight: Font.Bold
                                }
                                Text {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    text: L10n.lang.tr(figure.modelData.caption)
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: Ui.onSurfaceVariant
                                    font.pixelSize: 12 * Ui.textScale
                                }
                            }
                        }
                    }
                }

                // 4. This month's benefits.
                Card {
                    objectName: "inviteBenefitsCard"
                    Row {
                        spacing: 8
                        Text {
                            text: L10n.lang.tr("本月福利")
                            textFormat: Text.PlainText
                            color: Ui.onSurface
                            font.pixelSize: 16 * Ui.textScale
                            font.weight: Font.DemiBold
                        }
                        Text {
                            anchors.baseline: parent.children[0].baseline
                            text: L10n.lang.tr("可选套餐或积分")
                            textFormat: Text.PlainText
                            color: Ui.onSurfaceVariant
                            font.pixelSize: 12 * Ui.textScale
                        }
                    }
                    BenefitRow {
                        title: L10n.lang.tr("充值反佣，高达40%")
                        subtitle: L10n.lang.tr("新用户填写邀请码后，可获得其首充订单金额的40%作为返利。\n以积分方式发放，可提取或退换套餐")
                        Pill {
                            objectName: "inviteRebateAction"
                            text: L10n.lang.tr("去邀请")
                            onClicked: root.page.inviteAction(root.onTop)
                        }
                    }
                    Repeater {
                        model: root.page.tiers
                        delegate: BenefitRow {
                            id: tierRow
                            required property string description
                            required property int requiredCount
                            required property int action
                            required property int index
                            objectName: "inviteTier" + index
                            title: description
                            subtitle: L10n.lang.tr("本月有效邀请{value}位新用户", { value: requiredCount })
                            Pill {
                                objectName: "inviteTierAction" + tierRow.index
                                muted: tierRow.action === InviteTierListModel.Claimed
                                text: tierRow.action === InviteTierListModel.Claimed ? L10n.lang.tr("已领取")
                                    : tierRow.action === InviteTierListModel.Claim ? L10n.lang.tr("领取奖励")
                                    : L10n.lang.tr("去邀请")
                                onClicked: root.page.tierTapped(tierRow.index, root.onTop)
                            }
                        }
                    }
                }
            }
        }
    }

    InviteShareDialog {
        id: shareDialog
        share: root.page.share
    }
    RewardChoiceDialog {
        id: choiceDialog
        onChosen: (level, rewardType) => root.page.claim(level, rewardType)
        // The keyboard comes back to the page (Escape then leaves it).
        onClosed: root.forceActiveFocus()
    }
    Popup {
        id: claimingDialog
        objectName: "inviteClaiming"
        parent: Overlay.overlay
        visible: root.page.claiming
        modal: true
        closePolicy: Popup.NoAutoClose
        onClosed: root.forceActiveFocus()
        x: Math.round(((Overlay.overlay ? Overlay.overlay.width : 0) - width) / 2)
        y: Math.round(((Overlay.overlay ? Overlay.overlay.height : 0) - height) / 2)
        width: 88
        height: 88
        Overlay.modal: Rectangle { color: Ui.scrim }
        background: Rectangle { radius: 16; color: Ui.accountCard }
        contentItem: Item { BusyIndicator { anchors.centerIn: parent; running: claimingDialog.visible } }
    }
    InviteTermsSheet { id: termsSheet }
    RewardRecordsSheet {
        id: recordsSheet
        records: root.page.records
    }
    // Over the dialogs too: a failed copy is told while the share dialog stays.
    ToastHost {
        id: toasts
        parent: Overlay.overlay
        anchors.fill: parent
        z: 1000
    }
}

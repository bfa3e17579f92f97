pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// The points centre: the balance in a blue header, the task centre, the
// traffic exchange card, the plans that can be had for points in two
// columns, and a fixed tip. Escape or the white back arrow closes the page.
Rectangle {
    id: root
    objectName: "pointsCentrePage"
    required property PointsCentreModel page
    signal closed()
    color: Ui.accountBackground
    focus: true
    Keys.onEscapePressed: root.closed()

    /// The page is shown: the plans load afresh.
    function opened() { root.page.pageOpened() }

    readonly property color headerBlue: Ui.dark ? Qt.darker(Ui.accountBlue, 1.6) : Ui.accountBlue

    Connections {
        target: root.page
        function onConfirmRequested() { confirmDialog.open() }
        function onToast(kind, text) {
            if (kind === PointsCentreModel.Success) toasts.show(text, Ui.accountBlue)
            else toasts.showError(text)
        }
    }
    Connections {
        target: root.page.traffic
        function onFailed(text) { toasts.showError(text) }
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
    component Caption: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Ui.onSurfaceVariant
        font.pixelSize: 12 * Ui.textScale
    }
    component Heading: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Ui.onSurface
        font.pixelSize: 16 * Ui.textScale
        font.weight: Font.DemiBold
    }
    component Figure: Column {
        id: figure
        property string caption
        spacing: 2
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "0"
            textFormat: Text.PlainText
            color: Ui.onSurface
            font.pixelSize: 18 * Ui.textScale
            font.weight: Font.DemiBold
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 2
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: figure.caption
                textFormat: Text.PlainText
                color: Ui.onSurfaceVariant
                font.pixelSize: 12 * Ui.textScale
            }
            Icon { anchors.verticalCenter: parent.verticalCenter; name: "chevron"; size: 14; color: Ui.onSurfaceVariant }
        }
    }
    component PlanCard: AbstractButton {
        id: plan
        required property int planId
        required property string title
        required property string points
        required property string match
        width: parent ? parent.width : 0
        implicitHeight: planText.implicitHeight + 28
        activeFocusOnTab: true
        hoverEnabled: true
        Keys.onReturnPressed: plan.clicked()
        onClicked: root.page.choosePlan(plan.planId)
        background: Rectangle {
            radius: 14
            color: Ui.accountCard
            border.width: 1
            border.color: plan.hovered ? Ui.accountBlue : Ui.accountDivider
        }
        FocusRing { control: plan; controlRadius: 14 }
        contentItem: contents
        // A child of its own: ids inside an object given to contentItem stop its deferral.
        Item {
            id: contents
            Column {
                id: planText
                x: 14
                y: 14
                width: parent.width - 28
                spacing: 6
                Text {
                    width: parent.width
                    text: plan.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Ui.onSurface
                    font.pixelSize: 20 * Ui.textScale
                    font.weight: Font.Bold
                }
                Text {
                    width: parent.width
                    text: plan.points
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Ui.rewardOrange
                    font.pixelSize: 15 * Ui.textScale
                    font.weight: Font.DemiBold
                }
                Text {
                    width: parent.width
                    text: plan.match
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Ui.onSurfaceVariant
                    font.pixelSize: 12 * Ui.textScale
                }
            }
        }
    }

    Flickable {
        id: content
        objectName: "pointsContent"
        anchors.fill: parent
        contentHeight: header.height + main.height
        clip: true
        // Scrollable even when everything fits.
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: CommonScrollBar {}

        // --- Header: the balance over a blue fade ---
        Item {
            id: header
            objectName: "pointsHeader"
            width: content.width
            height: 315
            clip: true
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: root.headerBlue }
                    GradientStop { position: 0.75; color: Ui.alpha(root.headerBlue, 90) }
                    GradientStop { position: 1; color: "transparent" }
                }
            }
            Rectangle {
                objectName: "pointsStarBox"
                x: parent.width - 232 + 56
                y: -48
                width: 232
                height: 221
                radius: 48
                color: Ui.alpha("white", 26)
                StarShape {
                    anchors.centerIn: parent
                    width: parent.width * 0.8
                    height: parent.width * 0.8
                    points: 5
                    innerRatio: 0.5
                    pointRounding: 0
                    valleyRounding: 0
                    color: Ui.alpha("white", 38)
                }
            }
            Column {
                x: Math.round((parent.width - width) / 2)
                y: 95
                width: Math.min(parent.width - 32, 720)
                spacing: 6
                Text {
                    text: L10n.lang.tr("我的积分")
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 20 * Ui.textScale
                    font.weight: Font.Bold
                }
                Row {
                    spacing: 6
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18; height: 18; radius: 9
                        color: Ui.rewardOrange
                        StarShape { anchors.centerIn: parent; width: 12; height: 12; innerRatio: 0.5; color: "white" }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.lang.tr("可用积分")
                        textFormat: Text.PlainText
                        color: Ui.alpha("white", 230)
                        font.pixelSize: 13 * Ui.textScale
                    }
                }
                Row {
                    spacing: 4
                    Text {
                        objectName: "pointsBalance"
                        text: root.page.balanceText
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 40 * Ui.textScale
                        font.weight: Font.Bold
                    }
                    Icon { anchors.verticalCenter: parent.verticalCenter; name: "chevron"; size: 20; color: "white" }
                }
                Text {
                    text: L10n.lang.tr("包括可提现积分") + "  0"
                    textFormat: Text.PlainText
                    color: Ui.alpha("white", 210)
                    font.pixelSize: 12 * Ui.textScale
                }
                Item { width: 1; height: 4 }
                Rectangle {
                    width: parent.width
                    height: 78
                    radius: 14
                    color: Ui.dark ? Ui.accountCard : Ui.alpha("white", 235)
                    Figure {
                        anchors.verticalCenter: parent.verticalCenter
                        x: Math.round(parent.width / 4 - width / 2)
                        caption: L10n.lang.tr("待计入(积分)")
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 1
                        height: 36
                        color: Ui.accountDivider
                    }
                    Figure {
                        anchors.verticalCenter: parent.verticalCenter
                        x: Math.round(parent.width * 3 / 4 - width / 2)
                        caption: L10n.lang.tr("累计奖励")
                    }
                }
            }
        }

        // --- Main content ---
        Rectangle {
            id: main
            objectName: "pointsMain"
            y: header.height
            width: content.width
            height: mainColumn.implicitHeight + 40
            color: Ui.accountBackground
            Column {
                id: mainColumn
                x: Math.round((parent.width - width) / 2)
                y: 12
                width: Math.min(parent.width - 32, 720)
                spacing: 12

                // Task centre.
                Card {
                    objectName: "pointsTaskCentre"
                    Heading { width: parent.width; text: L10n.lang.tr("任务中心") }
                    Item {
                        width: parent.width
                        height: Math.max(taskTexts.implicitHeight, 40)
                        Rectangle {
                            id: shareIcon
                            anchors.verticalCenter: parent.verticalCenter
                            width: 40; height: 40; radius: 20
                            color: Ui.accountBlueContainer
                            InviteIcon { anchors.centerIn: parent; name: "share"; size: 20; color: Ui.accountBlue }
                        }
                        Column {
                            id: taskTexts
                            anchors.left: shareIcon.right
                            anchors.leftMargin: 12
                            anchors.right: shareButton.left
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Flow {
                                width: parent.width
                                spacing: 6
                                Text {
                                    text: L10n.lang.tr("分享赚现金")
                                    textFormat: Text.PlainText
                                    color: Ui.onSurface
                                    font.pixelSize: 14 * Ui.textScale
                                    font.weight: Font.Medium
                                }
                                Rectangle {
                                    width: commission.implicitWidth + 12
                                    height: commission.implicitHeight + 4
                                    radius: height / 2
                                    color: Ui.rewardOrangeContainer
                                    Text {
                                        id: commission
                                        anchors.centerIn: parent
                                        text: "¥ " + L10n.lang.tr("+40%佣金")
                                        textFormat: Text.PlainText
                                        color: Ui.rewardOrange
                                        font.pixelSize: 11 * Ui.textScale
                                        font.weight: Font.Medium
                                    }
                                }
                            }
                            Caption { width: parent.width; text: L10n.lang.tr("邀请新用户赚佣金") }
                        }
                        Button {
                            id: shareButton
                            objectName: "pointsShare"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            implicitHeight: 32
                            leftPadding: 16
                            rightPadding: 16
                            activeFocusOnTab: true
                            text: L10n.lang.tr("去分享")
                            onClicked: root.page.share()
                            Keys.onReturnPressed: root.page.share()
                            contentItem: Text {
                                text: shareButton.text
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: 13 * Ui.textScale
                                font.weight: Font.Medium
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                radius: height / 2
                                color: shareButton.down ? Qt.darker(Ui.accountBlue, 1.15) : Ui.accountBlue
                            }
                            FocusRing { control: shareButton; controlRadius: shareButton.height / 2 }
                        }
                    }
                }

                TrafficExchangeCard {
                    width: parent.width
                    card: root.page.traffic
                }

                // Exchange points for plans.
                Card {
                    objectName: "pointsRewards"
                    Heading { width: parent.width; text: L10n.lang.tr("积分换好礼") }
                    Caption { width: parent.width; text: L10n.lang.tr("下方商品与套餐充值页一一对应，可直接用积分兑换同款套餐") }
                    BusyIndicator {
                        objectName: "pointsPlansLoading"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 28
                        height: 28
                        visible: root.page.listState === PointsCentreModel.Loading
                        running: visible
                    }
                    Text {
                        objectName: "pointsNoPlans"
                        width: parent.width
                        visible: root.page.listState === PointsCentreModel.Empty
                        horizontalAlignment: Text.AlignHCenter
                        topPadding: 12
                        bottomPadding: 12
                        text: L10n.lang.tr("暂无可兑换商品")
                        textFormat: Text.PlainText
                        color: Ui.onSurfaceVariant
                        font.pixelSize: 14 * Ui.textScale
                    }
                    Row {
                        objectName: "pointsGrid"
                        width: parent.width
                        spacing: 12
                        visible: root.page.listState === PointsCentreModel.Ready
                        Column {
                            width: (parent.width - 12) / 2
                            spacing: 8
                            Repeater {
                                model: root.page.leftPlans
                                delegate: PlanCard { objectName: "pointsPlanLeft" + index; required property int index }
                            }
                        }
                        Column {
                            width: (parent.width - 12) / 2
                            spacing: 8
                            Repeater {
                                model: root.page.rightPlans
                                delegate: PlanCard { objectName: "pointsPlanRight" + index; required property int index }
                            }
                        }
                    }
                }

                // The fixed tip.
                Card {
                    objectName: "pointsTip"
                    Row {
                        width: parent.width
                        spacing: 8
                        Icon { id: tipIcon; name: "info"; size: 18; color: Ui.accountBlue }
                        Text {
                            width: parent.width - tipIcon.width - 8
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Ui.onSurfaceVariant
                            font.pixelSize: 12 * Ui.textScale
                            lineHeight: 1.25
                            // Plain pieces in order; "Telegram" and the figures are the tip's own.
                            text: L10n.lang.tr("积分还支持通过 ") + "Telegram" + L10n.lang.tr(" 联系客服，兑换为 ")
                                  + L10n.lang.tr("人民币 / USDT") + L10n.lang.tr(" 或 ") + L10n.lang.tr("各大平台会员") + (L10n.locale.startsWith("zh") ? "。" : "")
                                  + L10n.lang.tr(" 积分兑换人民币比例为 ") + "10:1" + L10n.lang.tr("（10积分=1元）。")
                        }
                    }
                }
            }
        }
    }

    // The transparent bar: a white back arrow over the header; it takes the
    // header's blue once the header has scrolled away.
    Rectangle {
        objectName: "pointsBar"
        width: parent.width
        height: 52
        color: Ui.alpha(root.headerBlue, Math.max(0, Math.min(255, (content.contentY - 180) * 3)))
        ToolButton {
            id: back
            objectName: "pointsBack"
            anchors.verticalCenter: parent.verticalCenter
            x: 4
            width: 44; height: 44
            activeFocusOnTab: true
            Accessible.name: "back"
            onClicked: root.closed()
            contentItem: Item { Icon { anchors.centerIn: parent; name: "back"; size: 20; color: "white" } }
            background: Rectangle { radius: 22; color: back.hovered ? Ui.alpha("white", 40) : "transparent" }
            FocusRing { control: back; controlRadius: 22 }
        }
    }

    // --- Dialogs ---
    CommonDialog {
        id: confirmDialog
        objectName: "pointsConfirmDialog"
        title: L10n.lang.tr("确认兑换")
        onSubmitted: if (!root.page.confirmShortfall) confirmDialog.closeWith(true)
        onFinished: value => { if (value === true) root.page.confirmExchange() }
        Text {
            objectName: "pointsConfirmPlan"
            width: parent ? parent.width : 280
            text: root.page.confirmPlanLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Ui.onSurface
            font.pixelSize: 14 * Ui.textScale
        }
        Text {
            objectName: "pointsConfirmCost"
            width: parent ? parent.width : 280
            text: root.page.confirmCostLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Ui.onSurface
            font.pixelSize: 14 * Ui.textScale
        }
        Text {
            objectName: "pointsConfirmBalance"
            width: parent ? parent.width : 280
            text: root.page.confirmBalanceLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.page.confirmShortfall ? Ui.error : Ui.onSurface
            font.pixelSize: 14 * Ui.textScale
        }
        Text {
            objectName: "pointsConfirmShortfall"
            width: parent ? parent.width : 280
            visible: root.page.confirmShortfall
            text: L10n.lang.tr("积分不足，无法兑换")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Ui.error
            font.pixelSize: 14 * Ui.textScale
            font.weight: Font.Medium
        }
        actions: [
            TextButton {
                objectName: "pointsConfirmCancel"
                text: L10n.lang.tr("取消")
                onClicked: confirmDialog.closeWith(false)
            },
            PointsFilledButton {
                objectName: "pointsConfirmAccept"
                text: L10n.lang.tr("确认兑换")
                enabled: !root.page.confirmShortfall
                onClicked: confirmDialog.closeWith(true)
            }
        ]
    }
    Popup {
        id: progressDialog
        objectName: "pointsExchanging"
        parent: Overlay.overlay
        visible: root.page.exchanging
        modal: true
        closePolicy: Popup.NoAutoClose
        x: Math.round(((Overlay.overlay ? Overlay.overlay.width : 0) - width) / 2)
        y: Math.round(((Overlay.overlay ? Overlay.overlay.height : 0) - height) / 2)
        width: 88
        height: 88
        Overlay.modal: Rectangle { color: Ui.scrim }
        background: Rectangle { radius: 16; color: Ui.accountCard }
        contentItem: Item { BusyIndicator { anchors.centerIn: parent; running: progressDialog.visible } }
    }
    ToastHost {
        id: toasts
        objectName: "pointsToasts"
        parent: Overlay.overlay
        anchors.fill: parent
        z: 1000
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// The traffic exchange card: the remaining subscription traffic with a
// refresh button, then either the pending exchange with its retry, or the
// tiers that can be exchanged for VIP days. Its dialogs (confirmation and
// success) open over the window.
Rectangle {
    id: root
    objectName: "trafficExchangeCard"
    required property TrafficExchangeCardModel card

    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: Ui.accountCard

    component OutlineButton: Button {
        id: button
        property bool primary: true
        implicitHeight: 36
        leftPadding: 14
        rightPadding: 14
        activeFocusOnTab: true
        Keys.onReturnPressed: if (button.enabled) button.clicked()
        contentItem: Text {
            text: button.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Ui.accountBlue
            opacity: button.enabled ? 1 : 0.38
            font.pixelSize: 13 * Ui.textScale
            font.weight: Font.Medium
        }
        background: Rectangle {
            radius: height / 2
            color: button.down ? Ui.alpha(Ui.accountBlue, 40) : button.hovered ? Ui.alpha(Ui.accountBlue, 20) : "transparent"
            border.width: 1
            border.color: button.enabled ? Ui.accountBlue : Ui.alpha(Ui.onSurfaceVariant, 80)
        }
        FocusRing { control: button; controlRadius: button.height / 2 }
    }

    component LinkButton: Button {
        id: link
        flat: true
        implicitHeight: 32
        padding: 4
        activeFocusOnTab: true
        Keys.onReturnPressed: link.clicked()
        contentItem: Text {
            text: link.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Ui.accountBlue
            font.pixelSize: 13 * Ui.textScale
            font.underline: link.hovered
        }
        background: Item {}
        FocusRing { control: link; controlRadius: 6 }
    }

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 10

        Text {
            width: parent.width
            text: (L10n.revision, L10n.lang.tr("流量兑换 VIP 天数"))
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Ui.onSurface
            font.pixelSize: 16 * Ui.textScale
            font.weight: Font.DemiBold
        }

        Item {
            width: parent.width
            height: Math.max(balance.implicitHeight, refresh.visible ? 32 : 0)
            Text {
                id: balance
                objectName: "trafficBalance"
                anchors.left: parent.left
                anchors.right: refresh.visible ? refresh.left : parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: root.card.balanceText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Ui.onSurfaceVariant
                font.pixelSize: 13 * Ui.textScale
            }
            ToolButton {
                id: refresh
                objectName: "trafficRefresh"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                visible: root.card.signedIn
                enabled: !root.card.busy
                activeFocusOnTab: true
                ToolTip.visible: hovered
                ToolTip.text: L10n.lang.tr("刷新")
                Accessible.name: L10n.lang.tr("刷新")
                onClicked: root.card.refreshBalance()
                contentItem: Item {
                    Icon { anchors.centerIn: parent; name: "replay"; size: 18; color: Ui.onSurfaceVariant; opacity: refresh.enabled ? 1 : 0.38 }
                }
                background: Rectangle { radius: 16; color: refresh.hovered ? Ui.alpha(Ui.onSurface, 20) : "transparent" }
                FocusRing { control: refresh; controlRadius: 16 }
            }
        }

        Text {
            objectName: "trafficShortfall"
            width: parent.width
            visible: root.card.shortfall
            text: L10n.lang.tr("当前剩余流量不足以兑换任何档位")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Ui.error
            font.pixelSize: 12 * Ui.textScale
        }

        ProgressBar {
            objectName: "trafficBusy"
            width: parent.width
            visible: root.card.busy || root.card.body === TrafficExchangeCardModel.TiersLoading
            indeterminate: true
        }

        // An exchange awaits the backend's confirmation: only its retry is offered.
        Column {
            objectName: "trafficPending"
            width: parent.width
            spacing: 8
            visible: root.card.body === TrafficExchangeCardModel.Pending
            TextEdit {
                objectName: "trafficPendingText"
                width: parent.width
                readOnly: true
                selectByMouse: true
                text: root.card.pendingText
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: Ui.onSurface
                selectionColor: Ui.alpha(Ui.accountBlue, 90)
                font.pixelSize: 13 * Ui.textScale
            }
            OutlineButton {
                objectName: "trafficRetryPending"
                text: L10n.lang.tr("重试原兑换")
                enabled: !root.card.busy
                onClicked: root.card.retryPending()
            }
        }

        LinkButton {
            objectName: "trafficRecordRetry"
            width: Math.min(implicitWidth, parent.width)
            visible: root.card.body === TrafficExchangeCardModel.RecordFailed
            text: L10n.lang.tr("读取兑换记录失败，点击重试")
            onClicked: root.card.reloadRecord()
        }
        LinkButton {
            objectName: "trafficTiersRetry"
            width: Math.min(implicitWidth, parent.width)
            visible: root.card.body === TrafficExchangeCardModel.TiersFailed
            text: L10n.lang.tr("档位加载失败，点击重试")
            onClicked: root.card.reloadTiers()
        }
        Text {
            objectName: "trafficNoTiers"
            width: parent.width
            visible: root.card.body === TrafficExchangeCardModel.NoTiers
            text: L10n.lang.tr("暂无可兑换档位")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Ui.onSurfaceVariant
            font.pixelSize: 13 * Ui.textScale
        }
        Flow {
            objectName: "trafficTiers"
            width: parent.width
            spacing: 8
            visible: root.card.body === TrafficExchangeCardModel.TierList
            Repeater {
                model: root.card.tiers
                delegate: OutlineButton {
                    id: tier
                    required property int index
                    required property string label
                    required property bool available
                    objectName: "trafficTier" + index
                    text: tier.label
                    enabled: tier.available
                    onClicked: root.card.chooseTier(tier.index)
                }
            }
        }
    }

    Connections {
        target: root.card
        function onConfirmRequested() { confirmDialog.open() }
        function onSucceeded() { successDialog.open() }
    }

    CommonDialog {
        id: confirmDialog
        objectName: "trafficConfirmDialog"
        title: L10n.lang.tr("确认兑换")
        onSubmitted: confirmDialog.closeWith(true)
        // Dismissing the dialog counts as no.
        onFinished: value => { if (value === true) root.card.confirm() }
        Text {
            objectName: "trafficConfirmText"
            width: parent ? parent.width : 280
            text: root.card.confirmText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Ui.onSurfaceVariant
            font.pixelSize: 14 * Ui.textScale
            lineHeight: 1.2
        }
        actions: [
            TextButton {
                objectName: "trafficConfirmCancel"
                text: L10n.lang.tr("取消")
                onClicked: confirmDialog.closeWith(false)
            },
            PointsFilledButton {
                objectName: "trafficConfirmAccept"
                text: L10n.lang.tr("确认兑换")
                onClicked: confirmDialog.closeWith(true)
            }
        ]
    }

    CommonDialog {
        id: successDialog
        objectName: "trafficSuccessDialog"
        title: L10n.lang.tr("兑换成功！")
        onSubmitted: successDialog.closeWith(true)
        Text {
            objectName: "trafficSuccessText"
            width: parent ? parent.width : 280
            text: root.card.successText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Ui.onSurfaceVariant
            font.pixelSize: 14 * Ui.textScale
            lineHeight: 1.2
        }
        actions: [
            PointsFilledButton {
                objectName: "trafficSuccessOk"
                text: L10n.lang.tr("确定")
                onClicked: successDialog.closeWith(true)
            }
        ]
    }
}

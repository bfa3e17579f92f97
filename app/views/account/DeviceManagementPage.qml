pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// Signed-in devices: how many of the allowed devices are in use, the
// tutorial, one card per device (this device marked, the others with a
// sign-out button), and signing out every other device. A spinner while the
// first load runs; an error view with "重新加载" when it failed.
AccountPageFrame {
    id: root
    objectName: "deviceManagementPage"
    required property DeviceManagementViewModel page
    property string pendingSession

    title: L10n.lang.tr("登录设备")
    onBack: root.page.back()

    function iconGlyph(icon: string): string {
        switch (icon) {
        case "android": return "\u2706"
        case "iphone": return "\u2707"
        case "computer": return "\u2328"
        default: return "\u2630"
        }
    }

    // First load: the spinner alone.
    Item {
        width: root.contentWidth
        height: 240
        visible: root.page.loading && !root.page.hasResult
        CommonCircleLoading {
            objectName: "devicesLoading"
            anchors.centerIn: parent
            width: 40
            height: 40
        }
    }

    // A failed load without a list: the error view.
    Column {
        objectName: "devicesError"
        width: root.contentWidth
        visible: !root.page.loading && !root.page.hasResult && root.page.errorText.length > 0
        spacing: 16
        topPadding: 48
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\u2601"
            color: Ui.accountMuted
            font.pixelSize: 48
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.page.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Ui.accountMuted
            font.pixelSize: 14 * Ui.textScale
        }
        AppButton {
            objectName: "devicesReload"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            text: "\u21BB  " + L10n.lang.tr("重新加载")
            onClicked: root.page.reload(true)
        }
    }

    // The list.
    Column {
        objectName: "devicesList"
        width: root.contentWidth
        visible: root.page.hasResult
        spacing: 12

        AppCard {
            width: parent.width
            height: summary.height + 2 * padding
            Row {
                id: summary
                width: parent.width
                spacing: 12
                Rectangle {
                    width: 44
                    height: 44
                    radius: 12
                    color: Ui.accountBrandTint
                    Text { anchors.centerIn: parent; text: "\u2630"; color: Ui.accountBrand; font.pixelSize: 20 }
                }
                Column {
                    width: parent.width - 56
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Text {
                        objectName: "devicesSummary"
                        width: parent.width
                        text: L10n.lang.tr("已登录 {count}/{limit} 台设备",
                                           { count: root.page.total, limit: root.page.maxDevices })
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Ui.accountInk
                        font.pixelSize: 16 * Ui.textScale
                        font.weight: Font.DemiBold
                    }
                    Text {
                        width: parent.width
                        text: L10n.lang.tr("发现陌生设备时，请立即将其下线并修改密码")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Ui.accountMuted
                        font.pixelSize: 12 * Ui.textScale
                    }
                }
            }
        }

        Button {
            id: tutorial
            objectName: "devicesTutorial"
            width: parent.width
            height: 44
            activeFocusOnTab: true
            text: "\u2139  " + L10n.lang.tr("多设备登录教程")
            onClicked: root.page.openTutorial()
            Keys.onReturnPressed: root.page.openTutorial()
            contentItem: Text {
                text: tutorial.text
                textFormat: Text.PlainText
                color: Ui.accountBrand
                font.pixelSize: 14 * Ui.textScale
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: height / 2
                color: tutorial.hovered ? Ui.alpha(Ui.accountBrand, 20) : "transparent"
                border.width: 1
                border.color: Ui.accountBrand
            }
            FocusRing { control: tutorial; controlRadius: tutorial.height / 2 }
        }

        Repeater {
            model: root.page.devices
            delegate: AppCard {
                id: card
                required property var modelData
                objectName: "deviceCard"
                width: parent ? parent.width : 300
                height: cardRow.height + 2 * padding
                Row {
                    id: cardRow
                    width: parent.width
                    spacing: 12
                    Rectangle {
                        width: 44
                        height: 44
                        radius: 12
                        color: card.modelData.current ? Ui.accountBrandTint : Ui.alpha(Ui.accountMuted, 30)
                        Text {
                            anchors.centerIn: parent
                            text: root.iconGlyph(card.modelData.icon)
                            color: card.modelData.current ? Ui.accountBrand : Ui.accountInk
                            font.pixelSize: 20
                        }
                    }
                    Column {
                        width: parent.width - 56 - (revokeButton.visible ? revokeButton.width + 12 : 0)
                        spacing: 3
                        Row {
                            width: parent.width
                            spacing: 8
                            Text {
                                objectName: "deviceTitle"
                                width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 8 : 0))
                                text: card.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Ui.accountInk
                                font.pixelSize: 15 * Ui.textScale
                                font.weight: Font.DemiBold
                            }
                            Rectangle {
                                id: badge
                                objectName: "currentDeviceBadge"
                                visible: card.modelData.current
                                anchors.verticalCenter: parent.verticalCenter
                                width: badgeText.implicitWidth + 12
                                height: badgeText.implicitHeight + 4
                                radius: height / 2
                                color: Ui.accountBrandTint
                                Text {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: L10n.lang.tr("当前设备")
                                    textFormat: Text.PlainText
                                    color: Ui.accountBrand
                                    font.pixelSize: 11 * Ui.textScale
                                }
                            }
                        }
                        Text {
                            width: parent.width
                            text: card.modelData.versionLine
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Ui.accountMuted
                            font.pixelSize: 12 * Ui.textScale
                        }
                        Text {
                            width: parent.width
                            text: L10n.lang.tr("最近活动：{time}", { time: card.modelData.lastActive })
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Ui.accountMuted
                            font.pixelSize: 12 * Ui.textScale
                        }
                        Text {
                            width: parent.width
                            visible: card.modelData.deviceCode.length > 0
                            text: L10n.lang.tr("设备标识：{code}", { code: card.modelData.deviceCode })
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Ui.accountMuted
                            font.pixelSize: 12 * Ui.textScale
                        }
                    }
                    ToolButton {
                        id: revokeButton
                        objectName: "revokeDevice"
                        visible: !card.modelData.current
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40
                        activeFocusOnTab: true
                        enabled: root.page.revokingId !== card.modelData.sessionId
                        PlainToolTip {
                            visible: revokeButton.hovered
                            text: L10n.lang.tr("下线该设备")
                        }
                        Accessible.name: L10n.lang.tr("下线该设备")
                        onClicked: {
                            if (!root.page.mayRevoke(card.modelData.sessionId)) return
                            root.pendingSession = card.modelData.sessionId
                            revokeDialog.open()
                        }
                        contentItem: Item {
                            Text {
                                anchors.centerIn: parent
                                visible: root.page.revokingId !== card.modelData.sessionId
                                text: "\u21E5"
                                color: Ui.accountDanger
                                font.pixelSize: 18
                            }
                            CommonCircleLoading {
                                anchors.centerIn: parent
                                width: 20
                                height: 20
                                visible: root.page.revokingId === card.modelData.sessionId
                            }
                        }
                        background: Rectangle {
                            radius: 20
                            color: revokeButton.hovered ? Ui.alpha(Ui.accountDanger, 24) : "transparent"
                        }
                        FocusRing { control: revokeButton; controlRadius: 20 }
                    }
                }
            }
        }

        Column {
            objectName: "devicesEmpty"
            width: parent.width
            visible: root.page.devices.length === 0
            spacing: 8
            topPadding: 24
            bottomPadding: 24
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\u2630"
                color: Ui.accountMuted
                font.pixelSize: 40
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: L10n.lang.tr("暂无有效登录设备")
                textFormat: Text.PlainText
                color: Ui.accountMuted
                font.pixelSize: 14 * Ui.textScale
            }
        }

        DangerButton {
            objectName: "revokeOtherDevices"
            width: parent.width
            visible: root.page.canRevokeOthers
            outlined: true
            glyph: "\u21E5"
            text: L10n.lang.tr("其他设备全部下线")
            busy: root.page.revokingOthers
            enabled: !root.page.revokingOthers
            onClicked: if (root.page.mayRevokeOthers()) revokeOthersDialog.open()
        }
    }

    AccountConfirmDialog {
        id: revokeDialog
        objectName: "revokeDeviceDialog"
        title: L10n.lang.tr("下线此设备")
        // Written again when the language changes while the dialog is open.
        message: L10n.revision >= 0 ? root.page.revokeQuestion(root.pendingSession) : ""
        confirmText: L10n.lang.tr("确认下线")
        onAnswered: yes => { if (yes) root.page.revoke(root.pendingSession) }
    }
    AccountConfirmDialog {
        id: revokeOthersDialog
        objectName: "revokeOthersDialog"
        title: L10n.lang.tr("其他设备全部下线")
        message: L10n.lang.tr("将保留当前设备，其他所有设备都需要重新登录。确定继续吗？")
        confirmText: L10n.lang.tr("全部下线")
        onAnswered: yes => { if (yes) root.page.revokeOthers() }
    }
}

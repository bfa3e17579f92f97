pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// Account management: the user name, the ways to change the password and to
// enter a friend's invite code, the cancellation request (a dialog whose
// confirm button waits for the acknowledgement) and sign-out.
AccountPageFrame {
    id: root
    objectName: "accountManagementPage"
    required property AccountManagementViewModel page

    title: L10n.lang.tr("账号管理")
    onBack: root.page.back()

    AppCard {
        width: root.contentWidth
        height: 56 + 2 * padding
        padding: 4
        AccountRow {
            objectName: "accountUserName"
            width: parent.width
            glyph: "\u263A"
            label: L10n.lang.tr("用户名")
            trailingText: root.page.displayName
            mark: "none"
            focusPolicy: Qt.NoFocus
            hoverEnabled: false
        }
    }

    AppCard {
        width: root.contentWidth
        height: actions.height + 2 * padding
        padding: 4
        Column {
            id: actions
            width: parent.width
            AccountRow {
                objectName: "changePasswordRow"
                width: parent.width
                glyph: "\u2731"
                label: L10n.lang.tr("更改密码")
                divider: true
                enabled: !root.page.busy
                onClicked: root.page.openChangePassword()
            }
            AccountRow {
                objectName: "fillInviteCodeRow"
                width: parent.width
                glyph: "\u2709"
                label: L10n.lang.tr("填写邀请码")
                enabled: !root.page.busy
                onClicked: root.page.openFillInviteCode()
            }
        }
    }

    Item { width: 1; height: 8 }

    DangerButton {
        objectName: "cancelAccountButton"
        width: root.contentWidth
        text: L10n.lang.tr("注销账号")
        busy: root.page.cancelling
        enabled: !root.page.busy
        onClicked: {
            root.page.beginCancellation()
            cancellationDialog.open()
        }
    }
    DangerButton {
        objectName: "managementSignOutButton"
        width: root.contentWidth
        text: L10n.lang.tr("退出登录")
        busy: root.page.signingOut
        enabled: !root.page.busy
        onClicked: signOutDialog.open()
    }

    AccountConfirmDialog {
        id: signOutDialog
        objectName: "managementSignOutDialog"
        title: L10n.lang.tr("确认退出")
        message: L10n.lang.tr("确定要退出登录吗？")
        confirmText: L10n.lang.tr("退出")
        onAnswered: yes => { if (yes) root.page.signOut() }
    }

    AccountConfirmDialog {
        id: cancellationDialog
        objectName: "cancellationDialog"
        // Only the two buttons end it.
        closePolicy: Popup.NoAutoClose
        title: L10n.lang.tr("申请注销账号")
        message: L10n.lang.tr("提交注销申请后：\n\n1. 当前账号会立即退出，账号数据将进入 7 天冷静期。\n\n2. 冷静期内使用本账号重新登录，注销申请会自动撤销，账号恢复正常。\n\n3. 7 天内未重新登录，冷静期结束后账号及相关数据将被永久删除，且无法恢复。")
        cancelText: L10n.lang.tr("暂不注销")
        confirmText: L10n.lang.tr("确认发起注销")
        confirmEnabled: root.page.acknowledged
        onAnswered: yes => { if (yes) root.page.confirmCancellation() }

        AbstractButton {
            id: acknowledge
            objectName: "cancellationAcknowledge"
            width: parent ? parent.width : 280
            implicitHeight: Math.max(32, ackText.implicitHeight + 8)
            activeFocusOnTab: true
            onClicked: root.page.acknowledged = !root.page.acknowledged
            Keys.onSpacePressed: root.page.acknowledged = !root.page.acknowledged
            contentItem: contents
            // A child of its own: ids inside an object given to contentItem stop its deferral.
            Item {
                id: contents
                CommonCheckBox {
                    id: box
                    anchors.verticalCenter: parent.verticalCenter
                    checked: root.page.acknowledged
                    focusPolicy: Qt.NoFocus
                    onClicked: root.page.acknowledged = !root.page.acknowledged
                }
                Text {
                    id: ackText
                    anchors.left: box.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.lang.tr("我已了解上述规则及数据永久删除的后果")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Ui.onSurface
                    font.pixelSize: 14 * Ui.textScale
                }
            }
            background: Item {}
            FocusRing { control: acknowledge; controlRadius: 8 }
        }
    }
}

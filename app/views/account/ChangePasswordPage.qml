import QtQuick
import QtQuick.Controls
import Marovane.App

// Change password: the user name, then old, new and confirmation when the
// account has a password (a change that signs out), else new and
// confirmation (a first password). The form is checked when it is sent;
// Enter in any field sends it.
AccountPageFrame {
    id: root
    objectName: "changePasswordPage"
    required property ChangePasswordViewModel page

    title: L10n.lang.tr("修改密码")
    onBack: root.page.back()
    onVisibleChanged: if (visible) firstField().input.forceActiveFocus()

    function firstField(): PasswordField { return root.page.hasPassword ? oldField : newField }

    AppCard {
        width: root.contentWidth
        height: 56 + 2 * padding
        padding: 4
        AccountRow {
            objectName: "passwordUserName"
            width: parent.width
            glyph: "\u263A"
            label: L10n.lang.tr("用户名")
            trailingText: root.page.userName
            mark: "none"
            focusPolicy: Qt.NoFocus
            hoverEnabled: false
        }
    }

    Column {
        width: Math.min(root.contentWidth, 480)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        PasswordField {
            id: oldField
            objectName: "oldPasswordField"
            width: parent.width
            visible: root.page.hasPassword
            hint: L10n.lang.tr("旧密码")
            errorText: root.page.oldError
            text: root.page.oldPassword
            onTextChanged: root.page.oldPassword = text
            onAccepted: root.page.submit()
        }
        PasswordField {
            id: newField
            objectName: "newPasswordField"
            width: parent.width
            hint: L10n.lang.tr("新密码")
            errorText: root.page.newError
            text: root.page.newPassword
            onTextChanged: root.page.newPassword = text
            onAccepted: root.page.submit()
        }
        PasswordField {
            objectName: "confirmPasswordField"
            width: parent.width
            hint: L10n.lang.tr("确认密码")
            errorText: root.page.confirmError
            text: root.page.confirmation
            onTextChanged: root.page.confirmation = text
            onAccepted: root.page.submit()
        }
        Item { width: 1; height: 4 }
        AppButton {
            objectName: "submitPassword"
            width: parent.width
            text: L10n.lang.tr("提交")
            busy: root.page.submitting
            onClicked: root.page.submit()
        }
    }
}

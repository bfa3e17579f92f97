import QtQuick
import QtQuick.Controls
import Marovane.App

// Parts of the dialog carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id

// The sign-out question of the account tab, on the kit's card dialog: the
// title "确认退出", its question, the red "退出" (focused, so Enter signs
// out) and "取消" (also Escape and a tap outside). `answered(yes)` tells
// which was chosen.
CardDialog {
    id: root
    objectName: "confirmSignOut"
    signal answered(bool yes)
    property bool settled: false

    function answer(yes: bool) {
        root.settled = true
        root.close()
        root.answered(yes)
    }

    // A tap outside or Escape counts as "取消".
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    onAboutToShow: root.settled = false
    onClosed: if (!root.settled) root.answer(false)
    onOpened: accept.forceActiveFocus()

    contentItem: Column {
        spacing: 14
        Text {
            objectName: "confirmSignOutTitle"
            width: parent.width
            wrapMode: Text.Wrap
            text: L10n.lang.tr("确认退出")
            textFormat: Text.PlainText
            color: Ui.homeInk
            font.pixelSize: 18 * Ui.textScale
            font.weight: Font.Bold
        }
        Text {
            objectName: "confirmMessage"
            width: parent.width
            wrapMode: Text.Wrap
            text: L10n.lang.tr("确定要退出登录吗？")
            textFormat: Text.PlainText
            color: Ui.homeBody
            font.pixelSize: 14 * Ui.textScale
            lineHeight: 1.2
        }
        Item { width: 1; height: 2 }
        CardDialogButton {
            id: accept
            objectName: "confirmSignOutAccept"
            width: parent.width
            height: implicitHeight
            danger: true
            text: L10n.lang.tr("退出")
            onClicked: root.answer(true)
        }
        CardDialogButton {
            objectName: "confirmSignOutCancel"
            width: parent.width
            height: implicitHeight
            filled: false
            text: L10n.lang.tr("取消")
            onClicked: root.answer(false)
        }
    }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// The share dialog: the invitation text (download link and the account's
// code) to select or copy, and a QR code of the download link to scan.
// Without a code it says so and copying is off; it fills in by itself when
// the code arrives.
CommonDialog {
    id: root
    objectName: "inviteShareDialog"
    required property InviteShareModel share

    title: (L10n.revision, L10n.lang.message("inviteShareTitle"))
    onOpened: root.share.open = true
    onClosed: root.share.open = false
    onSubmitted: if (root.share.available) root.share.copy(root.activeFocus)

    Connections {
        target: root.share
        function onCloseRequested() { root.close() }
    }

    Text {
        objectName: "inviteUnavailable"
        visible: !root.share.available
        width: parent.width
        text: (L10n.revision, L10n.lang.message("inviteCodeUnavailable"))
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Ui.onSurfaceVariant
        font.pixelSize: 14 * Ui.textScale
    }
    TextEdit {
        objectName: "inviteShareText"
        visible: root.share.available
        width: parent.width
        text: (L10n.revision, root.share.shareText)
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: Ui.onSurface
        selectionColor: Ui.primaryContainer
        selectedTextColor: Ui.onPrimaryContainer
        font.pixelSize: 14 * Ui.textScale
    }
    Item { width: 1; height: 4 }
    Column {
        visible: root.share.available
        width: parent.width
        spacing: 6
        QrCode {
            objectName: "inviteQrCode"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 168
            height: 168
            text: root.share.downloadLink
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.lang.tr("扫码下载")
            textFormat: Text.PlainText
            color: Ui.onSurfaceVariant
            font.pixelSize: 12 * Ui.textScale
        }
    }

    actions: [
        TextButton {
            objectName: "inviteShareClose"
            text: L10n.lang.tr("关闭")
            onClicked: root.close()
        },
        MinFilledButton {
            objectName: "inviteShareCopy"
            enabled: root.share.available
            text: (L10n.revision, L10n.lang.message("copyInvitation"))
            onClicked: root.share.copy(root.activeFocus)
        }
    ]
}

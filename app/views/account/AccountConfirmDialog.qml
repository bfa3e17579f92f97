import QtQuick
import QtQuick.Controls
import Marovane.App

// A yes-or-no question of the account pages: the message, a cancel action
// and a red confirm action; items declared inside it follow the message.
// Dismissing it counts as no: `answered(false)`.
CommonDialog {
    id: root
    objectName: "accountConfirmDialog"
    property string message
    property string cancelText: L10n.lang.tr("取消")
    property string confirmText
    /// The confirm action is allowed (a dialog may wait for a check box).
    property bool confirmEnabled: true
    /// Object names of the two actions (tests and tools find them by these).
    property string cancelName: "confirmCancel"
    property string acceptName: "confirmAccept"
    signal answered(bool yes)

    onSubmitted: if (root.confirmEnabled) root.closeWith(true)
    onFinished: value => root.answered(value === true)

    Text {
        objectName: "confirmMessage"
        width: parent ? parent.width : 280
        text: root.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Ui.onSurfaceVariant
        font.pixelSize: 14 * Ui.textScale
        lineHeight: 1.2
    }

    actions: [
        TextButton {
            objectName: root.cancelName
            text: root.cancelText
            onClicked: root.closeWith(false)
        },
        Button {
            id: confirm
            objectName: root.acceptName
            flat: true
            enabled: root.confirmEnabled
            activeFocusOnTab: true
            text: root.confirmText
            onClicked: root.closeWith(true)
            Keys.onReturnPressed: if (confirm.enabled) root.closeWith(true)
            contentItem: Text {
                text: confirm.text
                textFormat: Text.PlainText
                font.pixelSize: 14 * Ui.textScale
                font.weight: Font.Medium
                color: Ui.accountDanger
                opacity: confirm.enabled ? 1 : 0.38
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitHeight: 40
                implicitWidth: 64
                radius: height / 2
                color: Ui.accountDanger
                opacity: confirm.down ? 0.12 : confirm.hovered ? 0.08 : 0
            }
            FocusRing { control: confirm; controlRadius: confirm.height / 2 }
        }
    ]
}

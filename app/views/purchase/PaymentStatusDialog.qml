import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Marovane.App

// Parts of the controls below carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id

// The payment status dialog over the whole window while a payment's status
// is checked (a spinner, the wait text, "稍后查看"), and the orange notices of
// a payment's unhappy outcomes. Only "稍后查看" closes the dialog by hand.
Item {
    id: root
    objectName: "paymentStatus"
    required property PaymentStatusDialogModel status
    /// The brand blue, lighter on a dark surface.
    readonly property color accent: Ui.dark ? Qt.lighter(Ui.brandBlue, 1.7) : Ui.brandBlue

    Connections {
        target: root.status
        function onShownChanged() {
            if (root.status.shown) dialog.open()
            else dialog.close()
        }
        function onNoticeRequested(text: string) { notices.showWarning(text) }
    }
    Component.onCompleted: if (root.status.shown) dialog.open()

    Popup {
        id: dialog
        objectName: "paymentStatusDialog"
        parent: Overlay.overlay
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        width: Math.min(340, (parent ? parent.width : 340) - 48)
        padding: 24
        Overlay.modal: Rectangle { color: Ui.scrim }
        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
            NumberAnimation { property: "scale"; from: 0.9; to: 1; duration: 150; easing.type: Easing.OutCubic }
        }
        background: Rectangle {
            radius: 16
            color: Ui.dark ? Ui.surfaceContainerHigh : Ui.surface
        }
        contentItem: ColumnLayout {
            objectName: "paymentStatusBody"
            spacing: 16
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 56
                Layout.preferredHeight: 56
                running: dialog.visible
                Material.accent: root.accent
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: (L10n.revision, L10n.lang.tr("正在查询支付结果"))
                textFormat: Text.PlainText
                color: Ui.onSurface
                font.pixelSize: 17 * Ui.textScale
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "paymentStatusText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: (L10n.revision, root.status.usdt
                       ? L10n.lang.tr("正在确认 USDT 到账及套餐开通状态。\n如已付款，请勿重复转账；链上确认可能需要一些时间。")
                       : L10n.lang.tr("请稍候，正在确认您的支付状态...\n如已完成支付，请耐心等待"))
                textFormat: Text.PlainText
                color: Ui.onSurfaceVariant
                font.pixelSize: 13 * Ui.textScale
                lineHeight: 1.2
            }
            Button {
                id: later
                objectName: "paymentCheckLater"
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                flat: true
                focus: true
                text: (L10n.revision, L10n.lang.tr("稍后查看"))
                onClicked: root.status.checkLater()
                Keys.onReturnPressed: root.status.checkLater()
                background: Rectangle {
                    radius: 22
                    color: later.hovered ? Ui.alpha(root.accent, 20) : "transparent"
                    border.width: 1
                    border.color: root.accent
                }
                FocusRing { control: later; controlRadius: 22 }
                contentItem: Text {
                    text: later.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: root.accent
                    font.pixelSize: 15 * Ui.textScale
                    font.weight: Font.Medium
                }
            }
        }
    }

    ToastHost {
        id: notices
        objectName: "paymentNotices"
        anchors.fill: parent
        anchors.bottomMargin: 60
        duration: 4000
    }
}

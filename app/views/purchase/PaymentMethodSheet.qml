pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marovane.App

// Parts of the controls below carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id

// The payment-method sheet over the plans page: the product and amount, the
// methods the backend offers (loading, failure with retry, none), the USDT
// note and the confirm button. It is up while its view-model says so; a tap
// outside, Escape or the close icon dismisses it.
Popup {
    id: root
    objectName: "paymentSheet"
    required property PaymentSheetViewModel sheet

    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height - height : 0
    width: parent ? Math.min(parent.width, 560) : 480
    height: parent ? Math.min(implicitHeight, parent.height - 24) : implicitHeight

    Component.onCompleted: if (root.sheet.open) root.open()
    Connections {
        target: root.sheet
        function onOpenChanged() {
            if (root.sheet.open) root.open()
            else root.close()
        }
        function onFailed(text: string) { toast.showError(text) }
    }
    onClosed: root.sheet.dismiss()

    enter: Transition { NumberAnimation { property: "y"; from: root.parent ? root.parent.height : 0; duration: 200; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 } }
    Overlay.modal: Rectangle { color: Ui.scrim }

    background: Rectangle {
        color: Ui.premiumCard
        radius: 20
        // The lower corners stay square: the sheet stands on the window's edge.
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 20
            color: Ui.premiumCard
        }
    }

    contentItem: Item {
        implicitHeight: content.implicitHeight
        Keys.onReturnPressed: root.sheet.confirm()
        Keys.onEnterPressed: root.sheet.confirm()

        // Scrolls when the window is lower than the sheet.
        Flickable {
            id: scroller
            anchors.fill: parent
            contentHeight: content.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: CommonScrollBar {}

            ColumnLayout {
                id: content
                width: scroller.width
                spacing: 0

                // Header.
                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 56
                    Text {
                        anchors.centerIn: parent
                        text: (L10n.revision, L10n.lang.tr("选择支付方式"))
                        textFormat: Text.PlainText
                        color: Ui.premiumText
                        font.pixelSize: 17 * Ui.textScale
                        font.weight: Font.DemiBold
                    }
                    AbstractButton {
                        id: closeIcon
                        objectName: "paymentSheetClose"
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40
                        enabled: !root.sheet.processing
                        hoverEnabled: true
                        onClicked: root.sheet.dismiss()
                        contentItem: Item {
                            PurchaseIcon { anchors.centerIn: parent; name: "close"; size: 20; color: Ui.premiumMuted; opacity: closeIcon.enabled ? 1 : 0.4 }
                        }
                        background: Rectangle { radius: 20; color: closeIcon.hovered ? Ui.alpha(Ui.premiumText, 20) : "transparent" }
                    }
                }

                // Product and amount.
                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.preferredHeight: productRow.implicitHeight + 28
                    radius: 12
                    color: Ui.alpha(Ui.premiumText, 12)
                    RowLayout {
                        id: productRow
                        anchors.fill: parent
                        anchors.margins: 14
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            Text {
                                text: (L10n.revision, L10n.lang.tr("商品"))
                                textFormat: Text.PlainText
                                color: Ui.premiumMuted
                                font.pixelSize: 12 * Ui.textScale
                            }
                            Text {
                                objectName: "paymentSheetPlan"
                                Layout.fillWidth: true
                                text: root.sheet.planName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Ui.premiumText
                                font.pixelSize: 15 * Ui.textScale
                                font.weight: Font.Medium
                            }
                        }
                        ColumnLayout {
                            spacing: 4
                            Text {
                                Layout.alignment: Qt.AlignRight
                                text: (L10n.revision, L10n.lang.tr("金额"))
                                textFormat: Text.PlainText
                                color: Ui.premiumMuted
                                font.pixelSize: 12 * Ui.textScale
                            }
                            Text {
                                objectName: "paymentSheetAmount"
                                Layout.alignment: Qt.AlignRight
                                text: "¥" + root.sheet.price
                                textFormat: Text.PlainText
                                color: Ui.priceRed
                                font.pixelSize: 20 * Ui.textScale
                                font.weight: Font.Bold
                            }
                        }
                    }
                }

                // Body: loading, failure, none, or the methods.
                Item {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    Layout.preferredHeight: root.sheet.loading || root.sheet.loadFailed || root.sheet.methods.count === 0
                                            ? 150 : Math.min(methodList.contentHeight, 300)

                    Column {
                        anchors.centerIn: parent
                        visible: root.sheet.loading
                        spacing: 12
                        BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible; width: 36; height: 36 }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: (L10n.revision, L10n.lang.tr("正在加载支付方式..."))
                            textFormat: Text.PlainText
                            color: Ui.premiumMuted
                            font.pixelSize: 13 * Ui.textScale
                        }
                    }
                    Column {
                        objectName: "paymentMethodsFailed"
                        anchors.centerIn: parent
                        width: parent.width - 48
                        visible: !root.sheet.loading && root.sheet.loadFailed
                        spacing: 8
                        PurchaseIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; size: 40; color: Ui.priceRed }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: (L10n.revision, L10n.lang.tr("暂时无法获取支付方式，请稍后重试"))
                            textFormat: Text.PlainText
                            color: Ui.premiumText
                            font.pixelSize: 14 * Ui.textScale
                        }
                        TextButton {
                            objectName: "paymentMethodsRetry"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: (L10n.revision, L10n.lang.tr("重试"))
                            onClicked: root.sheet.retry()
                        }
                    }
                    Column {
                        anchors.centerIn: parent
                        visible: !root.sheet.loading && !root.sheet.loadFailed && root.sheet.methods.count === 0
                        spacing: 10
                        PurchaseIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "card"; size: 40; color: Ui.premiumMuted }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: (L10n.revision, L10n.lang.tr("暂无可用的支付方式"))
                            textFormat: Text.PlainText
                            color: Ui.premiumMuted
                            font.pixelSize: 14 * Ui.textScale
                        }
                    }
                    ListView {
                        id: methodList
                        objectName: "paymentMethodList"
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        visible: !root.sheet.loading && !root.sheet.loadFailed && root.sheet.methods.count > 0
                        clip: true
                        spacing: 10
                        boundsBehavior: Flickable.StopAtBounds
                        model: root.sheet.methods
                        delegate: AbstractButton {
                            id: row
                            required property int index
                            required property string label
                            required property url iconUrl
                            required property bool usdt
                            required property bool selected
                            objectName: "paymentMethod" + index
                            width: ListView.view.width
                            height: 64
                            enabled: !root.sheet.processing
                            hoverEnabled: true
                            activeFocusOnTab: true
                            onClicked: root.sheet.select(row.index)
                            Keys.onSpacePressed: root.sheet.select(row.index)
                            background: Rectangle {
                                radius: 12
                                color: row.selected ? Ui.alpha(Ui.gold, 28) : (row.hovered ? Ui.alpha(Ui.premiumText, 16) : Ui.alpha(Ui.premiumText, 8))
                                border.width: row.selected ? 1.5 : 1
                                border.color: row.selected ? Ui.gold : Ui.premiumOutline
                            }
                            FocusRing { control: row; controlRadius: 12; inset: true }
                            contentItem: RowLayout {
                                spacing: 12
                                Item {
                                    Layout.leftMargin: 12
                                    Layout.preferredWidth: 40
                                    Layout.preferredHeight: 40
                                    Image {
                                        id: methodImage
                                        anchors.fill: parent
                                        source: row.iconUrl
                                        visible: status === Image.Ready
                                        fillMode: Image.PreserveAspectFit
                                        asynchronous: true
                                        sourceSize.width: 80
                                        sourceSize.height: 80
                                    }
                                    Rectangle {
                                        anchors.fill: parent
                                        visible: !methodImage.visible
                                        radius: 8
                                        color: row.usdt ? Ui.usdtGreen : Ui.premiumOutline
                                        PurchaseIcon { anchors.centerIn: parent; name: row.usdt ? "exchange" : "card"; size: 24; color: Ui.premiumText }
                                    }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: row.label
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: Ui.premiumText
                                    font.pixelSize: 15 * Ui.textScale
                                }
                                PurchaseIcon {
                                    Layout.rightMargin: 14
                                    name: row.selected ? "checked" : "ring"
                                    size: 22
                                    color: row.selected ? Ui.gold : Ui.premiumMuted
                                }
                            }
                        }
                    }
                }

                // The USDT note.
                Rectangle {
                    objectName: "usdtNote"
                    visible: root.sheet.usdtSelected
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 12
                    Layout.preferredHeight: note.implicitHeight + 20
                    radius: 10
                    color: Ui.alpha(Ui.usdtGreen, 40)
                    border.color: Ui.alpha(Ui.usdtGreen, 140)
                    Text {
                        id: note
                        anchors.fill: parent
                        anchors.margins: 10
                        wrapMode: Text.Wrap
                        text: (L10n.revision, L10n.lang.tr("USDT 仅用于套餐直购。商品价格为人民币，实际 USDT 金额、网络和收款地址以收银台为准。到账确认后自动开通套餐，不充值金币。"))
                        textFormat: Text.PlainText
                        color: Ui.premiumText
                        font.pixelSize: 12 * Ui.textScale
                        lineHeight: 1.15
                    }
                }

                AbstractButton {
                    id: confirm
                    objectName: "paymentConfirm"
                    visible: root.sheet.confirmShown
                    enabled: root.sheet.confirmEnabled
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 16
                    Layout.preferredHeight: 50
                    activeFocusOnTab: true
                    hoverEnabled: true
                    onClicked: root.sheet.confirm()
                    Keys.onReturnPressed: root.sheet.confirm()
                    Keys.onEnterPressed: root.sheet.confirm()
                    background: Rectangle {
                        radius: 25
                        opacity: confirm.enabled || root.sheet.processing ? 1 : 0.45
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: confirm.hovered ? Qt.lighter(Ui.gold, 1.06) : Ui.gold }
                            GradientStop { position: 1; color: Ui.goldDeep }
                        }
                    }
                    FocusRing { control: confirm; controlRadius: 25 }
                    contentItem: Item {
                        Text {
                            objectName: "paymentConfirmLabel"
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, parent.width - 16)
                            visible: !root.sheet.processing
                            text: (L10n.revision, root.sheet.usdtSelected ? L10n.lang.tr("前往 USDT 收银台")
                                                                           : L10n.lang.tr("确认支付 ¥{value}", { value: root.sheet.price }))
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Ui.premiumBackground
                            font.pixelSize: 16 * Ui.textScale
                            font.weight: Font.Bold
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: root.sheet.processing
                            running: visible
                            width: 26
                            height: 26
                        }
                    }
                }

                Item { Layout.preferredHeight: 20 }
            }
        }

        ToastHost {
            id: toast
            anchors.fill: parent
            duration: 4000
        }
    }
}

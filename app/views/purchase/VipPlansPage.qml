pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marovane.App

// The plans page: member benefits, the plans on sale as price-ordered cards
// (loading, failure with retry, none), the plan description, and the
// payment-method sheet of a chosen plan. Escape or the close icon closes it.
FocusScope {
    id: root
    objectName: "vipPlansPage"
    /// The page's state, created by the application root.
    required property VipPlansViewModel page
    signal closed()

    focus: true
    Keys.onEscapePressed: root.closed()
    Component.onCompleted: root.page.pageOpened()
    Component.onDestruction: if (root.page) root.page.pageClosed()

    Rectangle {
        anchors.fill: parent
        color: Ui.premiumBackground
    }

    // App bar: centred title, close icon.
    Item {
        id: bar
        width: parent.width
        height: 56
        z: 1
        Text {
            anchors.centerIn: parent
            text: (L10n.revision, L10n.lang.tr("尊享套餐"))
            textFormat: Text.PlainText
            color: Ui.premiumText
            font.pixelSize: 18 * Ui.textScale
            font.weight: Font.DemiBold
        }
        AbstractButton {
            id: closeButton
            objectName: "vipPlansClose"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            hoverEnabled: true
            activeFocusOnTab: true
            onClicked: root.closed()
            Keys.onReturnPressed: root.closed()
            contentItem: Item { PurchaseIcon { anchors.centerIn: parent; name: "close"; size: 22; color: Ui.premiumText } }
            background: Rectangle {
                radius: 20
                color: closeButton.hovered ? Ui.alpha(Ui.premiumText, 24) : "transparent"
            }
            FocusRing { control: closeButton; controlRadius: 20 }
        }
    }

    Flickable {
        id: scroller
        objectName: "vipPlansScroll"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: body.implicitHeight + 80
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: CommonScrollBar {}

        ColumnLayout {
            id: body
            x: Math.round((scroller.width - width) / 2)
            y: 8
            width: Math.min(scroller.width - 32, 560)
            spacing: 24

            MemberBenefitsCard { Layout.fillWidth: true }

            // Plan section header.
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: (L10n.revision, L10n.lang.tr("流量套餐"))
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Ui.premiumText
                    font.pixelSize: 17 * Ui.textScale
                    font.weight: Font.DemiBold
                }
                AbstractButton {
                    id: descriptionLink
                    objectName: "planDescriptionLink"
                    hoverEnabled: true
                    activeFocusOnTab: true
                    implicitWidth: linkRow.implicitWidth + 12
                    implicitHeight: 32
                    onClicked: description.open()
                    Keys.onReturnPressed: description.open()
                    background: Rectangle {
                        radius: 16
                        color: descriptionLink.hovered ? Ui.alpha(Ui.premiumText, 20) : "transparent"
                    }
                    FocusRing { control: descriptionLink; controlRadius: 16 }
                    contentItem: contents
                    // A child of its own: ids inside an object given to contentItem stop its deferral.
                    Item {
                        id: contents
                        Row {
                            id: linkRow
                            anchors.centerIn: parent
                            spacing: 4
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: (L10n.revision, L10n.lang.tr("套餐说明"))
                                textFormat: Text.PlainText
                                color: Ui.premiumMuted
                                font.pixelSize: 13 * Ui.textScale
                            }
                            PurchaseIcon { anchors.verticalCenter: parent.verticalCenter; name: "help"; size: 16; color: Ui.premiumMuted }
                        }
                    }
                }
            }

            // Loading: three dots, the middle one in the accent colour.
            Column {
                objectName: "plansLoading"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                visible: root.page.listState === VipPlansViewModel.Loading
                spacing: 12
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    Repeater {
                        model: 3
                        delegate: Rectangle {
                            required property int index
                            width: 8
                            height: 8
                            radius: 4
                            color: index === 1 ? Ui.gold : Ui.premiumMuted
                        }
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: (L10n.revision, L10n.lang.tr("加载中..."))
                    textFormat: Text.PlainText
                    color: Ui.premiumMuted
                    font.pixelSize: 13 * Ui.textScale
                }
            }

            // Failure.
            Column {
                objectName: "plansFailed"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                visible: root.page.listState === VipPlansViewModel.Failed
                spacing: 14
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: (L10n.revision, L10n.lang.tr("加载失败"))
                    textFormat: Text.PlainText
                    color: Ui.premiumText
                    font.pixelSize: 15 * Ui.textScale
                }
                AbstractButton {
                    id: retryButton
                    objectName: "plansRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    implicitWidth: retryLabel.implicitWidth + 48
                    implicitHeight: 36
                    hoverEnabled: true
                    activeFocusOnTab: true
                    onClicked: root.page.retry()
                    Keys.onReturnPressed: root.page.retry()
                    background: Rectangle {
                        radius: 18
                        color: retryButton.hovered ? Qt.lighter(Ui.gold, 1.06) : Ui.gold
                    }
                    FocusRing { control: retryButton; controlRadius: 18 }
                    contentItem: retryLabel
                    // A child of its own: ids inside an object given to contentItem stop its deferral.
                    Text {
                        id: retryLabel
                        text: (L10n.revision, L10n.lang.tr("重试"))
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: Ui.premiumBackground
                        font.pixelSize: 14 * Ui.textScale
                        font.weight: Font.DemiBold
                    }
                }
            }

            // None on sale.
            Column {
                objectName: "plansEmpty"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                visible: root.page.listState === VipPlansViewModel.Empty
                spacing: 10
                PurchaseIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "inbox"; size: 48; color: Ui.premiumMuted }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: (L10n.revision, L10n.lang.tr("暂无可用套餐"))
                    textFormat: Text.PlainText
                    color: Ui.premiumMuted
                    font.pixelSize: 14 * Ui.textScale
                }
            }

            // The cards: a centred block 312 wide, two cards of 150 in a row.
            Flow {
                objectName: "planCards"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 312
                visible: root.page.listState === VipPlansViewModel.Ready
                spacing: 12
                Repeater {
                    model: root.page.plans
                    delegate: PlanCard {
                        id: card
                        width: 150
                        onChosen: root.page.choosePlan(card.planId)
                    }
                }
            }
        }
    }

    PlanDescriptionDialog { id: description }
    PaymentMethodSheet { sheet: root.page.sheet }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// The my-plans page: the account's traffic overview with the number of
// plans, pull-to-refresh, and a way to buy more. Escape or the back arrow
// closes it.
Rectangle {
    id: root
    objectName: "myPlansPage"
    required property MyPlansModel plans
    signal back()
    signal buy()
    color: Ui.dark ? Ui.surface : "#F5F7FA"
    focus: true
    Keys.onEscapePressed: root.back()

    Rectangle {
        id: bar
        width: parent.width
        height: 56
        color: Ui.dark ? Ui.surfaceContainer : "white"
        AbstractButton {
            id: backButton
            objectName: "myPlansBack"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            activeFocusOnTab: true
            onClicked: root.back()
            contentItem: Item { Icon { anchors.centerIn: parent; name: "back"; size: 20; color: Ui.dark ? Ui.onSurface : "#1a1a1a" } }
            background: Rectangle { radius: 20; color: backButton.hovered ? Ui.alpha(Ui.onSurface, 20) : "transparent" }
            FocusRing { control: backButton; controlRadius: 20 }
        }
        Text {
            anchors.centerIn: parent
            text: L10n.lang.tr("我的套餐")
            textFormat: Text.PlainText
            color: Ui.dark ? Ui.onSurface : Qt.rgba(0, 0, 0, 0.87)
            font.pixelSize: 18 * Ui.textScale
            font.weight: Font.DemiBold
        }
        TextButton {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2295 " + L10n.lang.tr("购买")
            onClicked: root.buy()
        }
    }

    Item {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            anchors.centerIn: parent
            visible: root.plans.view === "loading"
            running: visible
        }

        Column {
            anchors.centerIn: parent
            visible: root.plans.view === "error"
            spacing: 12
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; size: 48; color: Ui.error }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.lang.tr("加载失败")
                textFormat: Text.PlainText
                color: Ui.onSurface
                font.pixelSize: 15 * Ui.textScale
            }
            TextButton {
                objectName: "myPlansRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.lang.tr("重试")
                onClicked: root.plans.refresh()
            }
        }

        Column {
            anchors.centerIn: parent
            visible: root.plans.view === "empty"
            spacing: 12
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "info"; size: 56; color: Ui.onSurfaceVariant }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.lang.tr("暂无套餐")
                textFormat: Text.PlainText
                color: Ui.onSurface
                font.pixelSize: 17 * Ui.textScale
                font.bold: true
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.lang.tr("您还没有购买任何套餐")
                textFormat: Text.PlainText
                color: Ui.onSurfaceVariant
                font.pixelSize: 14 * Ui.textScale
            }
            AppButton {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 200
                text: L10n.lang.tr("去购买")
                onClicked: root.buy()
            }
        }

        Flickable {
            id: list
            anchors.fill: parent
            visible: root.plans.view === "overview"
            contentHeight: overviewCard.height + 32
            boundsBehavior: Flickable.DragOverBounds
            // Pull down past the top to refresh.
            onDragEnded: if (contentY < -64) root.plans.refresh()
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                y: -height - 8
                running: root.plans.refreshing
                visible: root.plans.refreshing || list.contentY < -16
                width: 32
                height: 32
            }
            Rectangle {
                id: overviewCard
                x: 16
                y: 16
                width: list.width - 32
                height: overview.implicitHeight + 40
                radius: 16
                gradient: Gradient {
                    GradientStop { position: 0; color: "#3d7bff" }
                    GradientStop { position: 1; color: "#0052D9" }
                }
                TrafficOverview {
                    id: overview
                    x: 20
                    y: 20
                    width: parent.width - 40
                    inverted: true
                    remainingText: root.plans.remainingText
                    daysText: L10n.lang.tr("{value} 天", { value: root.plans.remainingDays })
                    usageText: root.plans.usageText
                    usageFraction: root.plans.usageFraction
                    headerAction: Rectangle {
                        width: countText.implicitWidth + 20
                        height: 26
                        radius: 13
                        color: Qt.rgba(1, 1, 1, 0.2)
                        Text {
                            id: countText
                            objectName: "planCount"
                            anchors.centerIn: parent
                            text: L10n.lang.tr("共 {value} 个套餐", { value: root.plans.planCount })
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 12 * Ui.textScale
                        }
                    }
                }
            }
        }
    }
}

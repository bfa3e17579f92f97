import QtQuick
import QtQuick.Controls
import Marovane.App

// The account tab's packages card: the traffic overview when the account
// has figures, else a prompt to get a plan.
Rectangle {
    id: root
    objectName: "myPackagesCard"
    property bool hasSummary: false
    property string remainingText
    property string daysText
    property string usageText
    property real usageFraction: 0
    signal tapped()
    signal recharge()

    implicitHeight: (root.hasSummary ? overview.implicitHeight : prompt.implicitHeight) + 32
    radius: 16
    color: Ui.dark ? Ui.surfaceContainer : "white"
    border.width: Ui.dark ? 0 : 1
    border.color: "#EEF1F6"

    MouseArea {
        anchors.fill: parent
        enabled: root.hasSummary
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.tapped()
    }

    TrafficOverview {
        id: overview
        visible: root.hasSummary
        x: 16
        y: 16
        width: parent.width - 32
        remainingText: root.remainingText
        daysText: root.daysText
        usageText: root.usageText
        usageFraction: root.usageFraction
        headerAction: PillButton {
            objectName: "rechargeButton"
            text: "\u2605 " + L10n.lang.tr("套餐充值")
            onClicked: root.recharge()
        }
    }

    Rectangle {
        id: prompt
        visible: !root.hasSummary
        x: 16
        y: 16
        width: parent.width - 32
        implicitHeight: promptRow.implicitHeight + 24
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: Ui.dark ? Ui.outlineVariant : "#DCE4F2"
        Row {
            id: promptRow
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 24
            spacing: 12
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2605"
                color: "#0052D9"
                font.pixelSize: 24
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 36 - getButton.width - 24
                spacing: 2
                Text {
                    width: parent.width
                    text: L10n.lang.tr("开通套餐无阻碍畅游全球")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Ui.dark ? Ui.onSurface : "#1a1a1a"
                    font.pixelSize: 15 * Ui.textScale
                    font.bold: true
                }
                Text {
                    width: parent.width
                    text: L10n.lang.tr("暂无可用套餐")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Ui.dark ? Ui.onSurfaceVariant : "#6b7280"
                    font.pixelSize: 13 * Ui.textScale
                }
            }
            PillButton {
                id: getButton
                objectName: "getPlanButton"
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.lang.tr("兑换套餐")
                onClicked: root.recharge()
            }
        }
    }
}

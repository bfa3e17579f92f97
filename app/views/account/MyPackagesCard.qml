import QtQuick
import QtQuick.Controls
import Marovane.App

// The account tab's packages card: the traffic overview when the account
// has figures, else a prompt to get a plan. An account card of the kit;
// the overview reacts to a tap, its buttons to theirs.
AppCard {
    id: root
    objectName: "myPackagesCard"
    property bool hasSummary: false
    property string remainingText
    property string daysText
    property string usageText
    property real usageFraction: 0
    signal recharge()

    implicitHeight: (root.hasSummary ? overview.implicitHeight : prompt.implicitHeight) + 2 * root.padding

    // Under the buttons, over the whole card (its padding too).
    MouseArea {
        anchors.fill: parent
        anchors.margins: -root.padding
        enabled: root.hasSummary
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.tapped()
    }

    TrafficOverview {
        id: overview
        visible: root.hasSummary
        width: parent.width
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
        width: parent.width
        implicitHeight: promptRow.implicitHeight + 24
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: Ui.outlineVariant
        Row {
            id: promptRow
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 24
            spacing: 12
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2605"
                color: Ui.accountBrand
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
                    color: Ui.accountInk
                    font.pixelSize: 15 * Ui.textScale
                    font.bold: true
                }
                Text {
                    width: parent.width
                    text: L10n.lang.tr("暂无可用套餐")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Ui.accountMuted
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

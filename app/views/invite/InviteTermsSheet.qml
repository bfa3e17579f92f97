pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// The invitation terms: three sections of fixed lines and the warning
// against abuse.
InviteBottomSheet {
    id: root
    objectName: "inviteTermsSheet"
    preferredHeight: 620

    component RuleSection: Column {
        id: section
        property string title
        property string icon
        property color iconColor: Ui.accountBlue
        property bool isHighlight: false
        property var lines: []
        width: parent ? parent.width : 0
        spacing: 6

        Row {
            spacing: 8
            Rectangle {
                visible: section.icon.length > 0 && !section.isHighlight
                width: 24; height: 24; radius: 12
                color: section.iconColor
                anchors.verticalCenter: parent.verticalCenter
                InviteIcon { anchors.centerIn: parent; name: section.icon; size: 14; color: "white" }
            }
            Rectangle {
                visible: section.isHighlight
                radius: 12
                color: Ui.rewardOrangeContainer
                width: tagRow.implicitWidth + 20
                height: tagRow.implicitHeight + 8
                Row {
                    id: tagRow
                    anchors.centerIn: parent
                    spacing: 4
                    InviteIcon { name: "shield"; size: 14; color: Ui.rewardOrange; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: L10n.lang.tr(section.title)
                        textFormat: Text.PlainText
                        color: Ui.rewardOrange
                        font.pixelSize: 15 * Ui.textScale
                        font.weight: Font.DemiBold
                    }
                }
            }
            Text {
                visible: !section.isHighlight
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.lang.tr(section.title)
                textFormat: Text.PlainText
                color: Ui.onSurface
                font.pixelSize: 15 * Ui.textScale
                font.weight: Font.DemiBold
            }
        }
        Repeater {
            model: section.lines
            delegate: Text {
                required property string modelData
                width: section.width
                text: L10n.lang.tr(modelData)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Ui.onSurfaceVariant
                font.pixelSize: 13 * Ui.textScale
                lineHeight: 1.25
            }
        }
    }

    Item {
        anchors.fill: parent
        Item {
            id: header
            width: parent.width
            height: 52
            Text {
                anchors.centerIn: parent
                text: L10n.lang.tr("奖励规则")
                textFormat: Text.PlainText
                color: Ui.onSurface
                font.pixelSize: 17 * Ui.textScale
                font.weight: Font.DemiBold
            }
            AbstractButton {
                id: termsClose
                objectName: "inviteTermsClose"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 40; height: 40
                activeFocusOnTab: true
                onClicked: root.close()
                contentItem: Item { InviteIcon { anchors.centerIn: parent; name: "close"; size: 20; color: Ui.onSurfaceVariant } }
                background: Rectangle { radius: 20; color: termsClose.hovered ? Ui.alpha(Ui.onSurface, 20) : "transparent" }
            }
        }
        Flickable {
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            contentHeight: sections.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: CommonScrollBar {}
            Column {
                id: sections
                x: 20
                width: parent.width - 40
                spacing: 20
                RuleSection {
                    title: "邀请任务奖励"
                    icon: "gift"
                    lines: ["成功邀请有效新用户，可完成阶段任务并领取奖励;",
                            "奖励: 普通积分/套餐权益(二选一)，普通积分可用于兑换套餐。",
                            "有效用户: 需填写邀请码并达成系统判定标准",
                            "未达标的不计入任务进度"]
                }
                RuleSection {
                    title: "下级用户首充奖励"
                    icon: "shield"
                    isHighlight: true
                    lines: ["下级用户填写邀请码后充值，您将获得其订单金额的40%;以佣金积分方式发放;",
                            "若对方先充值后填写邀请码，不计入奖励。"]
                }
                RuleSection {
                    title: "发放说明"
                    lines: ["完成任务后可随时领取", "若当月未领取，系统将于次月1日自动发放奖励"]
                }
                Rectangle {
                    objectName: "inviteTermsWarning"
                    width: parent.width
                    height: warning.implicitHeight + 24
                    radius: 12
                    color: Ui.warningRedContainer
                    Row {
                        id: warning
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 24
                        spacing: 8
                        InviteIcon { id: warnIcon; name: "shield"; size: 20; color: Ui.warningRed; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            width: parent.width - warnIcon.width - 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.lang.tr("严禁盗刷，系统一旦检测到将删除奖励或封禁")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Ui.warningRed
                            font.pixelSize: 13 * Ui.textScale
                        }
                    }
                }
            }
        }
    }
}

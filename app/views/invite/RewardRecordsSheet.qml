pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// The rewards received, newest as the backend sends them, narrowed to the
// chosen period; the period picker is a second sheet over it.
InviteBottomSheet {
    id: root
    objectName: "rewardRecordsSheet"
    required property RewardRecordsModel records
    preferredWidth: 360
    preferredHeight: 688

    onOpened: root.records.sheetOpened()
    onClosed: { picker.close(); root.records.sheetClosed() }

    Item {
        anchors.fill: parent
        Column {
            id: head
            width: parent.width
            Item {
                width: parent.width
                height: 52
                Text {
                    anchors.centerIn: parent
                    text: L10n.lang.tr("奖励纪录")
                    textFormat: Text.PlainText
                    color: Ui.onSurface
                    font.pixelSize: 17 * Ui.textScale
                    font.weight: Font.DemiBold
                }
                AbstractButton {
                    id: recordsClose
                    objectName: "rewardRecordsClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40; height: 40
                    activeFocusOnTab: true
                    onClicked: root.close()
                    contentItem: Item { InviteIcon { anchors.centerIn: parent; name: "close"; size: 20; color: Ui.onSurfaceVariant } }
                    background: Rectangle { radius: 20; color: recordsClose.hovered ? Ui.alpha(Ui.onSurface, 20) : "transparent" }
                }
            }
            Text {
                x: 16
                width: parent.width - 32
                text: L10n.lang.tr("积分计入积分中心，套餐计入个人中心套餐列表")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Ui.onSurfaceVariant
                font.pixelSize: 12 * Ui.textScale
            }
            Item {
                width: parent.width
                height: 48
                Text {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.lang.tr("积分明细")
                    textFormat: Text.PlainText
                    color: Ui.onSurface
                    font.pixelSize: 15 * Ui.textScale
                    font.weight: Font.Medium
                }
                AbstractButton {
                    id: selector
                    objectName: "rewardPeriodSelector"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    height: 36
                    width: selectorRow.implicitWidth + 16
                    activeFocusOnTab: true
                    onClicked: picker.open()
                    contentItem: contents
                    // A child of its own: ids inside an object given to contentItem stop its deferral.
                    Item {
                        id: contents
                        Row {
                            id: selectorRow
                            anchors.centerIn: parent
                            spacing: 2
                            Text {
                                objectName: "rewardPeriodLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                text: L10n.lang.tr(root.records.periodLabel)
                                textFormat: Text.PlainText
                                color: Ui.onSurfaceVariant
                                font.pixelSize: 13 * Ui.textScale
                            }
                            InviteIcon { name: "dropDown"; size: 20; color: Ui.onSurfaceVariant; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                    background: Rectangle { radius: 8; color: selector.hovered || selector.visualFocus ? Ui.alpha(Ui.onSurface, 20) : "transparent" }
                }
            }
        }

        Item {
            anchors.top: head.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            BusyIndicator {
                anchors.centerIn: parent
                visible: root.records.view === RewardRecordsModel.Loading
                running: visible
            }
            Text {
                objectName: "rewardRecordsEmpty"
                anchors.centerIn: parent
                visible: root.records.view === RewardRecordsModel.Empty
                text: L10n.lang.tr("没有记录")
                textFormat: Text.PlainText
                color: Ui.mutedAction
                font.pixelSize: 14 * Ui.textScale
            }
            ListView {
                id: list
                objectName: "rewardRecordsList"
                anchors.fill: parent
                anchors.margins: 12
                anchors.topMargin: 0
                visible: root.records.view === RewardRecordsModel.List
                clip: true
                spacing: 8
                model: root.records.records
                ScrollBar.vertical: CommonScrollBar {}
                delegate: Rectangle {
                    id: card
                    required property string title
                    required property string createdAt
                    required property string rewardDesc
                    objectName: "rewardRecordCard"
                    width: list.width
                    height: Math.max(left.implicitHeight, right.implicitHeight) + 24
                    radius: 12
                    color: Ui.accountBackground
                    Column {
                        id: left
                        x: 12
                        width: parent.width * 0.5 - 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text {
                            width: parent.width
                            text: card.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Ui.onSurface
                            font.pixelSize: 14 * Ui.textScale
                            font.weight: Font.Medium
                        }
                        Text {
                            width: parent.width
                            text: card.createdAt
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Ui.onSurfaceVariant
                            font.pixelSize: 12 * Ui.textScale
                        }
                    }
                    Column {
                        id: right
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width * 0.5 - 12
                        spacing: 4
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignRight
                            text: card.rewardDesc
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: Ui.rewardOrange
                            font.pixelSize: 13 * Ui.textScale
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignRight
                            text: L10n.lang.tr("已计入")
                            textFormat: Text.PlainText
                            color: Ui.onSurfaceVariant
                            font.pixelSize: 12 * Ui.textScale
                        }
                    }
                }
            }
        }
    }

    InviteBottomSheet {
        id: picker
        objectName: "rewardPeriodPicker"
        preferredWidth: 360
        preferredHeight: choices.implicitHeight + 24
        Column {
            id: choices
            y: 12
            width: parent.width
            Repeater {
                model: root.records.periodLabels
                delegate: AbstractButton {
                    id: choice
                    required property string modelData
                    required property int index
                    objectName: "rewardPeriodChoice" + index
                    width: choices.width
                    height: 52
                    activeFocusOnTab: true
                    onClicked: {
                        root.records.period = choice.index
                        picker.close()
                    }
                    contentItem: Item {
                        Text {
                            x: 20
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.lang.tr(choice.modelData)
                            textFormat: Text.PlainText
                            color: Ui.onSurface
                            font.pixelSize: 15 * Ui.textScale
                        }
                        InviteIcon {
                            visible: root.records.period === choice.index
                            anchors.right: parent.right
                            anchors.rightMargin: 20
                            anchors.verticalCenter: parent.verticalCenter
                            name: "check"
                            size: 20
                            color: Ui.accountBlue
                        }
                    }
                    background: Rectangle { color: choice.hovered || choice.visualFocus ? Ui.alpha(Ui.onSurface, 15) : "transparent" }
                }
            }
        }
    }
}

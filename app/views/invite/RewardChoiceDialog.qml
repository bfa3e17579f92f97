import QtQuick
import QtQuick.Controls
import Marovane.App

// Parts of the controls below carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id

// The reward choice of a reached tier: a plan or points. Both tiles and
// both buttons close the dialog and claim; the cross or a tap outside
// closes it without claiming.
Popup {
    id: root
    objectName: "rewardChoiceDialog"
    /// The tier being claimed (its number of valid invitations).
    property int level: 0
    signal chosen(int level, int rewardType)

    readonly property real windowWidth: Overlay.overlay ? Overlay.overlay.width : 360
    readonly property real windowHeight: Overlay.overlay ? Overlay.overlay.height : 640

    function choose(rewardType) {
        root.close()
        root.chosen(root.level, rewardType)
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(340, root.windowWidth - 32)
    anchors.centerIn: parent
    padding: 20
    Overlay.modal: Rectangle { color: Ui.scrim }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        NumberAnimation { property: "scale"; from: 0.9; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    background: Rectangle { radius: 20; color: Ui.accountCard }

    component OptionTile: AbstractButton {
        id: tile
        property string caption
        property string value
        width: 116
        height: 84
        activeFocusOnTab: true
        contentItem: Column {
            spacing: 6
            topPadding: 14
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.lang.tr(tile.caption)
                textFormat: Text.PlainText
                color: Ui.onSurfaceVariant
                font.pixelSize: 13 * Ui.textScale
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.lang.tr(tile.value)
                textFormat: Text.PlainText
                color: Ui.rewardOrange
                font.pixelSize: 18 * Ui.textScale
                font.weight: Font.Bold
            }
        }
        background: Rectangle {
            radius: 12
            color: Ui.rewardOrangeContainer
            border.width: tile.hovered || tile.visualFocus ? 2 : 1
            border.color: Ui.alpha(Ui.rewardOrange, tile.hovered || tile.visualFocus ? 255 : 90)
        }
    }

    contentItem: Column {
        spacing: 16
        Item {
            width: parent.width
            height: title.implicitHeight
            Text {
                id: title
                anchors.centerIn: parent
                text: L10n.lang.tr("恭喜您完成")
                textFormat: Text.PlainText
                color: Ui.onSurface
                font.pixelSize: 18 * Ui.textScale
                font.weight: Font.DemiBold
            }
            AbstractButton {
                objectName: "rewardChoiceClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 32; height: 32
                onClicked: root.close()
                contentItem: Item { InviteIcon { anchors.centerIn: parent; name: "close"; size: 18; color: Ui.onSurfaceVariant } }
                background: Item {}
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.lang.tr("请选择领取套餐或积分")
            textFormat: Text.PlainText
            color: Ui.onSurfaceVariant
            font.pixelSize: 14 * Ui.textScale
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            OptionTile {
                objectName: "rewardChoicePlanTile"
                caption: "套餐"
                value: "2天4GB"
                onClicked: root.choose(InviteCentreModel.Plan)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.lang.tr("或")
                textFormat: Text.PlainText
                color: Ui.onSurfaceVariant
                font.pixelSize: 14 * Ui.textScale
            }
            OptionTile {
                objectName: "rewardChoicePointsTile"
                caption: "积分"
                value: "100积分"
                onClicked: root.choose(InviteCentreModel.Points)
            }
        }
        AppButton {
            objectName: "rewardChoicePlan"
            width: parent.width
            implicitHeight: 44
            text: L10n.lang.tr("领取套餐")
            onClicked: root.choose(InviteCentreModel.Plan)
        }
        Button {
            id: pointsButton
            objectName: "rewardChoicePoints"
            width: parent.width
            implicitHeight: 44
            activeFocusOnTab: true
            text: L10n.lang.tr("领取积分")
            font.pixelSize: 16 * Ui.textScale
            font.weight: Font.DemiBold
            Keys.onReturnPressed: pointsButton.clicked()
            onClicked: root.choose(InviteCentreModel.Points)
            contentItem: Text {
                text: pointsButton.text
                textFormat: Text.PlainText
                font: pointsButton.font
                color: Ui.accountBlue
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: height / 2
                color: pointsButton.hovered ? Ui.accountBlueContainer : "transparent"
                border.width: pointsButton.visualFocus ? 2 : 1
                border.color: Ui.accountBlue
            }
        }
    }
}

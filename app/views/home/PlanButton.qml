import QtQuick
import Marovane.App

// The plan button: a member's remaining data and days in gold, otherwise the
// plan slogan on the brand gradient; either opens the plans.
Rectangle {
    id: root
    objectName: "planButton"

    /// The account is a member with a plan.
    required property bool vip
    /// The plan's remaining data in GB, and its days left.
    required property string remaining
    required property int days
    signal clicked()

    implicitHeight: Math.max(48, planText.implicitHeight + 16)
    radius: height / 2
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: planText.text
    Keys.onReturnPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
    border.width: activeFocus ? 2 : 0
    border.color: Ui.homeStrongOutline
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: root.vip ? Ui.homeVipStart : Ui.homeBlue }
        GradientStop { position: 1; color: root.vip ? Ui.homeVipEnd : Ui.homeViolet }
    }

    Icon {
        id: planIcon
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: root.vip ? "verified" : "star"
        size: 20
        color: Ui.homeOnAccent
    }
    Text {
        id: planText
        objectName: "planText"
        anchors.left: planIcon.right
        anchors.leftMargin: 8
        anchors.right: planArrow.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        // A long text takes more lines; the button grows with it.
        wrapMode: Text.Wrap
        text: root.vip ? L10n.lang.tr("剩余{data}GB·{days}天，立即购买", { data: root.remaining, days: String(root.days) })
                       : L10n.lang.tr("购买流量包.高速畅玩")
        textFormat: Text.PlainText
        color: Ui.homeOnAccent
        font.pixelSize: 15 * Ui.textScale
        font.weight: Font.DemiBold
    }
    Icon {
        id: planArrow
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron"
        size: 20
        color: Ui.homeOnAccent
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}

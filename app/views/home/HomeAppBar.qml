import QtQuick
import Marovane.App

// The home tab's app bar: the product's name, and the cart that opens the plans.
Item {
    id: root
    objectName: "homeAppBar"

    /// The cart was pressed (click, Return or Space).
    signal cartClicked()

    implicitHeight: Math.max(48, title.implicitHeight + 16)

    Text {
        id: title
        anchors.centerIn: parent
        width: parent.width - 2 * (cart.width + 16)
        horizontalAlignment: Text.AlignHCenter
        // A long name shrinks to the bar instead of being cut.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        text: L10n.lang.tr("Marovane加速器")
        textFormat: Text.PlainText
        color: Ui.homeInk
        font.pixelSize: 18 * Ui.textScale
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
    }
    Rectangle {
        id: cart
        objectName: "homeCart"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        radius: 20
        color: cartArea.containsMouse || activeFocus ? Ui.alpha(Ui.homeIcon, 20) : "transparent"
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: L10n.lang.tr("购买流量包.高速畅玩")
        Keys.onReturnPressed: root.cartClicked()
        Keys.onSpacePressed: root.cartClicked()
        Icon { anchors.centerIn: parent; name: "cart"; color: Ui.homeIcon }
        MouseArea {
            id: cartArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.cartClicked()
        }
    }
}

import QtQuick
import Marovane.App

// The plan banner: the advertised picture, or the plan slogan on the brand
// gradient until a picture is there.
Rectangle {
    id: root
    objectName: "homeBanner"

    /// The picture's address; only http and https addresses are loaded.
    required property string imageUrl
    signal clicked()

    radius: 12
    clip: true
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Ui.homeBlue }
        GradientStop { position: 1; color: Ui.homeViolet }
    }
    Accessible.role: Accessible.Button
    Accessible.name: L10n.lang.tr("购买流量包.高速畅玩")

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        visible: picture.status !== Image.Ready
        text: L10n.lang.tr("购买流量包.高速畅玩")
        textFormat: Text.PlainText
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        color: Ui.homeOnAccent
        font.pixelSize: 18 * Ui.textScale
        font.weight: Font.Bold
    }
    Image {
        id: picture
        anchors.fill: parent
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        source: /^https?:\/\//i.test(root.imageUrl) ? root.imageUrl : ""
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}

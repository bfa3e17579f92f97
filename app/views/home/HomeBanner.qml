import QtQuick
import Marovane.App

// The plan banner: the advertised picture once it has loaded; before that,
// and whenever there is no picture or it failed, the designed plan card on
// the brand gradient (a star emblem, the plan slogan and a "buy" pill).
// A tap, Return or Space opens the plans page.
Rectangle {
    id: root
    objectName: "homeBanner"

    /// The picture's address (a stored file or a web address), or empty.
    required property string imageUrl
    /// What the slot shows (AdLook): the card, the card while the picture loads, or the picture.
    required property int look
    signal clicked()
    /// The load of `url` ended; `loaded` when the picture came.
    signal pictureDone(string url, bool loaded)

    radius: 12
    clip: true
    activeFocusOnTab: true
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Ui.homeBlue }
        GradientStop { position: 1; color: Ui.homeViolet }
    }
    Accessible.role: Accessible.Button
    Accessible.name: L10n.lang.tr("购买流量包.高速畅玩")
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()

    Item {
        id: card
        objectName: "bannerCard"
        anchors.fill: parent
        visible: root.look !== AdLook.Picture
        readonly property real emblem: Math.min(44, root.height - 20)
        // Two soft discs on the right give the card its depth.
        Rectangle {
            x: root.width - width * 0.55
            y: -height * 0.35
            width: root.height * 1.3
            height: width
            radius: width / 2
            color: Ui.homeOnAccent
            opacity: 0.10
        }
        Rectangle {
            x: root.width - width * 1.1
            y: root.height - height * 0.45
            width: root.height * 0.8
            height: width
            radius: width / 2
            color: Ui.homeOnAccent
            opacity: 0.08
        }
        Rectangle {
            id: emblemDisc
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: card.emblem
            height: width
            radius: width / 2
            color: Qt.rgba(Ui.homeOnAccent.r, Ui.homeOnAccent.g, Ui.homeOnAccent.b, 0.2)
            Icon {
                anchors.centerIn: parent
                name: "star"
                size: Math.round(emblemDisc.width * 0.55)
                color: Ui.homeOnAccent
            }
        }
        Text {
            id: slogan
            objectName: "bannerSlogan"
            anchors.left: emblemDisc.right
            anchors.leftMargin: 12
            anchors.right: buyPill.visible ? buyPill.left : parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.lang.tr("购买流量包.高速畅玩")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            fontSizeMode: Text.Fit
            minimumPixelSize: 10
            height: Math.min(implicitHeight, root.height - 16)
            verticalAlignment: Text.AlignVCenter
            color: Ui.homeOnAccent
            font.pixelSize: 17 * Ui.textScale
            font.weight: Font.Bold
        }
        Rectangle {
            id: buyPill
            // Only where the slogan keeps enough room beside it.
            visible: root.width >= Ui.ap(380)
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: buyRow.implicitWidth + 24
            height: Math.max(30, buyRow.implicitHeight + 10)
            radius: height / 2
            color: Ui.homeOnAccent
            Row {
                id: buyRow
                anchors.centerIn: parent
                spacing: 2
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.lang.tr("去购买")
                    textFormat: Text.PlainText
                    color: Ui.homeBlue
                    font.pixelSize: 13 * Ui.textScale
                    font.weight: Font.DemiBold
                }
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron"
                    size: 14
                    color: Ui.homeBlue
                }
            }
        }
    }
    Image {
        id: picture
        objectName: "bannerPicture"
        anchors.fill: parent
        visible: root.look === AdLook.Picture
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        source: root.imageUrl
        onStatusChanged: {
            if (picture.status === Image.Ready) root.pictureDone(root.imageUrl, true)
            else if (picture.status === Image.Error) root.pictureDone(root.imageUrl, false)
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
    // Inside the edge: the banner clips what lies outside it. Only the keyboard focuses it.
    FocusRing { control: root; controlRadius: root.radius; inset: true; keyboardFocus: root.activeFocus }
}

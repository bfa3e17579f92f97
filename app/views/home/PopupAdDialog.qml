import QtQuick
import QtQuick.Controls
import Marovane.App

// Parts of the dialog carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id

// The popup ad: its picture, or, while there is none to
// show, a card of the same place: a placeholder with a spinner while the
// picture loads, and the designed ad card (a star emblem, the ad's name or
// the plan slogan, a "buy" pill on the brand gradient) when there is no
// picture or it failed. A tap on the picture or the card runs the ad's
// action; the ringed close button under it, Escape or a tap outside closes it.
CardDialog {
    id: root
    objectName: "popupAdDialog"

    required property bool shown
    /// The picture's address (a stored file or a web address), or empty.
    required property string image
    /// What it shows (AdLook): the card, the placeholder while the picture loads, or the picture.
    required property int look
    /// The ad's name: the card's title (the plan slogan when empty).
    required property string title
    signal tapped()
    signal dismissed()
    /// The load of `url` ended; `loaded` when the picture came.
    signal pictureDone(string url, bool loaded)

    readonly property real cardWidth: root.width
    // Room for the close button under the picture, and the insets above and below.
    readonly property real maxPicture: Math.max(120, root.windowHeight - 160 - 52)

    visible: root.shown
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (root.shown) root.dismissed()
    padding: 0
    background: Item {}

    contentItem: Column {
        spacing: 16
        Image {
            id: picture
            objectName: "popupPicture"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.look === AdLook.Picture
            width: Math.min(root.cardWidth, root.maxPicture * sourceSize.width / Math.max(1, sourceSize.height))
            height: visible ? width * sourceSize.height / Math.max(1, sourceSize.width) : 0
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            source: root.image
            onStatusChanged: {
                if (picture.status === Image.Ready) root.pictureDone(root.image, true)
                else if (picture.status === Image.Error) root.pictureDone(root.image, false)
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.tapped()
            }
        }
        Rectangle {
            id: placeholder
            objectName: "popupLoading"
            visible: root.look === AdLook.Loading
            width: root.cardWidth
            height: visible ? Math.min(root.maxPicture, width * 0.75) : 0
            radius: 16
            color: Ui.homeRaised
            CommonCircleLoading {
                anchors.centerIn: parent
                width: 36
                height: 36
                visible: placeholder.visible
            }
        }
        Rectangle {
            id: card
            objectName: "popupCard"
            visible: root.look === AdLook.Card
            width: root.cardWidth
            height: visible ? cardColumn.implicitHeight + 56 : 0
            radius: 16
            clip: true
            gradient: Gradient {
                GradientStop { position: 0; color: Ui.homeBlue }
                GradientStop { position: 1; color: Ui.homeViolet }
            }
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: cardTitle.text
            Keys.onReturnPressed: root.tapped()
            Keys.onEnterPressed: root.tapped()
            Keys.onSpacePressed: root.tapped()
            Rectangle {
                x: card.width - width * 0.6
                y: -height * 0.4
                width: card.width * 0.7
                height: width
                radius: width / 2
                color: Ui.homeOnAccent
                opacity: 0.1
            }
            Rectangle {
                x: -width * 0.35
                y: card.height - height * 0.5
                width: card.width * 0.5
                height: width
                radius: width / 2
                color: Ui.homeOnAccent
                opacity: 0.08
            }
            Column {
                id: cardColumn
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 14
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 64
                    height: 64
                    radius: 32
                    color: Qt.rgba(Ui.homeOnAccent.r, Ui.homeOnAccent.g, Ui.homeOnAccent.b, 0.2)
                    Icon { anchors.centerIn: parent; name: "star"; size: 36; color: Ui.homeOnAccent }
                }
                Text {
                    id: cardTitle
                    objectName: "popupCardTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.title.length > 0 ? root.title : L10n.lang.tr("购买流量包.高速畅玩")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: Ui.homeOnAccent
                    font.pixelSize: 20 * Ui.textScale
                    font.weight: Font.Bold
                }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width, buyRow.implicitWidth + 36)
                    height: Math.max(38, buyRow.implicitHeight + 14)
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
                            font.pixelSize: 15 * Ui.textScale
                            font.weight: Font.DemiBold
                        }
                        Icon { anchors.verticalCenter: parent.verticalCenter; name: "chevron"; size: 16; color: Ui.homeBlue }
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.tapped()
            }
            FocusRing { control: card; controlRadius: card.radius; inset: true; keyboardFocus: card.activeFocus }
        }
        Rectangle {
            id: closeButton
            objectName: "popupClose"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            radius: 18
            color: "transparent"
            border.width: 2
            border.color: Ui.homeOnAccent
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: L10n.lang.tr("关闭")
            Keys.onReturnPressed: root.dismissed()
            Keys.onEnterPressed: root.dismissed()
            Keys.onSpacePressed: root.dismissed()
            Icon { anchors.centerIn: parent; name: "close"; size: 20; color: Ui.homeOnAccent }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.dismissed()
            }
            FocusRing { control: closeButton; controlRadius: closeButton.radius; keyboardFocus: closeButton.activeFocus }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// The popup ad: its picture, with a close disc under it. A tap on the picture
// runs the ad's action; the disc, Escape or a tap outside closes it.
CardDialog {
    id: root
    objectName: "popupAdDialog"

    required property bool shown
    /// The picture's address (a stored file or a web address).
    required property string image
    signal tapped()
    signal dismissed()

    visible: root.shown
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (root.shown) root.dismissed()
    padding: 0
    background: Item {}

    contentItem: Column {
        spacing: 12
        Image {
            width: parent.width
            height: status === Image.Ready ? width * sourceSize.height / Math.max(1, sourceSize.width) : 0
            fillMode: Image.PreserveAspectFit
            source: root.image
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.tapped()
            }
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            radius: 18
            color: Ui.homeCloseDisc
            Icon { anchors.centerIn: parent; name: "close"; size: 20; color: Ui.homeCharcoal }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.dismissed()
            }
        }
    }
}

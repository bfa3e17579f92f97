pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQml.Models
import Marovane.App

// The application's short notices (sign-in results, network trouble, …): the
// one on screen as a dark snack bar near the bottom of the window, above every
// page and sheet, without taking the keyboard from them. A tap dismisses it;
// its action, when it has one, runs from the label at its end.
Item {
    id: root
    objectName: "noticeBar"

    /// The notice queue; null shows nothing.
    required property StatusNoticeModel notices

    Instantiator {
        model: root.notices
        delegate: Popup {
            id: bar
            required property string noticeId
            required property string text
            required property string actionLabel
            objectName: "noticeItem"
            parent: root
            modal: false
            focus: false
            closePolicy: Popup.NoAutoClose
            z: 1000
            padding: 0
            width: Math.min(root.width - 32, Math.max(row.implicitWidth + 32, 240))
            height: Math.max(44, row.implicitHeight + 24)
            x: (root.width - width) / 2
            y: root.height - height - 76
            background: Rectangle {
                radius: 8
                color: Ui.dark ? "#E6E8EC" : "#323233"
                opacity: 0.96
            }
            Component.onCompleted: open()

            MouseArea {
                anchors.fill: parent
                onClicked: if (root.notices) root.notices.cancelMessage(bar.noticeId)
            }
            Row {
                id: row
                anchors.centerIn: parent
                spacing: 16
                Text {
                    objectName: "noticeText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, root.width - 64 - (action.visible ? action.implicitWidth + 16 : 0))
                    text: bar.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Ui.dark ? "#1B1B1F" : "#FFFFFF"
                    font.pixelSize: 14 * Ui.textScale
                }
                Text {
                    id: action
                    anchors.verticalCenter: parent.verticalCenter
                    visible: bar.actionLabel.length > 0
                    text: bar.actionLabel
                    textFormat: Text.PlainText
                    color: Ui.dark ? "#0052D9" : "#8FB4FF"
                    font.pixelSize: 14 * Ui.textScale
                    font.weight: Font.DemiBold
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -8
                        onClicked: if (root.notices) root.notices.triggerAction(bar.noticeId)
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// Parts of the dialog carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id

// The system announcement: its title, its text (plain, scrolling when long)
// and the time it was updated; only its button (or Enter) closes it.
CardDialog {
    id: root
    objectName: "announcementDialog"

    required property bool shown
    required property string title
    required property string content
    /// When the announcement was last changed; empty: not shown.
    required property string updatedAt
    signal confirmed()

    visible: root.shown
    implicitHeight: Math.min(520, root.windowHeight - 32,
                     root.topPadding + root.bottomPadding + header.height + 16 + bodyText.implicitHeight + 12
                     + (updated.visible ? updated.height + 12 : 0) + confirm.height)
    onOpened: confirm.forceActiveFocus()

    contentItem: Item {
        Keys.onReturnPressed: root.confirmed()
        Keys.onEnterPressed: root.confirmed()
        Row {
            id: header
            width: parent.width
            spacing: 12
            Rectangle {
                width: 42
                height: 42
                radius: 13
                color: Ui.homeTile
                Icon { anchors.centerIn: parent; name: "megaphone"; size: 24; color: Ui.homeTileIcon }
            }
            Text {
                objectName: "announcementTitle"
                // The backend's title may be cut at the end of its second line.
                readonly property bool elidesByDesign: true
                width: parent.width - 54
                anchors.verticalCenter: parent.verticalCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: root.title
                textFormat: Text.PlainText
                color: Ui.homeInk
                font.pixelSize: 18 * Ui.textScale
                font.weight: Font.Bold
            }
        }
        Flickable {
            id: body
            anchors.top: header.bottom
            anchors.topMargin: 16
            anchors.bottom: updated.visible ? updated.top : confirm.top
            anchors.bottomMargin: 12
            width: parent.width
            clip: true
            contentHeight: bodyText.height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            TextEdit {
                id: bodyText
                objectName: "announcementContent"
                width: body.width
                text: root.content
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                activeFocusOnPress: false
                wrapMode: TextEdit.Wrap
                color: Ui.homeBody
                font.pixelSize: 14 * Ui.textScale
            }
        }
        Text {
            id: updated
            anchors.bottom: confirm.top
            anchors.bottomMargin: 12
            width: parent.width
            visible: root.updatedAt.length > 0
            text: L10n.lang.tr("更新时间：{date}", { date: root.updatedAt })
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Ui.homeFaint
            font.pixelSize: 12 * Ui.textScale
        }
        CardDialogButton {
            id: confirm
            objectName: "announcementConfirm"
            anchors.bottom: parent.bottom
            width: parent.width
            height: implicitHeight
            text: L10n.lang.tr("我知道了")
            onClicked: root.confirmed()
        }
    }
}

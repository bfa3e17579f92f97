import QtQuick
import Marovane.App

// One of the two quick cards of the account tab (invitation, points): a round
// emblem, a title and a caption; the whole card reacts to a tap, and to
// Enter or Space while it has the keyboard focus.
AppCard {
    id: root
    property string glyph
    property string title
    property string caption
    implicitHeight: 76
    padding: 14
    tappable: true
    activeFocusOnTab: true
    Keys.onReturnPressed: root.tapped()
    Keys.onSpacePressed: root.tapped()

    Row {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: 12
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 20
            color: Ui.accountBrandTint
            Text { anchors.centerIn: parent; text: root.glyph; font.pixelSize: 18; color: Ui.accountBrand }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 52
            spacing: 2
            Text {
                width: parent.width
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Ui.accountInk
                font.pixelSize: 15 * Ui.textScale
                font.bold: true
            }
            Text {
                width: parent.width
                text: root.caption
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Ui.accountMuted
                font.pixelSize: 13 * Ui.textScale
            }
        }
    }
    FocusRing { control: root; controlRadius: 16; keyboardFocus: root.activeFocus }
}

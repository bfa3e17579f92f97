import QtQuick
import QtQuick.Controls
import Marovane.App

// A wide button with red text on a card (or outlined in red): sign-out,
// cancellation and signing devices out. `busy` shows a spinner instead of
// the text.
Button {
    id: root
    property bool busy: false
    property bool outlined: false
    property string glyph
    implicitHeight: 48
    activeFocusOnTab: true
    font.pixelSize: 16 * Ui.textScale
    Keys.onReturnPressed: if (root.enabled) root.clicked()
    Keys.onEnterPressed: if (root.enabled) root.clicked()
    contentItem: contents
    // A child of its own: ids inside an object given to contentItem stop its deferral.
    Item {
        id: contents
        implicitWidth: label.implicitWidth
        implicitHeight: 24
        Row {
            anchors.centerIn: parent
            spacing: 8
            visible: !root.busy
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.glyph.length > 0
                text: root.glyph
                color: Ui.accountDanger
                opacity: root.enabled ? 1 : 0.5
                font.pixelSize: 16
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                textFormat: Text.PlainText
                font: root.font
                color: Ui.accountDanger
                opacity: root.enabled ? 1 : 0.5
            }
        }
        CommonCircleLoading {
            anchors.centerIn: parent
            width: 22
            height: 22
            visible: root.busy
        }
    }
    background: Rectangle {
        radius: root.outlined ? height / 2 : 12
        color: root.outlined ? "transparent" : Ui.accountCard
        border.width: root.outlined ? 1 : 0
        border.color: Ui.accountDanger
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Ui.accountDanger
            opacity: root.down ? 0.12 : root.hovered ? 0.06 : 0
        }
    }
    FocusRing { control: root; controlRadius: root.outlined ? root.height / 2 : 12 }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// Parts of the controls below carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id

// A row of the account cards: a glyph, a label and a forward arrow.
AbstractButton {
    id: root
    property string glyph
    property string label
    property bool divider: false
    implicitHeight: 52
    activeFocusOnTab: true
    Keys.onReturnPressed: root.clicked()
    contentItem: Item {
        Text {
            id: glyphText
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: root.glyph
            color: "#0052D9"
            font.pixelSize: 18
        }
        Text {
            anchors.left: glyphText.right
            anchors.leftMargin: 12
            anchors.right: arrow.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Ui.dark ? Ui.onSurface : "#1a1a1a"
            font.pixelSize: 15 * Ui.textScale
        }
        Icon {
            id: arrow
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron"
            size: 20
            color: "#9AA3B2"
        }
        Rectangle {
            visible: root.divider
            anchors.bottom: parent.bottom
            x: 16
            width: parent.width - 32
            height: 1
            color: Ui.dark ? Ui.outlineVariant : "#EEF1F6"
        }
    }
    background: Rectangle {
        radius: 16
        color: root.hovered ? Ui.alpha(Ui.onSurface, 12) : "transparent"
        border.width: root.visualFocus ? 2 : 0
        border.color: "#0052D9"
    }
}

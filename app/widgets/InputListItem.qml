import QtQuick
import Marovane.App

// A row of the string-list editor: a filled card whose outer corners are
// rounded 24 at the ends of the list, a round check box at the right and a
// divider below unless last. In selection mode a tap toggles the selection;
// otherwise it opens the entry. The copy drawn while dragging (`decorator`)
// takes no taps and has square corners.
Item {
    id: root
    objectName: "inputListItem"
    property string text
    property bool selected: false
    property bool selecting: false
    property bool first: false
    property bool last: false
    property bool decorator: false
    signal toggled()
    signal opened()

    implicitWidth: 320
    implicitHeight: Math.max(56 * Ui.apFactor, label.implicitHeight + 28)

    Rectangle {
        id: shape
        anchors.fill: parent
        color: (Ui.revision, Ui.cardBackground(Ui.filledCard, root.selected))
        radius: root.decorator || !(root.first || root.last) ? 0 : 24
        // Square off the corners that are not at an end of the list.
        Rectangle {
            visible: !root.decorator && root.first && !root.last
            anchors.bottom: parent.bottom
            width: parent.width; height: parent.radius
            color: parent.color
        }
        Rectangle {
            visible: !root.decorator && root.last && !root.first
            anchors.top: parent.top
            width: parent.width; height: parent.radius
            color: parent.color
        }
    }
    CommonCard {
        id: card
        objectName: "inputListItemCard"
        anchors.fill: parent
        type: Ui.filledCard
        radius: shape.radius
        clickable: !root.decorator
        background: Rectangle {
            radius: shape.radius
            color: Ui.onSurface
            opacity: card.pressed ? 0.1 : card.hovered ? 0.05 : 0
        }
        onClicked: root.selecting ? root.toggled() : root.opened()
    }
    Text {
        id: label
        objectName: "inputListItemText"
        anchors.verticalCenter: parent.verticalCenter
        x: 16
        width: check.x - x - 12
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        maximumLineCount: 3
        elide: Text.ElideRight
        color: Ui.onSurface
        font.pixelSize: 16 * Ui.textScale
    }
    CommonCheckBox {
        id: check
        objectName: "inputListItemCheck"
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: 16
        enabled: !root.decorator
        checked: root.selected
        onClicked: root.toggled()
    }
    Rectangle {
        visible: !root.decorator && !root.last
        anchors.bottom: parent.bottom
        x: 14
        width: parent.width - 28
        height: 1
        color: Ui.outlineVariant
    }
}

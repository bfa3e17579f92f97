import QtQuick
import QtQuick.Controls
import Marovane.App

// A row of the account and settings cards: a glyph in a pale tile, a title,
// an optional grey subtitle, an optional value at the end and a trailing
// mark: a forward arrow, a check mark, a selection circle, or none.
AbstractButton {
    id: root
    property string glyph
    property string label
    property string subtitle
    property string trailingText
    /// "chevron", "check" (shown only when selected), "radio" or "none".
    property string mark: "chevron"
    property bool selected: false
    property bool divider: false
    /// Draw the glyph without its tile.
    property bool bare: false
    implicitHeight: Math.max(56, texts.implicitHeight + 24)
    activeFocusOnTab: true
    Accessible.name: root.label
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    contentItem: contents
    // A child of its own: ids inside an object given to contentItem stop its deferral.
    Item {
        id: contents
        Rectangle {
            id: tile
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 10
            color: root.bare ? "transparent" : Ui.accountBrandTint
            visible: root.glyph.length > 0
            Text {
                anchors.centerIn: parent
                text: root.glyph
                color: Ui.accountBrand
                font.pixelSize: 18
            }
        }
        Column {
            id: texts
            anchors.left: tile.visible ? tile.right : parent.left
            anchors.leftMargin: tile.visible ? 12 : 16
            anchors.right: trailing.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                text: root.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Ui.accountInk
                font.pixelSize: 15 * Ui.textScale
            }
            Text {
                width: parent.width
                visible: root.subtitle.length > 0
                text: root.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: Ui.accountMuted
                font.pixelSize: 12 * Ui.textScale
            }
        }
        Row {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.trailingText.length > 0
                width: Math.min(implicitWidth, root.width * 0.45)
                text: root.trailingText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Ui.accountMuted
                font.pixelSize: 14 * Ui.textScale
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.mark === "chevron"
                name: "chevron"
                size: 20
                color: Ui.accountMuted
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.mark === "check" && root.selected
                name: "check"
                size: 22
                color: Ui.accountBrand
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.mark === "radio"
                width: 22
                height: 22
                radius: 11
                color: root.selected ? Ui.accountBrand : "transparent"
                border.width: root.selected ? 0 : 2
                border.color: Ui.accountMuted
                Icon {
                    anchors.centerIn: parent
                    visible: root.selected
                    name: "check"
                    size: 16
                    color: Ui.accountCard
                }
            }
        }
        Rectangle {
            visible: root.divider
            anchors.bottom: parent.bottom
            x: tile.visible ? 64 : 16
            width: parent.width - x - 16
            height: 1
            color: Ui.accountDivider
        }
    }
    background: Rectangle {
        radius: 16
        color: root.hovered && root.enabled ? Ui.alpha(Ui.onSurface, 12) : "transparent"
    }
    FocusRing { control: root; controlRadius: 16; inset: true }
}

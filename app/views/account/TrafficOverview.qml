pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// The traffic overview block of the packages card and the my-plans page:
// a header, remaining traffic and days side by side, and the usage bar.
// `inverted` draws it in white on the page's blue gradient.
Column {
    id: root
    property bool inverted: false
    property string remainingText
    property string daysText
    property string usageText
    property real usageFraction: 0
    /// The item at the header's right (the card's button or the page's count).
    property alias headerAction: actionHolder.data

    readonly property color ink: root.inverted ? "white" : (Ui.dark ? Ui.onSurface : "#1a1a1a")
    readonly property color softInk: root.inverted ? Qt.rgba(1, 1, 1, 0.8) : (Ui.dark ? Ui.onSurfaceVariant : "#6b7280")
    spacing: 16

    Item {
        width: parent.width
        height: Math.max(title.implicitHeight, actionHolder.childrenRect.height)
        Text {
            id: title
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.lang.tr("套餐总览")
            textFormat: Text.PlainText
            color: root.ink
            font.pixelSize: 17 * Ui.textScale
            font.bold: true
        }
        Item {
            id: actionHolder
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    Item {
        width: parent.width
        height: figures.height
        Row {
            id: figures
            width: parent.width
            Repeater {
                model: [
                    { glyph: "\u2601", value: root.remainingText, label: L10n.lang.tr("剩余流量") },
                    { glyph: "\u25D4", value: root.daysText, label: L10n.lang.tr("剩余天数") }
                ]
                delegate: Column {
                    id: figure
                    required property var modelData
                    width: root.width / 2
                    spacing: 4
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: figure.modelData.glyph
                        color: root.inverted ? "white" : "#0052D9"
                        font.pixelSize: 20
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: figure.modelData.value
                        textFormat: Text.PlainText
                        color: root.ink
                        font.pixelSize: 20 * Ui.textScale
                        font.bold: true
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: figure.modelData.label
                        textFormat: Text.PlainText
                        color: root.softInk
                        font.pixelSize: 13 * Ui.textScale
                    }
                }
            }
        }
        Rectangle {
            // The thin line between the two figures.
            anchors.centerIn: parent
            width: 1
            height: parent.height * 0.7
            color: root.inverted ? Qt.rgba(1, 1, 1, 0.35) : (Ui.dark ? Ui.outlineVariant : "#E3E8F0")
        }
    }

    Column {
        width: parent.width
        spacing: 8
        Item {
            width: parent.width
            height: usageLabel.implicitHeight
            Text {
                id: usageLabel
                text: L10n.lang.tr("流量使用")
                textFormat: Text.PlainText
                color: root.softInk
                font.pixelSize: 13 * Ui.textScale
            }
            Text {
                objectName: "usageText"
                anchors.right: parent.right
                text: root.usageText
                textFormat: Text.PlainText
                color: root.ink
                font.pixelSize: 13 * Ui.textScale
                font.bold: true
            }
        }
        Rectangle {
            width: parent.width
            height: 6
            radius: 3
            color: root.inverted ? Qt.rgba(1, 1, 1, 0.3) : (Ui.dark ? Ui.surfaceContainerHighest : "#E8EEF9")
            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, root.usageFraction))
                height: parent.height
                radius: 3
                color: root.inverted ? "white" : "#0052D9"
            }
        }
    }
}

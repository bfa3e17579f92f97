import QtQuick
import Marovane.App

// The empty state: an illustration, a gap of 16 and a bold label, centred
// horizontally and a little above the middle.
Item {
    id: root
    objectName: "nullStatus"
    property string label
    /// "proxy" or "data".
    property string illustration: "data"
    /// The illustration's backdrop and the label's colour.
    property color backdrop: Ui.secondaryContainer
    property color labelColor: Ui.light(Ui.onSurface)
    /// The drawing's colours (see EmptyIllustration); unset: the theme's.
    property color drawingInk: "transparent"
    property color drawingPaper: Ui.surface
    property color drawingLine: Ui.outlineVariant

    Column {
        id: group
        anchors.horizontalCenter: parent.horizontalCenter
        // Vertical alignment -0.25: a quarter of the free space above the middle.
        y: Math.max(0, (root.height - height) / 2 * 0.75)
        width: Math.min(root.width, Math.max(illustrationItem.width, labelText.implicitWidth))
        spacing: 16

        EmptyIllustration {
            id: illustrationItem
            anchors.horizontalCenter: parent.horizontalCenter
            kind: root.illustration
            backdrop: root.backdrop
            ink: root.drawingInk
            paper: root.drawingPaper
            line: root.drawingLine
        }
        Text {
            id: labelText
            objectName: "nullStatusLabel"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.label
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 16 * Ui.textScale
            font.bold: true
            color: root.labelColor
        }
    }
}

import QtQuick
import Marovane.App

// One line of outside text, elided; when it does not fit, hovering or a long
// press shows the whole text in a tooltip above it.
Text {
    id: root
    objectName: "tooltipText"
    /// True when the text needs more width than it has.
    readonly property bool truncatedText: (Ui.revision, !Ui.textFits(root.text, root.font, root.width))
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    color: Ui.onSurface

    PlainToolTip {
        id: tip
        objectName: "tooltipTextTip"
        text: root.text
        y: -height - 4
        visible: root.truncatedText && (hover.hovered || press.pressed)
    }
    HoverHandler { id: hover }
    TapHandler {
        id: press
        longPressThreshold: 0.5
    }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// A tooltip whose text is always shown literally.
ToolTip {
    id: root
    delay: 600
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Ui.onInverseSurface
        font.pixelSize: 12 * Ui.textScale
    }
    background: Rectangle {
        radius: 4
        color: Ui.inverseSurface
    }
}

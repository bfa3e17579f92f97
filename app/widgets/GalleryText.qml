import QtQuick
import Marovane.App

// Body text of the widget gallery.
Text {
    textFormat: Text.PlainText
    color: Ui.onSurface
    font.pixelSize: 14 * Ui.textScale
}

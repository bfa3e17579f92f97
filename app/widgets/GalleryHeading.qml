import QtQuick
import Marovane.App

// A heading of the widget gallery.
Text {
    textFormat: Text.PlainText
    color: Ui.primary
    font.pixelSize: 13 * Ui.textScale
    font.weight: Font.DemiBold
}

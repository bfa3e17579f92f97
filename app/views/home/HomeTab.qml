import QtQuick
import Marovane.App

// The home tab (placeholder until the home screen lands).
Rectangle {
    color: Ui.surface
    Text {
        anchors.centerIn: parent
        text: (L10n.revision, L10n.lang.tr("首页"))
        textFormat: Text.PlainText
        color: Ui.onSurface
        font.pixelSize: 22 * Ui.textScale
    }
}

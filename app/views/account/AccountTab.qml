import QtQuick
import Marovane.App

// The account tab (placeholder until the account screen lands).
Rectangle {
    color: Ui.surface
    Text {
        anchors.centerIn: parent
        text: (L10n.revision, L10n.lang.tr("我的"))
        textFormat: Text.PlainText
        color: Ui.onSurface
        font.pixelSize: 22 * Ui.textScale
    }
}

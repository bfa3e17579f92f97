import QtQuick
import QtQuick.Controls
import Marovane.App

// A flat dialog action in the primary colour.
Button {
    id: root
    flat: true
    activeFocusOnTab: true
    font.pixelSize: 14 * Ui.textScale
    font.weight: Font.Medium
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: Ui.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 40
        implicitWidth: 64
        radius: height / 2
        color: Ui.primary
        opacity: root.down ? 0.12 : root.hovered || root.visualFocus ? 0.08 : 0
    }
    FocusRing { control: root; controlRadius: root.height / 2 }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// The filled blue action of the points dialogs; Enter presses it.
Button {
    id: root
    implicitHeight: 40
    leftPadding: 20
    rightPadding: 20
    activeFocusOnTab: true
    Keys.onReturnPressed: if (root.enabled) root.clicked()
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: "white"
        font.pixelSize: 14 * Ui.textScale
        font.weight: Font.Medium
    }
    background: Rectangle {
        radius: height / 2
        color: root.enabled ? (root.down ? Qt.darker(Ui.accountBlue, 1.15) : Ui.accountBlue) : Ui.alpha(Ui.onSurface, 30)
    }
    FocusRing { control: root; controlRadius: root.height / 2 }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// A small gradient pill button of the account pages.
AbstractButton {
    id: root
    implicitWidth: label.implicitWidth + 24
    implicitHeight: 30
    activeFocusOnTab: true
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    contentItem: label
    // A child of its own: ids inside an object given to contentItem stop its deferral.
    Text {
        id: label
        text: root.text
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 13 * Ui.textScale
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: height / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#3d7bff" }
            GradientStop { position: 1; color: "#0052D9" }
        }
        opacity: root.down ? 0.85 : 1
    }
    FocusRing { control: root; controlRadius: root.height / 2 }
}

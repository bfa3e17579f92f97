import QtQuick
import QtQuick.Controls
import Marovane.App

// A compact filled button: 8 inside on the sides, none above or below.
// `tonal` draws it in the secondary container colours.
Button {
    id: root
    property bool tonal: false
    horizontalPadding: 12
    verticalPadding: 0
    implicitHeight: Math.max(32 * Ui.apFactor, implicitContentHeight + 8)
    font.pixelSize: 14 * Ui.textScale
    font.weight: Font.Medium
    activeFocusOnTab: true

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: !root.enabled ? Ui.alpha(Ui.onSurface, 97)
             : root.tonal ? Ui.onSecondaryContainer : Ui.onPrimary
    }
    background: Rectangle {
        radius: height / 2
        color: !root.enabled ? Ui.alpha(Ui.onSurface, 31)
             : root.tonal ? Ui.secondaryContainer : Ui.primary
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: root.tonal ? Ui.onSecondaryContainer : Ui.onPrimary
            opacity: root.pressed ? 0.12 : root.hovered ? 0.08 : 0
        }
    }
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    FocusRing { control: root; controlRadius: root.height / 2 }
}

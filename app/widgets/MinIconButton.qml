import QtQuick
import QtQuick.Controls
import Marovane.App

// A compact filled-tonal icon button with an ap(20) icon.
AbstractButton {
    id: root
    property string iconName
    property string tip
    padding: 4 * Ui.apFactor
    implicitWidth: 20 * Ui.apFactor + 2 * padding + 8
    implicitHeight: implicitWidth
    activeFocusOnTab: true
    Accessible.name: root.tip

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: root.iconName
            size: 20 * Ui.apFactor
            color: root.enabled ? Ui.onSecondaryContainer : Ui.alpha(Ui.onSurface, 97)
        }
    }
    background: Rectangle {
        radius: height / 2
        color: root.enabled ? Ui.secondaryContainer : Ui.alpha(Ui.onSurface, 31)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Ui.onSecondaryContainer
            opacity: root.pressed ? 0.12 : root.hovered ? 0.08 : 0
        }
    }
    PlainToolTip {
        visible: root.hovered && root.tip.length > 0
        text: root.tip
    }
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    FocusRing { control: root; controlRadius: root.height / 2 }
}

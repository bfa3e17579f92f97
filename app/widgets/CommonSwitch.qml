import QtQuick
import QtQuick.Controls
import Marovane.App

// The app's switch: a 52 × 32 track with a thumb that grows when on.
Switch {
    id: root
    padding: 0
    implicitWidth: 52
    implicitHeight: 32
    activeFocusOnTab: true
    indicator: Rectangle {
        implicitWidth: 52
        implicitHeight: 32
        radius: height / 2
        color: root.checked ? Ui.primary : Ui.surfaceContainerHighest
        border.width: root.checked ? 0 : 2
        border.color: Ui.outline
        Rectangle {
            width: root.checked ? 24 : 16
            height: width
            radius: width / 2
            anchors.verticalCenter: parent.verticalCenter
            x: root.checked ? parent.width - width - 4 : 8
            color: root.checked ? Ui.onPrimary : Ui.outline
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Item {}
    FocusRing { control: root; controlRadius: root.height / 2 }
}

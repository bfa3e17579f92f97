import QtQuick
import QtQuick.Controls
import Marovane.App

// A round check box.
AbstractButton {
    id: root
    objectName: "commonCheckBox"
    // Controlled: `checked` shows the owner's value; a click only reports.
    checkable: false
    activeFocusOnTab: true
    implicitWidth: 24
    implicitHeight: 24
    padding: 0
    contentItem: Item {}
    background: Rectangle {
        radius: width / 2
        color: root.checked ? Ui.primary : "transparent"
        border.width: root.checked ? 0 : 2
        border.color: Ui.onSurfaceVariant
        Icon {
            anchors.centerIn: parent
            visible: root.checked
            name: "check"
            size: parent.width * 0.75
            color: Ui.onPrimary
        }
    }
    FocusRing { control: root; controlRadius: root.width / 2 }
}

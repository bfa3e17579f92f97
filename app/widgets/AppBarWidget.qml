import QtQuick
import QtQuick.Controls
import Marovane.App

// The account pages' top bar: white, flat, 56 high, the title centred in dark
// semi-bold type and a back arrow that leaves the page.
Rectangle {
    id: root
    objectName: "appBar"
    property string title
    signal back()
    implicitWidth: 360
    implicitHeight: 56
    color: Ui.dark ? Ui.surface : "white"

    ToolButton {
        id: backButton
        objectName: "appBarBack"
        anchors.verticalCenter: parent.verticalCenter
        x: 4
        width: 48; height: 48
        activeFocusOnTab: true
        Accessible.name: "back"
        onClicked: root.back()
        contentItem: Item { Icon { anchors.centerIn: parent; name: "back"; size: 20; color: Ui.dark ? Ui.onSurface : Qt.rgba(0, 0, 0, 0.87) } }
        background: Item {}
        FocusRing { control: backButton; controlRadius: 24 }
    }
    Text {
        objectName: "appBarTitle"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 112)
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 18 * Ui.textScale
        font.weight: Font.DemiBold
        color: Ui.dark ? Ui.onSurface : Qt.rgba(0, 0, 0, 0.87)
    }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// Option lists and editors in the form that suits the window: a bottom sheet
// with a drag handle and a centred title in a narrow window (600 or less),
// a right-hand side sheet with a close button otherwise. The body learns the
// form from `sheetType` ("bottomSheet" or "sideSheet").
SideSheet {
    id: root
    objectName: "adaptiveSheet"
    property string title
    readonly property string sheetType: root.fromBottom ? "bottomSheet" : "sideSheet"
    default property alias body: bodyHolder.data
    property alias extraActions: extraRow.data

    fromBottom: Ui.isMobileWidth(root.windowWidth)
    wantedHeight: frame.implicitHeight
    /// Height the body asks for: that of its first item.
    readonly property real bodyHeight: bodyHolder.children.length > 0 ? bodyHolder.children[0].height : 0

    Column {
        id: frame
        width: root.width

        Item {
            width: parent.width
            height: root.fromBottom ? 20 : 0
            Rectangle {
                objectName: "sheetHandle"
                visible: root.fromBottom
                y: 16
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32
                height: 4
                radius: 2
                color: Ui.onSurfaceVariant
            }
        }

        Item {
            id: bar
            x: root.fromBottom ? 8 : 0
            width: parent.width - (root.fromBottom ? 16 : 0)
            height: Ui.titleBarHeight
            Text {
                objectName: "sheetTitle"
                anchors.verticalCenter: parent.verticalCenter
                x: root.fromBottom ? (bar.width - width) / 2 : 16
                width: Math.min(implicitWidth, bar.width - actions.width - 32)
                text: root.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Ui.onSurface
                font.pixelSize: 22 * Ui.textScale
            }
            Row {
                id: actions
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                ToolButton {
                    id: closeButton
                    objectName: "sheetClose"
                    visible: !root.fromBottom
                    width: 48; height: 48
                    activeFocusOnTab: true
                    Accessible.name: "close"
                    onClicked: root.closeWith(undefined)
                    contentItem: Item { Icon { anchors.centerIn: parent; name: "close"; color: Ui.onSurfaceVariant } }
                    background: Item {}
                    FocusRing { control: closeButton; controlRadius: 24 }
                }
                Row { id: extraRow; spacing: 4 }
            }
        }

        Item {
            id: bodyHolder
            objectName: "sheetBody"
            width: parent.width
            height: root.fromBottom ? Math.min(root.bodyHeight, root.windowHeight * 9 / 16 - bar.height - 20)
                                    : root.windowHeight - bar.height
            clip: true
        }
    }
}

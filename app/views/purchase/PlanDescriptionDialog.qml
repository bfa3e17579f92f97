pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marovane.App

// Parts of the controls below carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id

// The fixed plan description: usage terms and notes, closed by its close
// icon, "我知道了", Escape, Enter or a tap outside.
Popup {
    id: root
    objectName: "planDescriptionDialog"
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, (parent ? parent.width : 400) - 48)
    height: Math.min(implicitHeight, (parent ? parent.height : implicitHeight) - 48)
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    readonly property var sections: [
        { title: "使用规则", lines: ["• 套餐购买后立即生效", "• 流量在有效期内可用，过期自动失效", "• 多设备可同时使用（根据套餐限制）", "• 不限速畅享全球网络"] },
        { title: "注意事项", lines: ["• Marovane币兑换后不可退款", "• 套餐到期前请及时续费", "• 流量用完可购买流量包继续使用", "• 如有问题请联系客服"] }
    ]

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        NumberAnimation { property: "scale"; from: 0.9; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    Overlay.modal: Rectangle { color: Ui.scrim }

    background: Rectangle {
        radius: 16
        color: Ui.dark ? Ui.surfaceContainerHigh : Ui.surface
    }

    contentItem: ColumnLayout {
        spacing: 0
        Keys.onReturnPressed: root.close()
        Keys.onEnterPressed: root.close()

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            radius: 16
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Ui.brandBlue }
                GradientStop { position: 1; color: Qt.lighter(Ui.brandBlue, 1.35) }
            }
            // Square off the band's lower corners.
            Rectangle {
                id: bandCorners
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 16
                color: Ui.brandBlue
            }
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: (L10n.revision, L10n.lang.tr("套餐说明"))
                textFormat: Text.PlainText
                color: Ui.onPrimary
                font.pixelSize: 17 * Ui.textScale
                font.weight: Font.DemiBold
            }
            AbstractButton {
                objectName: "planDescriptionClose"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                id: descriptionClose
                activeFocusOnTab: true
                onClicked: root.close()
                contentItem: Item { PurchaseIcon { anchors.centerIn: parent; name: "close"; size: 20; color: Ui.onPrimary } }
                background: Item {}
                FocusRing { control: descriptionClose; controlRadius: 20 }
            }
        }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: sectionsColumn.implicitHeight + 28
            contentHeight: sectionsColumn.implicitHeight + 28
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ColumnLayout {
                id: sectionsColumn
                x: 20
                y: 16
                width: parent.width - 40
                spacing: 6
                Repeater {
                    model: root.sections
                    delegate: ColumnLayout {
                        id: section
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        Layout.topMargin: index > 0 ? 12 : 0
                        spacing: 6
                        Text {
                            text: (L10n.revision, L10n.lang.tr(section.modelData.title))
                            textFormat: Text.PlainText
                            color: Ui.onSurface
                            font.pixelSize: 15 * Ui.textScale
                            font.weight: Font.DemiBold
                        }
                        Repeater {
                            model: section.modelData.lines
                            delegate: Text {
                                required property string modelData
                                Layout.fillWidth: true
                                text: (L10n.revision, L10n.lang.tr(modelData))
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: Ui.onSurfaceVariant
                                font.pixelSize: 13 * Ui.textScale
                                lineHeight: 1.2
                            }
                        }
                    }
                }
            }
        }

        AppButton {
            objectName: "planDescriptionOk"
            Layout.fillWidth: true
            Layout.margins: 20
            text: (L10n.revision, L10n.lang.tr("我知道了"))
            onClicked: root.close()
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Marovane.App

// The fixed card of member benefits: a title between two gold lines, then
// six benefits in two rows of three.
Rectangle {
    id: root
    objectName: "memberBenefits"
    implicitHeight: column.implicitHeight + 40 * Ui.apFactor
    radius: 16
    color: Ui.premiumCard
    border.color: Ui.alpha(Ui.goldDeep, 90)
    border.width: 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20 * Ui.apFactor
        spacing: 18 * Ui.apFactor

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: Ui.goldDeep }
                }
            }
            Text {
                text: (L10n.revision, L10n.lang.tr("会员尊享权益"))
                textFormat: Text.PlainText
                color: Ui.gold
                font.pixelSize: 16 * Ui.textScale
                font.weight: Font.DemiBold
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Ui.goldDeep }
                    GradientStop { position: 1; color: "transparent" }
                }
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 3
            rowSpacing: 22 * Ui.apFactor
            columnSpacing: 8
            Repeater {
                model: [
                    { icon: "globe", text: "解锁全球全网" },
                    { icon: "bolt", text: "不限速畅玩" },
                    { icon: "shield", text: "隐藏您的IP" },
                    { icon: "router", text: "海量专线带宽" },
                    { icon: "lock", text: "领先加密技术" },
                    { icon: "devices", text: "多设备同时用" }
                ]
                delegate: ColumnLayout {
                    id: benefit
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 6
                    PurchaseIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: benefit.modelData.icon
                        size: 26 * Ui.apFactor
                        gold: true
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: (L10n.revision, L10n.lang.tr(benefit.modelData.text))
                        textFormat: Text.PlainText
                        color: Ui.gold
                        font.pixelSize: 12 * Ui.textScale
                        elide: Text.ElideRight
                        maximumLineCount: 4
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }
}

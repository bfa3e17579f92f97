pragma ComponentBehavior: Bound
import QtQuick
import Marovane.App

// Upload and download totals: a donut of the two with a legend, and one
// line per direction with its amount and unit.
CommonCard {
    id: root
    objectName: "trafficUsageCard"
    property real upTotal: 0
    property real downTotal: 0
    property string upAmount: "0"
    property string upUnit: "B"
    property string downAmount: "0"
    property string downUnit: "B"
    readonly property color colorA: Ui.darken3PrimaryContainer
    readonly property color colorB: Ui.darken2SecondaryContainer
    infoLabel: (L10n.revision, L10n.lang.message("trafficUsage"))
    infoIcon: "donut"
    implicitWidth: 300
    implicitHeight: Ui.widgetHeight(2)

    Item {
        anchors.fill: parent
        anchors.leftMargin: Ui.baseInset
        anchors.rightMargin: Ui.baseInset
        anchors.bottomMargin: Ui.baseInset

        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            spacing: 8 * Ui.apFactor

            Row {
                width: parent.width
                height: Math.max(0, root.height - y - 120 * Ui.apFactor)
                spacing: 8 * Ui.apFactor
                visible: height > 24
                DonutChart {
                    objectName: "usageDonut"
                    width: parent.height
                    height: parent.height
                    values: [root.upTotal, root.downTotal]
                    colors: [root.colorA, root.colorB]
                    strokeWidth: 10 * Ui.apFactor
                    duration: 300
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Repeater {
                        model: [{ key: "upload", swatch: root.colorA }, { key: "download", swatch: root.colorB }]
                        delegate: Row {
                            id: legend
                            required property var modelData
                            spacing: 4
                            Rectangle { width: 20; height: 8; radius: 3; color: legend.modelData.swatch; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                text: (L10n.revision, L10n.lang.message(legend.modelData.key))
                                textFormat: Text.PlainText
                                font.pixelSize: 12 * Ui.textScale
                                color: Ui.onSurface
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
            Repeater {
                model: [{ icon: "arrowUp", amount: root.upAmount, unit: root.upUnit, tint: root.colorA },
                        { icon: "arrowDown", amount: root.downAmount, unit: root.downUnit, tint: root.colorB }]
                delegate: Item {
                    id: figure
                    required property var modelData
                    width: parent.width
                    height: amountText.implicitHeight
                    Icon {
                        id: arrow
                        name: figure.modelData.icon
                        color: figure.modelData.tint
                        size: 14 * Ui.apFactor
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        id: amountText
                        anchors.left: arrow.right
                        anchors.leftMargin: 8
                        text: figure.modelData.amount
                        textFormat: Text.PlainText
                        font.pixelSize: 12 * Ui.textScale
                        color: Ui.onSurface
                    }
                    Text {
                        anchors.right: parent.right
                        text: figure.modelData.unit
                        textFormat: Text.PlainText
                        font.pixelSize: 12 * Ui.textScale
                        color: Ui.lighter(Ui.onSurface)
                    }
                }
            }
        }
    }
}

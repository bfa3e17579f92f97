import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marovane.App

// One plan on sale: its name, the traffic in gigabytes (or unlimited), a
// badge with the unit price (or the days of unlimited traffic) and the price
// button. A tap on the card or on the price buys it.
Item {
    id: root
    required property var planId
    required property string name
    required property string figure
    required property bool unlimited
    required property var days
    required property string unitPrice
    required property string price
    signal chosen()

    objectName: "planCard"
    implicitWidth: 150
    implicitHeight: body.height + 10 + priceButton.height

    AbstractButton {
        id: body
        objectName: "planCardBody"
        width: parent.width
        height: 132 * Ui.apFactor
        activeFocusOnTab: true
        hoverEnabled: true
        onClicked: root.chosen()
        Keys.onReturnPressed: root.chosen()
        Keys.onEnterPressed: root.chosen()
        background: Rectangle {
            radius: 14
            color: body.hovered ? Qt.lighter(Ui.premiumCard, 1.15) : Ui.premiumCard
            border.width: 1
            border.color: Ui.premiumOutline
        }
        FocusRing { control: body; controlRadius: 14 }
        contentItem: contents
        // A child of its own: ids inside an object given to contentItem stop its deferral.
        ColumnLayout {
            id: contents
            spacing: 6 * Ui.apFactor
            Text {
                Layout.fillWidth: true
                Layout.topMargin: 6
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                horizontalAlignment: Text.AlignHCenter
                text: root.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Ui.premiumText
                font.pixelSize: 14 * Ui.textScale
                font.weight: Font.Medium
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 2
                Text {
                    objectName: "planFigure"
                    anchors.baseline: unit.baseline
                    // A long word (another language's "unlimited") shrinks to fit the card.
                    width: Math.min(implicitWidth, body.width - 20 - unit.implicitWidth)
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    elide: Text.ElideRight
                    text: root.unlimited ? (L10n.revision, L10n.lang.tr("不限")) : root.figure
                    textFormat: Text.PlainText
                    color: Ui.gold
                    font.pixelSize: (root.unlimited ? 24 : 32) * Ui.textScale
                    font.weight: Font.Bold
                }
                Text {
                    id: unit
                    text: root.unlimited ? (L10n.locale.startsWith("zh") ? (L10n.revision, L10n.lang.tr("流量")) : "") : "GB"
                    textFormat: Text.PlainText
                    color: Ui.gold
                    font.pixelSize: 14 * Ui.textScale
                    font.weight: Font.DemiBold
                }
            }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: body.width - 16
                Layout.preferredWidth: badge.implicitWidth + 16
                Layout.preferredHeight: badge.implicitHeight + 6
                radius: height / 2
                color: Ui.alpha(Ui.gold, 36)
                Text {
                    id: badge
                    objectName: "planBadge"
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 12)
                    text: root.unlimited ? (L10n.revision, L10n.lang.tr("{value}天不限流量", { value: root.days })) : root.unitPrice
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Ui.gold
                    font.pixelSize: 11 * Ui.textScale
                }
            }
        }
    }

    AbstractButton {
        id: priceButton
        objectName: "planPrice"
        anchors.top: body.bottom
        anchors.topMargin: 10
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - 16
        height: 36 * Ui.apFactor
        hoverEnabled: true
        onClicked: root.chosen()
        background: Rectangle {
            radius: height / 2
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: priceButton.hovered ? Qt.lighter(Ui.gold, 1.08) : Ui.gold }
                GradientStop { position: 1; color: Ui.goldDeep }
            }
        }
        contentItem: Text {
            text: "¥" + root.price
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            color: Ui.premiumBackground
            font.pixelSize: 15 * Ui.textScale
            font.weight: Font.Bold
        }
    }
}

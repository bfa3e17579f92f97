import QtQuick
import QtQuick.Controls
import Marovane.App

// The public-IP check: a title row (the answer's flag, or a network icon
// before there is one; the label; an info button) above the result: the
// address, a spinner while the check runs, or a red "timeout" when it got
// no answer.
CommonCard {
    id: root
    objectName: "networkDetectionCard"
    property bool loading: true
    /// The answer's address; "" without an answer.
    property string address
    /// The answer's country code in upper case, and its flag as text.
    property string country
    property string flag
    readonly property bool answered: root.address.length > 0
    /// The state the result line shows: 0 answer, 1 checking, 2 timeout.
    readonly property int shown: root.answered ? 0 : root.loading ? 1 : 2
    signal tipRequested()
    holdsControls: true
    implicitWidth: 220
    implicitHeight: Ui.widgetHeight(1)

    Item {
        id: titleRow
        x: Ui.baseInset
        y: 12 * Ui.apFactor
        width: parent.width - 2 * Ui.baseInset
        height: 28 * Ui.apFactor

        Item {
            id: badge
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: 20 * Ui.apFactor
            // A two-letter country shows its flag picture; any other code as written.
            FlagView {
                objectName: "detectionFlag"
                visible: root.answered && root.country.length === 2
                anchors.verticalCenter: parent.verticalCenter
                nodeName: "[" + root.country + "]"
                size: 20 * Ui.apFactor
            }
            Text {
                objectName: "detectionCode"
                visible: root.answered && root.country.length !== 2
                anchors.verticalCenter: parent.verticalCenter
                text: root.flag
                textFormat: Text.PlainText
                color: Ui.light(Ui.onSurface)
                font.pixelSize: 16 * Ui.textScale
                font.weight: Font.Medium
            }
            Icon {
                objectName: "detectionIcon"
                visible: !root.answered
                anchors.verticalCenter: parent.verticalCenter
                name: "networkCheck"
                size: 20 * Ui.apFactor
                color: Ui.onSurfaceVariant
            }
        }
        TooltipText {
            anchors.left: badge.right
            anchors.leftMargin: 8
            anchors.right: tipButton.left
            anchors.rightMargin: 2
            anchors.verticalCenter: parent.verticalCenter
            text: (L10n.revision, L10n.lang.message("networkDetection"))
            color: Ui.onSurfaceVariant
            font.pixelSize: 14 * Ui.textScale
            font.weight: Font.Medium
        }
        AbstractButton {
            id: tipButton
            objectName: "detectionTip"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 24 * Ui.apFactor
            height: width
            padding: 0
            activeFocusOnTab: true
            Accessible.name: (L10n.revision, L10n.lang.message("tip"))
            Keys.onReturnPressed: tipButton.clicked()
            Keys.onEnterPressed: tipButton.clicked()
            onClicked: root.tipRequested()
            contentItem: Item {
                Icon {
                    anchors.centerIn: parent
                    name: "info"
                    size: 16 * Ui.apFactor
                    color: Ui.onSurfaceVariant
                }
            }
            background: Rectangle {
                radius: 4
                color: tipButton.pressed ? Ui.alpha(Ui.onSurface, 26)
                     : tipButton.hovered || tipButton.visualFocus ? Ui.alpha(Ui.onSurface, 15) : "transparent"
            }
        }
    }

    FadeThroughBox {
        objectName: "detectionResult"
        x: Ui.baseInset
        width: parent.width - 2 * Ui.baseInset
        height: 22 * Ui.apFactor
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Ui.baseInset - 2
        key: root.shown
        sourceComponent: root.shown === 0 ? addressLine : root.shown === 1 ? checking : timedOut
    }

    // The result views are made by the fade box's Loader and read the card. Not
    // "ComponentBehavior: Bound": Qt 6.4's Loader refuses a bound component, so lint
    // counts these reads as unqualified.
    // qmllint disable unqualified
    Component {
        id: addressLine
        TooltipText {
            objectName: "detectionAddress"
            width: root.width - 2 * Ui.baseInset
            text: root.address
            color: Ui.light(Ui.onSurface)
            font.pixelSize: 15 * Ui.textScale
        }
    }
    Component {
        id: checking
        Item {
            width: 22 * Ui.apFactor
            height: 22 * Ui.apFactor
            CommonCircleLoading {
                objectName: "detectionLoading"
                x: 2
                anchors.verticalCenter: parent.verticalCenter
                width: parent.height - 4
                height: width
            }
        }
    }
    Component {
        id: timedOut
        Text {
            objectName: "detectionTimeout"
            text: "timeout"
            textFormat: Text.PlainText
            color: Ui.error
            font.pixelSize: 15 * Ui.textScale
        }
    }
    // qmllint enable unqualified
}

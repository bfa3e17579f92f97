import QtQuick
import QtQuick.Controls
import Marovane.App

// The app's card: a rounded outlined surface over its content, optionally
// with an info header (icon and one-line label). A card that is not
// `clickable` is disabled. Plain cards show a border (primary when selected),
// filled cards never do.
AbstractButton {
    id: root
    objectName: "commonCard"

    /// Ui.plainCard or Ui.filledCard.
    property int type: Ui.plainCard
    property bool selected: false
    property bool clickable: false
    /// The card does not answer taps itself but its content does (radio
    /// rows, an info button): it stays enabled without a press look.
    property bool holdsControls: false
    property bool enterAnimation: false
    property real radius: 14
    /// Info header: label and icon name; none when the label is empty.
    property string infoLabel
    property string infoIcon: "info"
    default property alias content: body.data

    readonly property bool active: root.hovered || root.visualFocus || root.pressed
    readonly property color foreground: (Ui.revision, Ui.cardForeground(root.selected))

    enabled: clickable || holdsControls
    hoverEnabled: true
    activeFocusOnTab: clickable
    padding: 0
    implicitWidth: Math.max(header.visible ? header.implicitWidth : 0, body.childrenRect.width)
    implicitHeight: body.y + body.childrenRect.height
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    background: Rectangle {
        objectName: "cardBackground"
        radius: root.radius
        color: (Ui.revision, Ui.cardBackground(root.type, root.selected))
        border.width: root.type === Ui.filledCard ? 0 : 1
        border.color: (Ui.revision, Ui.cardBorder(root.type, root.selected, root.active && root.clickable))
        opacity: root.enabled ? 1 : 0.6
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: root.foreground
            opacity: !root.clickable ? 0 : root.pressed ? 0.1 : root.hovered ? 0.06 : 0
        }
    }

    contentItem: contents
    // A child of its own: ids inside an object given to contentItem stop its deferral.
    Item {
        id: contents
        clip: true
        Row {
            id: header
            visible: root.infoLabel.length > 0
            x: Ui.baseInset
            y: Ui.baseInset
            width: root.width - 2 * Ui.baseInset
            height: visible ? Math.max(headerIcon.height, headerLabel.height) : 0
            spacing: 8
            Icon {
                id: headerIcon
                name: root.infoIcon
                size: 20 * Ui.apFactor
                color: Ui.onSurfaceVariant
            }
            TooltipText {
                id: headerLabel
                width: header.width - headerIcon.width - 16
                text: root.infoLabel
                color: Ui.onSurfaceVariant
                font.pixelSize: 14 * Ui.textScale
                font.weight: Font.Medium
            }
        }
        Item {
            id: body
            y: header.visible ? Ui.baseInset + header.height : 0
            width: parent.width
            height: parent.height - y
        }
    }

    FocusRing { control: root; controlRadius: root.radius }

    // Plays once when the card is first shown: fades in over the first 30 %
    // while growing from 70 % along a decelerating curve.
    property real enterProgress: root.enterAnimation ? 0 : 1
    opacity: Math.min(1, root.enterProgress / 0.3)
    scale: 0.7 + 0.3 * root.enterProgress
    NumberAnimation on enterProgress {
        running: root.enterAnimation
        from: 0; to: 1; duration: 300
        easing.type: Easing.InOutCubic
    }
}

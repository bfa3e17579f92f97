pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// The application's short notices (refusals, failures, crash texts): the one
// on screen as a card near the top trailing corner of the window, below the
// header, above every page and sheet, without taking the keyboard from them;
// below it the loading chip while the narrow layout is busy. A new notice
// fades through the one before it; a sideways swipe dismisses the card. The
// queue and its timing are the model's.
Item {
    id: root
    objectName: "noticeBar"

    /// The notice queue; null shows nothing.
    required property StatusNoticeModel notices

    readonly property string currentId: root.notices ? root.notices.shownId : ""
    readonly property bool chipWanted: root.notices !== null && root.notices.loadingChipVisible
    /// Whether the card holds a notice. The overlay's size and visibility
    /// follow this, never its items' own visibility (which is the overlay's).
    readonly property bool cardShown: root.cardId.length > 0
    /// Free space between the card and the window's sides, and between the card and the chip.
    readonly property real inset: 12 * Ui.apFactor
    readonly property real gap: 8 * Ui.apFactor
    /// The card's widest: 500, narrower in a narrow window.
    readonly property real cardMaxWidth: Math.max(0, Math.min(500 * Ui.apFactor, root.width - 2 * root.inset))
    readonly property real padH: 16 * Ui.apFactor
    readonly property real padV: 8 * Ui.apFactor

    /// The notice the card shows; it changes while the card is faded out.
    property string cardId: ""
    property string cardText: ""
    property string cardAction: ""

    function takeCurrent() {
        root.cardId = root.currentId
        root.cardText = root.notices ? root.notices.shownText : ""
        root.cardAction = root.notices ? root.notices.shownActionLabel : ""
        settle.stop()
        card.x = 0
    }
    function dismiss() {
        if (root.notices && root.cardId.length > 0) root.notices.cancelMessage(root.cardId)
    }

    Component.onCompleted: {
        // Notices raised before the bar was built are shown as it appears.
        root.takeCurrent()
        if (root.cardId.length > 0) fadeIn.restart()
    }
    onCurrentIdChanged: {
        if (root.cardId.length === 0) {
            root.takeCurrent()
            if (root.cardId.length > 0) fadeIn.restart()
        } else {
            fadeIn.stop()
            fadeThrough.restart()
        }
    }
    Connections {
        target: root.notices
        // A language switch: the same notice, translated anew, in place.
        function onShownChanged() {
            if (root.notices && root.cardId.length > 0 && root.notices.shownId === root.cardId) {
                root.cardText = root.notices.shownText
                root.cardAction = root.notices.shownActionLabel
            }
        }
    }

    Popup {
        id: overlay
        parent: root
        objectName: "noticeOverlay"
        modal: false
        focus: false
        closePolicy: Popup.NoAutoClose
        padding: 0
        z: 1000
        background: null
        enter: Transition {}
        exit: Transition {}
        visible: root.cardShown || chip.present
        // Only as large as what it shows, so the page around stays usable;
        // its trailing edge is 12 inside the window's.
        width: Math.max(root.cardShown ? cardSlot.width : 0, chip.present ? chip.width : 0)
        height: (root.cardShown ? cardSlot.height : 0) + (root.cardShown && chip.present ? root.gap : 0)
                + (chip.present ? chip.height : 0)
        x: root.width - root.inset - width
        y: root.notices ? root.notices.topOffset : 0

        // Not clipped: the shadows reach past the card, and the chip slides
        // in from beyond the window's edge.

        // The card's place; the card itself moves sideways in a swipe.
        Item {
            id: cardSlot
            visible: root.cardShown
            x: overlay.width - width
            width: Math.min(root.cardMaxWidth, content.implicitWidth + 2 * root.padH)
            height: Math.max(54 * Ui.apFactor, content.implicitHeight + 2 * root.padV)
            Behavior on width {
                enabled: card.opacity > 0.99
                NumberAnimation { duration: 100 }
            }
            Behavior on height {
                enabled: card.opacity > 0.99
                NumberAnimation { duration: 100 }
            }

            Item {
                id: card
                objectName: "noticeCard"
                width: cardSlot.width
                height: cardSlot.height
                opacity: 0
                transformOrigin: Item.Right

                // Elevation: a soft shadow, deeper below than above.
                Repeater {
                    model: 6
                    delegate: Rectangle {
                        required property int index
                        x: -index
                        y: 3 - index
                        width: card.width + 2 * index
                        height: card.height + 2 * index
                        radius: 14 + index
                        color: "transparent"
                        border.width: 2
                        border.color: Qt.rgba(0, 0, 0, (Ui.dark ? 0.30 : 0.10) / (index + 1))
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 14
                    color: Ui.surfaceContainerHigh
                    border.width: Ui.dark ? 1 : 0
                    border.color: Ui.outlineVariant
                }
                Row {
                    id: content
                    x: root.padH
                    anchors.verticalCenter: parent.verticalCenter
                    // Fades as the card is swiped away.
                    opacity: 1 - Math.min(0.7, Math.abs(card.x) / Math.max(1, card.width))
                    spacing: 12 * Ui.apFactor
                    Text {
                        objectName: "noticeText"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, root.cardMaxWidth - 2 * root.padH
                                        - (root.cardAction.length > 0 ? actionButton.width + content.spacing : 0))
                        text: root.cardText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        color: Ui.onSurface
                        font.pixelSize: 14 * Ui.textScale
                        font.weight: Font.Medium
                        lineHeight: 1.1
                    }
                    Rectangle {
                        id: actionButton
                        objectName: "noticeAction"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.cardAction.length > 0
                        width: actionText.implicitWidth + 24 * Ui.apFactor
                        height: 32 * Ui.apFactor
                        radius: height / 2
                        color: actionTap.pressed ? Qt.darker(Ui.secondaryContainer, 1.08) : Ui.secondaryContainer
                        Text {
                            id: actionText
                            anchors.centerIn: parent
                            text: root.cardAction
                            textFormat: Text.PlainText
                            color: Ui.onSecondaryContainer
                            font.pixelSize: 14 * Ui.textScale
                            font.weight: Font.Medium
                        }
                        TapHandler {
                            id: actionTap
                            onTapped: if (root.notices) root.notices.triggerAction(root.cardId)
                        }
                    }
                }

                DragHandler {
                    id: swipe
                    target: card
                    yAxis.enabled: false
                    onActiveChanged: {
                        if (swipe.active) {
                            settle.stop()
                            return
                        }
                        if (Math.abs(card.x) > card.width / 3) root.dismiss()
                        else settle.restart()
                    }
                }
                NumberAnimation {
                    id: settle
                    target: card
                    property: "x"
                    to: 0
                    duration: 150
                    easing.type: Easing.OutCubic
                }
            }
        }

        // The loading chip, below the card, slid in from the trailing edge.
        Item {
            id: chip
            objectName: "loadingChip"
            readonly property bool shown: root.chipWanted
            /// Shown, or sliding out.
            readonly property bool present: chip.shown || slide.running
            visible: chip.present
            y: root.cardShown ? cardSlot.height + root.gap : 0
            width: chipRow.implicitWidth + 2 * root.padH
            height: 54 * Ui.apFactor
            x: overlay.width - chip.width
            // Off beyond the window's edge while hidden.
            transform: Translate {
                x: chip.shown ? 0 : chip.width + root.inset + 8
                Behavior on x {
                    NumberAnimation {
                        id: slide
                        duration: 200
                        easing.type: chip.shown ? Easing.OutCubic : Easing.InCubic
                    }
                }
            }
            Repeater {
                model: 3
                delegate: Rectangle {
                    required property int index
                    x: -index
                    y: 1 - index
                    width: chip.width + 2 * index
                    height: chip.height + 2 * index
                    radius: 14 + index
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(0, 0, 0, (Ui.dark ? 0.25 : 0.08) / (index + 1))
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: Ui.surfaceContainerHigh
                border.width: Ui.dark ? 1 : 0
                border.color: Ui.outlineVariant
            }
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 12 * Ui.apFactor
                Text {
                    objectName: "loadingChipText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.lang.message("loading")
                    textFormat: Text.PlainText
                    color: Ui.onSurface
                    font.pixelSize: 14 * Ui.textScale
                    font.weight: Font.Medium
                }
                CommonCircleLoading {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32 * Ui.apFactor
                    height: 32 * Ui.apFactor
                }
            }
        }
    }

    // The first notice fades in while growing from 92 %.
    ParallelAnimation {
        id: fadeIn
        NumberAnimation { target: card; property: "opacity"; from: 0; to: 1; duration: 210; easing.type: Easing.OutCubic }
        NumberAnimation { target: card; property: "scale"; from: 0.92; to: 1; duration: 210; easing.type: Easing.OutCubic }
    }
    // The next one: the card fades out, takes the new notice and fades in
    // again (after the last one there is no card left to show).
    SequentialAnimation {
        id: fadeThrough
        NumberAnimation { target: card; property: "opacity"; to: 0; duration: 90; easing.type: Easing.InCubic }
        ScriptAction { script: root.takeCurrent() }
        ParallelAnimation {
            NumberAnimation { target: card; property: "opacity"; from: 0; to: 1; duration: 210; easing.type: Easing.OutCubic }
            NumberAnimation { target: card; property: "scale"; from: 0.92; to: 1; duration: 210; easing.type: Easing.OutCubic }
        }
    }
}

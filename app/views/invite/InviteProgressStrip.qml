pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Marovane.App

// The month's progress towards the six reward milestones: a dot per
// milestone (blue with a gift once reached), bars between them (blue once
// passed), the labels under the dots, the reward bubble over the first dot
// and the hint under the strip.
Item {
    id: root
    required property InviteCentreModel page
    readonly property real inset: 18
    readonly property real step: (width - 2 * inset) / 5
    implicitHeight: hint.y + hint.height

    function dotX(i) { return root.inset + i * root.step }

    // The reward bubble with its downward point.
    Rectangle {
        id: bubble
        objectName: "inviteProgressBubble"
        x: Math.max(0, root.dotX(0) - width / 2)
        y: 0
        width: bubbleText.implicitWidth + 14
        height: bubbleText.implicitHeight + 6
        radius: 6
        color: Ui.rewardOrange
        Text {
            id: bubbleText
            anchors.centerIn: parent
            text: L10n.lang.tr("2天4GB")
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 11 * Ui.textScale
            font.weight: Font.DemiBold
        }
    }
    Shape {
        x: root.dotX(0) - 5
        y: bubble.height
        width: 10
        height: 6
        ShapePath {
            strokeWidth: -1
            fillColor: Ui.rewardOrange
            startX: 0; startY: 0
            PathLine { x: 10; y: 0 }
            PathLine { x: 5; y: 6 }
            PathLine { x: 0; y: 0 }
        }
    }

    Item {
        id: strip
        y: bubble.height + 10
        width: root.width
        height: 20
        Repeater {
            model: 5
            delegate: Rectangle {
                required property int index
                objectName: "inviteProgressBar" + index
                x: root.dotX(index) + 9
                width: root.step - 18
                anchors.verticalCenter: parent.verticalCenter
                height: 4
                radius: 2
                color: root.page.barsPassed[index] ? Ui.accountBlue : Ui.mutedActionContainer
            }
        }
        Repeater {
            model: 6
            delegate: Rectangle {
                id: dot
                required property int index
                readonly property bool reached: root.page.milestonesReached[index]
                objectName: "inviteProgressDot" + index
                x: root.dotX(index) - 9
                width: 18
                height: 18
                radius: 9
                color: dot.reached ? Ui.accountBlue : Ui.mutedActionContainer
                border.width: dot.reached ? 0 : 1
                border.color: Ui.outlineVariant
                InviteIcon { anchors.centerIn: parent; visible: dot.reached; name: "gift"; size: 11; color: "white" }
            }
        }
    }
    Repeater {
        model: root.page.milestoneLabels
        delegate: Text {
            required property int index
            required property string modelData
            objectName: "inviteProgressLabel" + index
            x: root.dotX(index) - width / 2
            y: strip.y + strip.height + 6
            text: index === 5 ? modelData : L10n.lang.tr(modelData)
            textFormat: Text.PlainText
            color: root.page.milestonesReached[index] ? Ui.accountBlue : Ui.mutedAction
            font.pixelSize: 12 * Ui.textScale
        }
    }
    Row {
        id: hint
        y: strip.y + strip.height + 30
        width: root.width
        spacing: 6
        // Level with the hint's first line when it takes two.
        InviteIcon {
            id: thumb
            y: Math.max(0, (hintText.implicitHeight / Math.max(1, hintText.lineCount) - height) / 2)
            name: "thumbUp"; size: 16; color: Ui.rewardOrange
        }
        Text {
            id: hintText
            objectName: "inviteProgressHint"
            width: hint.width - thumb.width - 6
            text: root.page.progressHint
            textFormat: Text.PlainText
            // Longer languages at a large text size need a second line.
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 3
            color: Ui.onSurfaceVariant
            font.pixelSize: 12 * Ui.textScale
        }
    }
}

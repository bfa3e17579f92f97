pragma ComponentBehavior: Bound
import QtQuick
import Marovane.App

// A segmented control: one equal-width segment per value, a thumb under the
// current value that slides to a new one, taps and drags. The control never
// changes `currentValue` itself: it reports `activated(value)` and the parent
// passes the new current value back.
//
//   CommonTabBar { values: ["rule", "global", "direct"]; labels: [...]; currentValue: vm.mode
//                  onActivated: value => vm.selectMode(value) }
Item {
    id: root
    objectName: "commonTabBar"
    property var values: []
    property var labels: []
    property var disabledValues: []
    property var currentValue
    property color thumbColor: Ui.primaryContainer
    property color labelColor: Ui.onSurface
    property color selectedLabelColor: Ui.onPrimaryContainer
    property real padding: 0
    property real fontSize: 13 * Ui.textScale
    signal activated(var value)

    readonly property int count: values.length
    readonly property real segmentWidth: count > 0 ? (width - 2 * padding - (count - 1)) / count : 0
    /// The segment under the thumb; follows a drag before it is reported.
    property int highlighted: values.indexOf(currentValue)
    property int pressed: -1
    property bool thumbDrag: false
    property bool thumbSettled: false
    Timer {
        interval: 0
        running: true
        onTriggered: root.thumbSettled = true
    }

    implicitHeight: Math.max(28, labelMetrics.height + 8) + 2 * padding
    implicitWidth: 300
    activeFocusOnTab: true
    // Both can arrive in either order when the bar is built; either one
    // places the thumb again.
    onCurrentValueChanged: if (!thumbDrag) highlighted = values.indexOf(currentValue)
    onValuesChanged: if (!thumbDrag) highlighted = values.indexOf(currentValue)

    function segmentAt(x) {
        const mirrored = root.LayoutMirroring.enabled
        let i = Math.floor((x - padding) / (segmentWidth + 1))
        i = Math.max(0, Math.min(count - 1, i))
        return mirrored ? count - 1 - i : i
    }
    function xOf(index) {
        const i = root.LayoutMirroring.enabled ? count - 1 - index : index
        return padding + i * (segmentWidth + 1)
    }
    function isDisabled(index) { return disabledValues.indexOf(values[index]) >= 0 }
    function choose(index) {
        if (index < 0 || index >= count || isDisabled(index)) return
        if (values[index] !== currentValue) root.activated(values[index])
    }

    Keys.onLeftPressed: choose(highlighted - 1)
    Keys.onRightPressed: choose(highlighted + 1)

    TextMetrics { id: labelMetrics; font.pixelSize: root.fontSize; font.weight: Font.DemiBold; text: "Ag" }

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: "transparent"
        border.width: root.activeFocus ? 2 : 0
        border.color: Ui.primary
    }

    // The thumb, with its faint edge.
    Rectangle {
        id: thumb
        objectName: "thumb"
        visible: root.highlighted >= 0
        x: root.xOf(Math.max(0, root.highlighted)) - 1
        y: root.padding
        width: root.segmentWidth + 2
        height: root.height - 2 * root.padding
        radius: 8
        color: root.thumbColor
        border.width: 0.5
        border.color: Qt.rgba(0, 0, 0, 10 / 255)
        scale: root.thumbDrag ? 0.95 : 1
        transformOrigin: root.highlighted === 0 ? Item.Left
                       : root.highlighted === root.count - 1 ? Item.Right : Item.Center
        // Not while the bar is first laid out: it starts where it belongs.
        Behavior on x { enabled: root.thumbSettled; NumberAnimation { duration: 350; easing.type: Easing.OutCubic } }
        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
    }

    Repeater {
        model: root.count
        delegate: Item {
            id: segment
            required property int index
            readonly property bool isHighlighted: index === root.highlighted
            readonly property bool enabledSegment: !root.isDisabled(index)
            x: root.xOf(index)
            y: root.padding
            width: root.segmentWidth
            height: root.height - 2 * root.padding
            opacity: root.pressed === index && !isHighlighted && enabledSegment ? 0.2 : 1
            Behavior on opacity { NumberAnimation { duration: 470; easing.type: Easing.OutQuad } }
            Text {
                anchors.centerIn: parent
                width: parent.width - 8
                height: parent.height
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: root.labels[segment.index] !== undefined ? root.labels[segment.index] : String(root.values[segment.index])
                textFormat: Text.PlainText
                elide: Text.ElideRight
                // A long label shrinks a little before it is cut.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Math.round(root.fontSize * 0.8)
                font.pixelSize: root.fontSize
                font.weight: segment.isHighlighted ? Font.DemiBold : Font.Medium
                color: !segment.enabledSegment ? Qt.rgba(122 / 255, 122 / 255, 122 / 255, 115 / 255)
                     : segment.isHighlighted ? root.selectedLabelColor : root.labelColor
                scale: root.thumbDrag && segment.isHighlighted ? 0.95 : 1
                Behavior on scale { NumberAnimation { duration: 200 } }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        property bool onHighlighted: false
        property bool onDisabled: false
        property real startX: 0
        function tooFar(mx, my) {
            const dx = Math.max(Math.abs(mx - width / 2) - width / 2, 0)
            const dy = Math.max(Math.abs(my - height / 2) - height / 2, 0)
            return dx * dx + dy * dy > 2500
        }
        onPressed: mouse => {
            const i = root.segmentAt(mouse.x)
            startX = mouse.x
            onHighlighted = i === root.highlighted
            onDisabled = root.isDisabled(i)
            if (onDisabled) return
            root.pressed = i
            if (onHighlighted) root.thumbDrag = true
        }
        onPositionChanged: mouse => {
            if (onDisabled) return
            const i = root.segmentAt(mouse.x)
            if (root.isDisabled(i)) return
            if (root.thumbDrag) {
                root.pressed = i
                root.highlighted = i
            } else {
                root.pressed = tooFar(mouse.x, mouse.y) ? -1 : i
            }
        }
        onReleased: mouse => {
            if (root.thumbDrag) {
                root.thumbDrag = false
                root.choose(root.highlighted)
                if (root.values[root.highlighted] === root.currentValue || root.isDisabled(root.highlighted))
                    root.highlighted = root.values.indexOf(root.currentValue)
            } else if (root.pressed >= 0) {
                root.choose(root.pressed)
            }
            root.pressed = -1
        }
        onCanceled: {
            root.thumbDrag = false
            root.pressed = -1
            root.highlighted = root.values.indexOf(root.currentValue)
        }
    }
}

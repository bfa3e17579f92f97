import QtQuick

// Cross-fades between contents: when `key` changes the old content fades out
// quickly, then the new one fades in while growing from 92 % (300 ms in all).
// A new `sourceComponent` under the same key updates in place, without a fade.
Item {
    id: root
    objectName: "fadeThroughBox"
    property Component sourceComponent
    property var key
    /// Qt.AlignLeft | Qt.AlignVCenter unless set.
    property int alignment: Qt.AlignLeft | Qt.AlignVCenter
    readonly property QtObject currentItem: current.item
    readonly property bool switching: fade.running

    implicitWidth: Math.max(current.implicitWidth, previous.implicitWidth)
    implicitHeight: Math.max(current.implicitHeight, previous.implicitHeight)
    property var shownKey

    function place(loader) {
        const h = root.alignment & Qt.AlignHCenter ? (root.width - loader.width) / 2
                : root.alignment & Qt.AlignRight ? root.width - loader.width : 0
        const v = root.alignment & Qt.AlignVCenter ? (root.height - loader.height) / 2
                : root.alignment & Qt.AlignBottom ? root.height - loader.height : 0
        return Qt.point(h, v)
    }

    function dropPrevious() { previous.sourceComponent = null }

    onKeyChanged: {
        if (root.key === root.shownKey) return
        root.shownKey = root.key
        if (current.sourceComponent === null) {
            current.sourceComponent = root.sourceComponent
            return
        }
        fade.stop()
        previous.sourceComponent = current.sourceComponent
        previous.opacity = 1
        current.sourceComponent = null
        current.sourceComponent = root.sourceComponent
        current.opacity = 0
        fade.start()
    }
    // A new key and its component often arrive one after the other, in either
    // order: the incoming side always shows the component of the shown key.
    onSourceComponentChanged: {
        if (root.key === root.shownKey) current.sourceComponent = root.sourceComponent
    }
    Component.onCompleted: {
        root.shownKey = root.key
        current.sourceComponent = root.sourceComponent
    }

    Loader {
        id: previous
        x: root.place(previous).x
        y: root.place(previous).y
        visible: sourceComponent !== null
    }
    Loader {
        id: current
        x: root.place(current).x
        y: root.place(current).y
        transformOrigin: Item.Center
    }

    SequentialAnimation {
        id: fade
        NumberAnimation { target: previous; property: "opacity"; to: 0; duration: 90; easing.type: Easing.InCubic }
        ScriptAction { script: root.dropPrevious() }
        ParallelAnimation {
            NumberAnimation { target: current; property: "opacity"; from: 0; to: 1; duration: 210; easing.type: Easing.OutCubic }
            NumberAnimation { target: current; property: "scale"; from: 0.92; to: 1; duration: 210; easing.type: Easing.OutCubic }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// Parts of the control below carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id
// Opens `page` by growing the rectangle of `closedItem` until it covers the
// window, the page fading in over it; closing plays the way back, shows the
// row again and reports the page's result through `closedWith` (undefined
// when the page was left without one). A page that has a `done(var)` signal
// closes the container with its value; otherwise Escape closes it.
Item {
    id: root
    objectName: "openContainer"
    property Component page
    property Item closedItem
    property int duration: 300
    readonly property bool isOpen: popup.opened
    readonly property QtObject pageItem: pageLoader.item
    property rect startRect: Qt.rect(0, 0, 0, 0)
    property var result
    signal closedWith(var value)

    function openContainer() {
        if (!root.page || popup.visible || !Overlay.overlay) return
        const item = root.closedItem ?? root.parent
        const p = item.mapToItem(Overlay.overlay, 0, 0)
        root.startRect = Qt.rect(p.x, p.y, item.width, item.height)
        root.result = undefined
        popup.open()
    }
    function closeContainer(value) {
        root.result = value
        popup.close()
    }

    Popup {
        id: popup
        objectName: "openContainerPopup"
        parent: Overlay.overlay
        property real progress: 0
        readonly property real full: Overlay.overlay ? Overlay.overlay.width : 0
        readonly property real fullHeight: Overlay.overlay ? Overlay.overlay.height : 0
        modal: true
        dim: false
        focus: true
        padding: 0
        closePolicy: Popup.NoAutoClose
        x: root.startRect.x * (1 - progress)
        y: root.startRect.y * (1 - progress)
        width: root.startRect.width + (full - root.startRect.width) * progress
        height: root.startRect.height + (fullHeight - root.startRect.height) * progress
        clip: true
        onOpened: if (root.closedItem) root.closedItem.opacity = 0
        onAboutToShow: if (root.closedItem) root.closedItem.opacity = 0
        onClosed: {
            if (root.closedItem) root.closedItem.opacity = 1
            pageLoader.active = false
            root.closedWith(root.result)
        }
        onAboutToHide: {
            // Measure where the row lies now; it may have moved while open.
            const item = root.closedItem ?? root.parent
            if (item && Overlay.overlay) {
                const p = item.mapToItem(Overlay.overlay, 0, 0)
                root.startRect = Qt.rect(p.x, p.y, item.width, item.height)
            }
        }

        enter: Transition {
            NumberAnimation {
                property: "progress"; from: 0; to: 1; duration: root.duration
                easing.type: Easing.BezierSpline; easing.bezierCurve: [0.4, 0, 0.2, 1, 1, 1]
            }
        }
        exit: Transition {
            NumberAnimation {
                property: "progress"; from: 1; to: 0; duration: root.duration
                easing.type: Easing.BezierSpline; easing.bezierCurve: [0.8, 0, 0.6, 1, 1, 1]
            }
        }

        background: Rectangle { color: Ui.surface }
        contentItem: FocusScope {
            focus: true
            Keys.onEscapePressed: root.closeContainer(undefined)
            Loader {
                id: pageLoader
                objectName: "openContainerPage"
                active: popup.visible
                focus: true
                width: popup.full
                height: popup.fullHeight
                x: -popup.x
                y: -popup.y
                // Hidden for the first fifth, fades in over the next fifth.
                opacity: Math.max(0, Math.min(1, (popup.progress - 0.2) / 0.2))
                sourceComponent: root.page
                onLoaded: {
                    const doneSignal = pageLoader.item["done"]
                    if (doneSignal && typeof doneSignal.connect === "function")
                        doneSignal.connect(value => root.closeContainer(value))
                }
            }
        }
    }
}

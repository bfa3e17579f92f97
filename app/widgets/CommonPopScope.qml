import QtQuick
import QtQuick.Controls

// Guards leaving a page: a back action (Escape, the back button, popRequest())
// asks `willPop`, which answers a bool or a promise of one; only true leaves
// the page, once: through the StackView holding the page, or by `popped`
// for an owner that closes it another way.
FocusScope {
    id: root
    objectName: "popScope"
    /// function() → bool | Promise<bool>; unset lets every back action through.
    property var willPop: null
    property bool hasPopped: false
    default property alias content: holder.data
    signal popped()

    function finishPop() {
        if (root.hasPopped) return
        root.hasPopped = true
        const view = root.StackView.view
        if (view && view.depth > 1) view.pop()
        root.popped()
    }

    function popRequest() {
        if (root.hasPopped) return
        const guard = root.willPop
        const answer = guard ? guard() : true
        if (answer && typeof answer.then === "function") {
            answer.then(ok => { if (ok === true) root.finishPop() })
        } else if (answer === true) {
            root.finishPop()
        }
    }

    Keys.onEscapePressed: event => { root.popRequest(); event.accepted = true }
    Keys.onBackPressed: event => { root.popRequest(); event.accepted = true }

    Item {
        id: holder
        anchors.fill: parent
    }
}

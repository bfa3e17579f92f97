import QtQuick
import Marovane.App

// The keyboard-focus ring of every focusable control: a 2 px outline in
// Ui.focusRing a little outside the control (inside with `inset`, for rows of
// a clipped list), shown only while the control has the focus from the
// keyboard (Tab, Backtab or a shortcut), never after a click. A control puts
// it in as its last child:
//
//     FocusRing { control: root; radius: root.height / 2 }
//
// Controls report keyboard focus themselves (`visualFocus`), text fields by
// their focus reason; an item that is neither sets `keyboardFocus`.
Rectangle {
    id: ring
    objectName: "focusRing"

    /// The control the ring goes round.
    required property Item control
    /// Whether the control has the focus from the keyboard.
    property bool keyboardFocus: ring.keyboardFocusOf(ring.control)
    /// Drawn inside the control's edge instead of outside it.
    property bool inset: false
    /// The control's own corner radius; the ring follows it at its distance.
    property real controlRadius: 8
    readonly property real gap: ring.inset ? -2 : 3

    function keyboardFocusOf(item): bool {
        if (!item || !item.activeFocus) return false
        if (item.visualFocus !== undefined) return item.visualFocus
        const reason = item.focusReason
        return reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason
               || reason === Qt.ShortcutFocusReason
    }

    parent: ring.control
    anchors.fill: parent
    anchors.margins: -ring.gap
    z: 100
    visible: ring.keyboardFocus && ring.control.enabled
    radius: Math.max(0, ring.controlRadius + ring.gap)
    color: "transparent"
    border.width: 2
    border.color: Ui.focusRing
    antialiasing: true
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// Parts of the control below carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id
// The app's dialog frame: a title, a content box that scrolls when it grows
// past the window, and the caller's actions. It never closes itself except on
// Escape or a tap outside, which finish it with no value; an action closes it
// with a value through closeWith().
Popup {
    id: root
    objectName: "commonDialog"

    property string title
    /// The content items.
    default property alias content: contentColumn.data
    /// The action items, right-aligned under the content.
    property alias actions: actionRow.data
    property real contentHorizontalInset: 24
    property real contentVerticalInset: 16
    /// The value the dialog closes with (undefined when dismissed).
    property var result
    readonly property real windowWidth: Overlay.overlay ? Overlay.overlay.width : 360
    readonly property real windowHeight: Overlay.overlay ? Overlay.overlay.height : 640
    /// What had the keyboard before the dialog opened.
    property Item focusBefore: null
    /// The dialog's height without its content box: paddings, title and actions.
    readonly property real chromeHeight: body.topPadding + body.bottomPadding
                                         + (titleText.visible ? titleText.height + body.spacing : 0)
                                         + (actionRow.visible ? actionRow.height + body.spacing : 0)

    /// Enter pressed anywhere in the dialog.
    signal submitted()
    /// The dialog ended; `value` is undefined when it was dismissed.
    signal finished(var value)

    function closeWith(value) {
        root.result = value
        root.close()
    }

    parent: Overlay.overlay
    // Centred by the popup's own positioning: bindings of x and y on the
    // size would loop while the window and the content resize together.
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    onAboutToShow: {
        root.result = undefined
        root.focusBefore = root.parent ? root.parent.Window.activeFocusItem : null
    }
    onClosed: {
        // The keyboard goes back where it was (Escape then leaves the page, Tab goes on).
        if (root.focusBefore) root.focusBefore.forceActiveFocus()
        root.focusBefore = null
        root.finished(root.result)
    }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.Linear }
        NumberAnimation { property: "scale"; from: 0.8; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 75 }
    }

    background: Rectangle {
        radius: 28
        color: Ui.surfaceContainerHigh
        border.color: Ui.dark ? Ui.outlineVariant : "transparent"
    }

    contentItem: FocusScope {
        id: frame
        focus: true
        implicitWidth: box.width + 2 * root.contentHorizontalInset
        implicitHeight: body.implicitHeight
        Keys.onReturnPressed: root.submitted()
        Keys.onEnterPressed: root.submitted()

        Column {
            id: body
            width: parent.width
            topPadding: 24
            bottomPadding: root.contentVerticalInset
            spacing: root.contentVerticalInset

            Text {
                id: titleText
                objectName: "dialogTitle"
                x: 24
                width: frame.width - 48
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Ui.onSurface
                font.pixelSize: 22 * Ui.textScale
                visible: text.length > 0
            }

            Flickable {
                id: box
                objectName: "dialogContent"
                x: root.contentHorizontalInset
                width: Ui.dialogContentWidth(root.windowWidth)
                // The whole dialog stays inside the window: the content gets what
                // the title and the actions leave, and scrolls past it.
                height: Math.min(contentColumn.implicitHeight,
                                 Math.max(64, Math.min(Ui.dialogContentMaxHeight(root.windowHeight),
                                                       root.windowHeight - 24 - root.chromeHeight)))
                contentHeight: contentColumn.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: CommonScrollBar {}

                Column {
                    id: contentColumn
                    width: box.width
                    spacing: 8
                }
            }

            Row {
                id: actionRow
                objectName: "dialogActions"
                anchors.right: parent.right
                anchors.rightMargin: 24
                spacing: 8
                visible: children.length > 0
            }
        }
    }
}

import QtQuick
import Marovane.App

// Parts of the dialog carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id

// The update offer: the version and what it brings, "update now" and, unless
// the update is forced, "later" (also Escape).
CardDialog {
    id: root
    objectName: "updateDialog"

    required property bool shown
    /// A forced update has no way to put it off.
    required property bool forced
    required property string version
    required property string notes
    signal updateNow()
    signal later()

    visible: root.shown
    onOpened: now.forceActiveFocus()

    contentItem: Column {
        spacing: 14
        Keys.onEscapePressed: if (!root.forced) root.later()
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: L10n.lang.tr("版本 {version}", { version: root.version })
            textFormat: Text.PlainText
            color: Ui.homeInk
            font.pixelSize: 18 * Ui.textScale
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: root.notes
            textFormat: Text.PlainText
            color: Ui.homeBody
            font.pixelSize: 14 * Ui.textScale
        }
        CardDialogButton {
            id: now
            width: parent.width
            height: implicitHeight
            text: L10n.lang.tr("立即更新")
            onClicked: root.updateNow()
        }
        CardDialogButton {
            visible: !root.forced
            width: parent.width
            height: implicitHeight
            filled: false
            text: L10n.lang.tr("稍后再说")
            onClicked: root.later()
        }
    }
}

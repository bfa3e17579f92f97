import QtQuick
import QtQuick.Controls
import Marovane.App

// The frame of an account or settings page: the top bar with the title and
// the back arrow, and a scrolling column (at most 720 wide, centred) on the
// pages' light background. Escape goes back like the arrow.
FocusScope {
    id: root
    property string title
    /// Extra space under the content.
    property real bottomSpace: 24
    default property alias content: column.data
    readonly property real contentWidth: column.width
    /// Back asked (arrow or Escape); the page decides whether it leaves.
    signal back()

    Keys.onEscapePressed: root.back()

    Rectangle {
        anchors.fill: parent
        color: Ui.accountBackground
    }

    AppBarWidget {
        id: bar
        width: parent.width
        title: root.title
        onBack: root.back()
    }

    Flickable {
        id: scroller
        objectName: "pageScroller"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: column.implicitHeight + 16 + root.bottomSpace
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}

        Column {
            id: column
            y: 16
            width: Math.min(scroller.width - 32, 720)
            x: (scroller.width - width) / 2
            spacing: 16
        }
    }
}

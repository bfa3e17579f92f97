import QtQuick
import Marovane.App

// A section of settings rows: the header (when titled) above the rows, a
// divider between neighbouring rows. A section without rows shows nothing.
Column {
    id: root
    objectName: "settingsSection"
    property string title
    property bool first: false
    default property alias rows: rowColumn.data
    /// Rows take height only when shown; a section without any has none.
    readonly property bool hasRows: rowColumn.height > 0

    ListHeader {
        objectName: "sectionHeader"
        width: root.width
        visible: root.hasRows && root.title.length > 0
        title: root.title
        first: root.first
    }
    Column {
        id: rowColumn
        width: root.width
    }
}

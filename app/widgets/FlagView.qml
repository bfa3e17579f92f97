import QtQuick
import Marovane.App

// The country of a node name: a globe for automatic selection, otherwise the
// flag in a thin rounded border, the "un" flag when the image cannot load.
Item {
    id: root
    objectName: "flagView"
    property string nodeName
    property real size: 24
    /// The globe's colour.
    property color globeColor: Ui.primary
    readonly property bool automatic: CountryFlags.isAutoSelection(root.nodeName)
    implicitWidth: size
    implicitHeight: size

    Icon {
        objectName: "flagGlobe"
        visible: root.automatic
        anchors.centerIn: parent
        name: "globe"
        size: root.size
        color: root.globeColor
    }
    Rectangle {
        visible: !root.automatic
        anchors.fill: parent
        radius: 3
        color: "transparent"
        border.width: 1
        border.color: Ui.outlineVariant
        Image {
            id: flag
            objectName: "flagImage"
            anchors.fill: parent
            anchors.margins: 1
            fillMode: Image.PreserveAspectFit
            sourceSize.width: root.size * 2
            source: root.automatic ? "" : CountryFlags.flagSource(root.nodeName)
            onStatusChanged: if (flag.status === Image.Error) flag.source = CountryFlags.fallbackSource
            smooth: true
        }
    }
}

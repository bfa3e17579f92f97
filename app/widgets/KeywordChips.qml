pragma ComponentBehavior: Bound
import QtQuick
import Marovane.App

// The search keywords of a scaffold as a flow of chips; deleting a chip
// reports its keyword through `removed`.
Flow {
    id: chips
    property var keywords: []
    signal removed(string keyword)
    spacing: 8
    Repeater {
        model: chips.keywords
        delegate: CommonChip {
            required property string modelData
            label: modelData
            onDeleted: chips.removed(modelData)
        }
    }
}

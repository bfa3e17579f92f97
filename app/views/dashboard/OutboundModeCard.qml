pragma ComponentBehavior: Bound
import QtQuick
import Marovane.App

// The outbound mode as a list of radio rows (rule, global, direct), each an
// equal share of the card's two grid rows. Choosing the mode already shown
// reports nothing.
CommonCard {
    id: root
    objectName: "outboundModeCard"
    /// "rule", "global" or "direct".
    property string mode: "rule"
    signal modeSelected(string mode)
    infoLabel: (L10n.revision, L10n.lang.message("outboundMode"))
    infoIcon: "split"
    // The rows answer taps; the card itself draws no press or hover.
    holdsControls: true
    implicitWidth: 300
    implicitHeight: Ui.widgetHeight(2)

    Column {
        id: modes
        anchors.fill: parent
        anchors.topMargin: 12 * Ui.apFactor
        anchors.bottomMargin: 16 * Ui.apFactor
        Repeater {
            model: ["rule", "global", "direct"]
            delegate: ListItem {
                required property string modelData
                objectName: "modeRow_" + modelData
                width: modes.width
                height: modes.height / 3
                kind: "radio"
                dense: true
                divided: false
                leadingInset: 12 * Ui.apFactor
                trailingInset: 16 * Ui.apFactor
                titleGap: 4
                title: (L10n.revision, L10n.lang.modeLabel(modelData))
                value: modelData
                groupValue: root.mode
                onChanged: value => { if (value !== root.mode) root.modeSelected(value) }
            }
        }
    }
}

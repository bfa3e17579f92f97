pragma ComponentBehavior: Bound
import QtQuick
import Marovane.App

// The connection status card: a ready dot, the current node (a globe for the
// automatic choice, else the node's flag), the speed-test and switch chips;
// one row, 56 high. A tap, Return or Space (when ready) opens the nodes.
Rectangle {
    id: root
    objectName: "statusCard"

    /// Start-up has finished: the card answers taps.
    required property bool ready
    /// The node is the automatic choice (shown translated, with a globe).
    required property bool nodeAutomatic
    required property string nodeLabel
    /// A node check runs: the speed-test chip shows a spinner and ignores taps.
    required property bool checking

    /// A tap, Return or Space while ready.
    signal tapped()
    /// The speed-test chip, while no test runs.
    signal speedTestRequested()

    implicitHeight: nodeRow.height
    radius: 14
    border.width: 1
    border.color: Qt.rgba(Ui.homeBlue.r, Ui.homeBlue.g, Ui.homeBlue.b, 0.3)
    activeFocusOnTab: true
    Keys.onReturnPressed: if (root.ready) root.tapped()
    Keys.onSpacePressed: if (root.ready) root.tapped()
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Ui.homeCardStart }
        GradientStop { position: 1; color: Ui.homeCardEnd }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: root.ready ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (root.ready) root.tapped()
    }
    // The automatic choice's label, measured: the node's column never gets narrower.
    TextMetrics {
        id: automaticLabel
        text: L10n.lang.tr("自动连接")
        font: nodeName.font
    }
    Item {
        id: nodeRow
        // The node's name keeps at least this much room beside the chips:
        // where the speed-test chip's word would take it, the chip shows its
        // icon alone (the word stays its accessible name); only where even
        // that leaves too little do the chips go under the name.
        readonly property real nameRoom: Math.max(Ui.ap(120), automaticLabel.advanceWidth + 2)
        readonly property real chipsRoom: width - 68 - 20
        readonly property real switchWidth: switchContent.implicitWidth + 14
        readonly property bool compact: chipsRoom - (speedWord.advanceWidth + 34 + 6 + switchWidth) < nameRoom
        readonly property bool stacked: chipsRoom - (30 + 6 + switchWidth) < nameRoom
        width: parent.width
        height: stacked ? nodeColumn.implicitHeight + 6 + chips.height + 20
                        : Math.max(Ui.ap(56), nodeColumn.implicitHeight + 16)
        /// Where a centred child of height `h` starts in a box of height
        /// `box`, on the pixel the anchors would put it.
        function centred(box: real, h: real): real {
            const half = x => Math.floor(x) % 2 ? (x + 1) / 2 : x / 2
            return half(box) - half(h)
        }
        Rectangle {
            id: dot
            objectName: "readyDot"
            anchors.left: parent.left
            anchors.leftMargin: 16
            y: nodeColumn.y + nodeRow.centred(nodeColumn.height, height)
            width: 8
            height: 8
            radius: 4
            color: root.ready ? Ui.homeReady : Ui.homeNotReady
            Rectangle {
                anchors.centerIn: parent
                width: 16
                height: 16
                radius: 8
                visible: root.ready
                color: Ui.homeReady
                opacity: 0.25
            }
        }
        Item {
            id: flagBox
            anchors.left: dot.right
            anchors.leftMargin: 12
            y: nodeColumn.y + nodeRow.centred(nodeColumn.height, height)
            width: 22
            height: 22
            Icon {
                visible: root.nodeAutomatic
                name: "globe"
                size: 22
                color: Ui.homeBlue
            }
            FlagView {
                visible: !root.nodeAutomatic
                nodeName: root.nodeLabel
                size: 22
            }
        }
        Column {
            id: nodeColumn
            anchors.left: flagBox.right
            anchors.leftMargin: 10
            // beside the chips and centred, or over them
            width: nodeRow.width - 68 - 12 - (nodeRow.stacked ? 0 : chips.width + 8)
            y: nodeRow.stacked ? 10 : nodeRow.centred(nodeRow.height, height)
            Text {
                width: parent.width
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                text: L10n.lang.tr("当前节点")
                textFormat: Text.PlainText
                color: Ui.homeMuted
                font.pixelSize: 11 * Ui.textScale
            }
            Text {
                id: nodeName
                objectName: "nodeLabel"
                // A node's name is one line, cut with an ellipsis.
                readonly property bool elidesByDesign: !root.nodeAutomatic
                width: parent.width
                elide: Text.ElideRight
                maximumLineCount: 1
                text: root.nodeAutomatic ? L10n.lang.tr("自动连接") : root.nodeLabel
                textFormat: Text.PlainText
                color: Ui.homeInk
                font.pixelSize: 14 * Ui.textScale
                font.weight: Font.DemiBold
            }
        }
        Row {
            id: chips
            x: nodeRow.stacked ? nodeColumn.x : nodeRow.width - 12 - width
            y: nodeRow.stacked ? nodeColumn.y + nodeColumn.height + 6 : nodeRow.centred(nodeRow.height, height)
            spacing: 6
            Rectangle {
                id: speedChip
                objectName: "speedTestChip"
                width: speedContent.implicitWidth + 16
                height: Math.max(28, speedContent.implicitHeight + 8)
                radius: 20
                color: Qt.rgba(Ui.homeGreen.r, Ui.homeGreen.g, Ui.homeGreen.b, 0.12)
                activeFocusOnTab: true
                Keys.onReturnPressed: if (!root.checking) root.speedTestRequested()
                Keys.onSpacePressed: if (!root.checking) root.speedTestRequested()
                Accessible.role: Accessible.Button
                Accessible.name: speedLabel.text
                Row {
                    id: speedContent
                    anchors.centerIn: parent
                    spacing: 4
                    // A small spinner while a check runs, the speed icon otherwise.
                    Item {
                        width: 14
                        height: 14
                        anchors.verticalCenter: parent.verticalCenter
                        Icon {
                            objectName: "speedTestIcon"
                            visible: !root.checking
                            name: "speed"
                            size: 14
                            color: Ui.homeGreen
                        }
                        ProgressRing {
                            objectName: "speedTestSpinner"
                            visible: root.checking
                            anchors.centerIn: parent
                            width: 12
                            height: 12
                            color: Ui.homeGreen
                        }
                    }
                    Text {
                        id: speedLabel
                        visible: !nodeRow.compact || nodeRow.stacked
                        text: L10n.lang.tr("测速")
                        textFormat: Text.PlainText
                        color: Ui.homeGreen
                        font.pixelSize: 12 * Ui.textScale
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TextMetrics {
                    id: speedWord
                    text: speedLabel.text
                    font: speedLabel.font
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (!root.checking) root.speedTestRequested()
                }
                FocusRing { control: speedChip; controlRadius: speedChip.radius; keyboardFocus: speedChip.activeFocus }
            }
            Rectangle {
                width: switchContent.implicitWidth + 14
                height: speedChip.height
                radius: 20
                color: Qt.rgba(Ui.homeBlue.r, Ui.homeBlue.g, Ui.homeBlue.b, 0.12)
                Row {
                    id: switchContent
                    anchors.centerIn: parent
                    spacing: 0
                    Text {
                        text: L10n.lang.tr("切换")
                        textFormat: Text.PlainText
                        color: Ui.homeBlue
                        font.pixelSize: 12 * Ui.textScale
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Icon {
                        name: "chevron"
                        size: 14
                        color: Ui.homeBlue
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
    FocusRing { control: root; controlRadius: root.radius; keyboardFocus: root.activeFocus }
}

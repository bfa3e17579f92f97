pragma ComponentBehavior: Bound
import QtQuick
import Marovane.App

// The connection status card: a ready dot, the current node (a globe for the
// automatic choice, else the node's flag), the speed-test and switch chips,
// and the upload and download figures. A tap (when ready) opens the nodes.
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
    required property string uploadSpeed
    required property string uploadTotal
    required property string downloadSpeed
    required property string downloadTotal

    /// A tap, Return or Space while ready.
    signal tapped()
    /// The speed-test chip, while no test runs.
    signal speedTestRequested()

    implicitHeight: nodeRow.height + trafficRow.height
    radius: 14
    border.width: activeFocus ? 2 : 1
    border.color: Qt.rgba(Ui.homeBlue.r, Ui.homeBlue.g, Ui.homeBlue.b, activeFocus ? 0.9 : 0.3)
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
        // Where the chips beside the node would leave its name too little
        // room, they go under it.
        readonly property bool stacked: width - 68 - 20 - chips.implicitWidth
                                        < Math.max(Ui.ap(120), automaticLabel.advanceWidth + 2)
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
                // A node's name may be cut at the end of its second line.
                readonly property bool elidesByDesign: !root.nodeAutomatic
                width: parent.width
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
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
                border.width: activeFocus ? 1 : 0
                border.color: Ui.homeGreen
                activeFocusOnTab: true
                Keys.onReturnPressed: if (!root.checking) root.speedTestRequested()
                Keys.onSpacePressed: if (!root.checking) root.speedTestRequested()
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
                        text: L10n.lang.tr("测速")
                        textFormat: Text.PlainText
                        color: Ui.homeGreen
                        font.pixelSize: 12 * Ui.textScale
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (!root.checking) root.speedTestRequested()
                }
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
    Rectangle {
        anchors.top: nodeRow.bottom
        x: 16
        width: parent.width - 32
        height: 1
        color: Qt.rgba(Ui.homeBlue.r, Ui.homeBlue.g, Ui.homeBlue.b, 0.15)
    }
    Flow {
        id: trafficRow
        objectName: "trafficRow"
        anchors.top: nodeRow.bottom
        x: 16
        width: parent.width - 32
        topPadding: 8
        bottomPadding: 8
        Repeater {
            model: [
                { icon: "arrowUp", color: Ui.homeGreen, speed: root.uploadSpeed, total: root.uploadTotal, name: "upload" },
                { icon: "arrowDown", color: Ui.homeBlue, speed: root.downloadSpeed, total: root.downloadTotal, name: "download" }
            ]
            delegate: Row {
                id: figure
                required property var modelData
                // two columns while both fit, else one under the other
                width: Math.max(trafficRow.width / 2, Math.min(trafficRow.width, implicitWidth))
                spacing: 4
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: figure.modelData.icon
                    size: 14
                    color: figure.modelData.color
                }
                Text {
                    objectName: figure.modelData.name + "Figure"
                    anchors.verticalCenter: parent.verticalCenter
                    text: figure.modelData.speed + "/s · " + figure.modelData.total
                    textFormat: Text.PlainText
                    color: Ui.homeInk
                    font.pixelSize: 12 * Ui.textScale
                    lineHeight: 1.3
                }
            }
        }
    }
}

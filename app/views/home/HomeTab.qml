pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Marovane.App

// Parts of the controls below carry ids, so they are built at once rather than deferred.
// qmllint disable deferred-property-id

// The home tab: the app bar, the banner, the connect button, the plan button,
// the connection status card with the traffic figures, and the mode switch;
// over it the update, announcement and popup-ad dialogs. Everything it shows
// and does goes through its view-model.
Item {
    id: root
    objectName: "homeTab"

    /// The view-model (it also opens the pages over the tabs).
    required property var vm
    readonly property var flow: root.vm ? root.vm.connection : null

    function tr(text, params) { return L10n.lang.tr(text, params || {}) }

    readonly property color pageColor: Ui.dark ? Ui.surface : "#FFFFFF"
    readonly property color titleColor: Ui.dark ? Ui.onSurface : "#1B2437"
    readonly property color iconColor: Ui.dark ? Ui.onSurface : "#323233"
    readonly property color mutedColor: Ui.dark ? Ui.onSurfaceVariant : "#6B7280"
    readonly property color accent: "#0052D9"

    readonly property var iconPaths: ({
        "cart": "M15.55 13c.75 0 1.41-.41 1.75-1.03l3.58-6.49A.996.996 0 0 0 20.01 4H5.21l-.94-2H1v2h2l3.6 7.59-1.35 2.44C4.52 15.37 5.48 17 7 17h12v-2H7l1.1-2h7.45zM6.16 6h12.15l-2.76 5H8.53L6.16 6zM7 18c-1.1 0-1.99.9-1.99 2S5.9 22 7 22s2-.9 2-2-.9-2-2-2zm10 0c-1.1 0-1.99.9-1.99 2s.89 2 1.99 2 2-.9 2-2-.9-2-2-2z",
        "power": "M13 3h-2v10h2V3zm4.83 2.17l-1.42 1.42C17.99 7.86 19 9.81 19 12c0 3.87-3.13 7-7 7s-7-3.13-7-7c0-2.19 1.01-4.14 2.58-5.42L6.17 5.17C4.23 6.82 3 9.26 3 12c0 4.97 4.03 9 9 9s9-4.03 9-9c0-2.74-1.23-5.18-3.17-6.83z",
        "speed": "M20.38 8.57l-1.23 1.85a8 8 0 0 1-.22 7.58H5.07A8 8 0 0 1 15.58 6.85l1.85-1.23A10 10 0 0 0 3.35 19a2 2 0 0 0 1.72 1h13.85a2 2 0 0 0 1.74-1 10 10 0 0 0-.27-10.44zm-9.79 6.84a2 2 0 0 0 2.83 0l5.66-8.49-8.49 5.66a2 2 0 0 0 0 2.83z",
        "route": "M9.78 11.16l-1.42 1.42c-.68-.69-1.34-1.58-1.79-2.94l1.94-.49c.32.89.77 1.5 1.27 2.01zM11 6L7 2 3 6h3.02c.02.81.08 1.54.19 2.17l1.94-.49C8.08 7.2 8.03 6.63 8.02 6H11zm10 0l-4-4-4 4h2.99c-.1 3.68-1.28 4.75-2.54 5.88-.5.44-1.01.92-1.45 1.55-.34-.49-.73-.88-1.13-1.24L9.46 13.6c.93.85 1.54 1.54 1.54 3.4v5h2v-5c0-2.02.71-2.66 1.79-3.63 1.38-1.24 3.08-2.78 3.2-7.37H21z",
        "verified": "M23 12l-2.44-2.79.34-3.69-3.61-.82-1.89-3.2L12 2.96 8.6 1.5 6.71 4.69 3.1 5.5l.34 3.7L1 12l2.44 2.79-.34 3.7 3.61.82L8.6 22.5l3.4-1.47 3.4 1.46 1.89-3.19 3.61-.82-.34-3.69L23 12zm-12.91 4.72l-3.8-3.81 1.48-1.48 2.32 2.33 5.85-5.87 1.48 1.48-7.33 7.35z",
        "star": "M12 17.27L18.18 21l-1.64-7.03L22 9.24l-7.19-.61L12 2 9.19 8.63 2 9.24l5.46 4.73L5.82 21z",
        "megaphone": "M18 11v2h4v-2h-4zm-2 6.61c.96.71 2.21 1.65 3.2 2.39.4-.53.8-1.07 1.2-1.6-.99-.74-2.24-1.68-3.2-2.4-.4.54-.8 1.08-1.2 1.61zM20.4 5.6c-.4-.53-.8-1.07-1.2-1.6-.99.74-2.24 1.68-3.2 2.4.4.53.8 1.07 1.2 1.6.96-.72 2.21-1.65 3.2-2.4zM4 9c-1.1 0-2 .9-2 2v2c0 1.1.9 2 2 2h1v4h2v-4h1l5 3V6L8 9H4zm11.5 3c0-1.33-.58-2.53-1.5-3.35v6.69c.92-.81 1.5-2.01 1.5-3.34z",
        "up": "M4 12l1.41 1.41L11 7.83V20h2V7.83l5.58 5.59L20 12l-8-8-8 8z",
        "down": "M20 12l-1.41-1.41L13 16.17V4h-2v12.17l-5.58-5.59L4 12l8 8 8-8z",
        "chevron": "M10 6L8.59 7.41 13.17 12l-4.58 4.59L10 18l6-6z",
        "globe": "M12 2C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2zm-1 17.93c-3.95-.49-7-3.85-7-7.93 0-.62.08-1.21.21-1.79L9 15v1c0 1.1.9 2 2 2v1.93zm6.9-2.54c-.26-.81-1-1.39-1.9-1.39h-1v-3c0-.55-.45-1-1-1H8v-2h2c.55 0 1-.45 1-1V7h2c1.1 0 2-.9 2-2v-.41c2.93 1.19 5 4.06 5 7.41 0 2.08-.8 3.97-2.1 5.39z",
        "close": "M19 6.41L17.59 5 12 10.59 6.41 5 5 6.41 10.59 12 5 17.59 6.41 19 12 13.41 17.59 19 19 17.59 13.41 12z"
    })

    // A 24-unit icon drawn from the paths above.
    component Glyph: Item {
        id: glyph
        property string name
        property real size: 24
        property color color: root.iconColor
        implicitWidth: size
        implicitHeight: size
        Shape {
            width: 24
            height: 24
            scale: glyph.size / 24
            transformOrigin: Item.TopLeft
            antialiasing: true
            ShapePath {
                strokeWidth: -1
                fillColor: glyph.color
                PathSvg { path: root.iconPaths[glyph.name] ?? "" }
            }
        }
    }

    // The frame of the home tab's dialogs: a rounded box over a dimmed window.
    component HomeDialog: Popup {
        id: dialog
        readonly property real windowWidth: Overlay.overlay ? Overlay.overlay.width : 360
        readonly property real windowHeight: Overlay.overlay ? Overlay.overlay.height : 640
        parent: Overlay.overlay
        modal: true
        focus: true
        width: Math.min(360, windowWidth - 32)
        x: Math.round((windowWidth - width) / 2)
        y: Math.round((windowHeight - height) / 2)
        closePolicy: Popup.NoAutoClose
        topPadding: 22
        leftPadding: 22
        rightPadding: 22
        bottomPadding: 18
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.38) }
        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
            NumberAnimation { property: "scale"; from: 0.9; to: 1; duration: 150; easing.type: Easing.OutCubic }
        }
        exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 75 } }
        background: Rectangle {
            radius: 20
            color: Ui.dark ? Ui.surfaceContainerHigh : "#FFFFFF"
            border.color: Ui.dark ? Ui.outlineVariant : "transparent"
        }
    }

    // A full-width filled button of the dialogs.
    component DialogButton: Rectangle {
        id: dialogButton
        property string text
        property bool filled: true
        signal clicked()
        implicitHeight: Math.max(46, label.implicitHeight + 16)
        radius: 13
        color: dialogButton.filled ? (buttonArea.pressed ? Qt.darker(root.accent, 1.15) : root.accent)
                                   : (Ui.dark ? Ui.surfaceContainerHighest : "#F2F5FA")
        activeFocusOnTab: true
        Keys.onReturnPressed: dialogButton.clicked()
        Keys.onEnterPressed: dialogButton.clicked()
        Keys.onSpacePressed: dialogButton.clicked()
        border.width: dialogButton.activeFocus ? 2 : 0
        border.color: dialogButton.filled ? "#9DB8FF" : root.accent
        Text {
            id: label
            anchors.centerIn: parent
            width: parent.width - 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialogButton.text
            textFormat: Text.PlainText
            color: dialogButton.filled ? "#FFFFFF" : root.titleColor
            font.pixelSize: 16 * Ui.textScale
            font.weight: Font.DemiBold
        }
        MouseArea {
            id: buttonArea
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: dialogButton.clicked()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: root.pageColor
    }

    Connections {
        target: root.vm
        ignoreUnknownSignals: true
        function onSnackbar(text, tone, durationMs) {
            toast.duration = durationMs
            const shown = root.tr(text)
            if (tone === "success") toast.show(shown, "#34B75A")
            else if (tone === "warning") toast.show(shown, "#FF9500")
            else toast.show(shown, "#323233")
        }
    }

    Component.onCompleted: firstFrame.start()
    // The post-frame work starts on the turn after the tab is built.
    Timer { id: firstFrame; interval: 0; onTriggered: if (root.vm) root.vm.firstFrameShown() }

    // App bar
    Item {
        id: appBar
        objectName: "homeAppBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: Math.max(48, title.implicitHeight + 16)
        Text {
            id: title
            anchors.centerIn: parent
            width: parent.width - 2 * (cartButton.width + 16)
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: root.tr("Marovane加速器")
            textFormat: Text.PlainText
            color: root.titleColor
            font.pixelSize: 18 * Ui.textScale
            font.weight: Font.DemiBold
            font.letterSpacing: 0.5
        }
        Rectangle {
            id: cartButton
            objectName: "homeCart"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 20
            color: cartArea.containsMouse || activeFocus ? Ui.alpha(root.iconColor, 20) : "transparent"
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: root.tr("购买流量包.高速畅玩")
            Keys.onReturnPressed: root.vm.openPlansPage()
            Keys.onSpacePressed: root.vm.openPlansPage()
            Glyph { anchors.centerIn: parent; name: "cart"; color: root.iconColor }
            MouseArea {
                id: cartArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.vm.openPlansPage()
            }
        }
    }

    Flickable {
        id: page
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: Math.max(height, column.fixedHeight + column.buttonSize)
        ScrollBar.vertical: ScrollBar { policy: page.contentHeight > page.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        Item {
            id: column
            width: page.width
            height: page.contentHeight
            readonly property real laneWidth: Math.min(width - 48, Ui.ap(440))
            // Everything but the banner and the connect button.
            readonly property real restHeight: planButton.height + 12 + statusCard.height + 12
                                               + modeSwitch.height + 12 + 24
            readonly property real minButton: 150
            // The banner gives way to the controls: it shrinks when the window is
            // short and stays away when it would be a sliver.
            readonly property real bannerRoom: Math.min(Ui.ap(120), (width - 32) / 3.2,
                                                        page.height - restHeight - minButton - 8)
            readonly property bool bannerVisible: (root.vm ? root.vm.bannerShown : false) && bannerRoom >= 56
            readonly property real bannerHeight: bannerVisible ? bannerRoom + 8 : 0
            readonly property real fixedHeight: bannerHeight + restHeight
            readonly property real buttonSize: Math.max(minButton, Math.min(300, page.height - fixedHeight))
            readonly property real free: Math.max(0, page.height - fixedHeight - buttonSize)

            Column {
                width: parent.width
                Item { width: 1; height: column.bannerVisible ? 8 : 0 }
                Rectangle {
                    id: banner
                    objectName: "homeBanner"
                    visible: column.bannerVisible
                    x: 16
                    width: parent.width - 32
                    height: column.bannerVisible ? column.bannerHeight - 8 : 0
                    radius: 12
                    clip: true
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#5D7EFF" }
                        GradientStop { position: 1; color: "#7B5CFF" }
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: root.tr("购买流量包.高速畅玩")
                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 20
                        anchors.right: parent.right
                        anchors.rightMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        visible: bannerImage.status !== Image.Ready
                        text: root.tr("购买流量包.高速畅玩")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: "#FFFFFF"
                        font.pixelSize: 18 * Ui.textScale
                        font.weight: Font.Bold
                    }
                    Image {
                        id: bannerImage
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        source: {
                            const url = root.vm ? root.vm.bannerUrl : ""
                            return /^https?:\/\//i.test(url) ? url : ""
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.vm.openPlansPage()
                    }
                }
                Item { width: 1; height: column.free / 5 }

                // Connect button
                // A control, so that it knows whether the keyboard gave it the
                // focus (a click's or a closed dialog's focus shows no ring).
                Control {
                    id: connectButton
                    objectName: "connectButton"
                    padding: 0
                    width: column.buttonSize
                    height: column.buttonSize
                    anchors.horizontalCenter: parent.horizontalCenter
                    readonly property real disc: width * 2 / 3
                    readonly property color stateColor: root.flow ? root.flow.stateColor : "#AEAEB2"
                    readonly property bool lit: root.flow ? (root.flow.running || root.flow.status !== 0) : false
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: stateLabel.text
                    Keys.onReturnPressed: if (root.flow) root.flow.tap()
                    Keys.onEnterPressed: if (root.flow) root.flow.tap()
                    Keys.onSpacePressed: if (root.flow) root.flow.tap()

                    Glyph {
                        anchors.centerIn: parent
                        name: "globe"
                        size: parent.width * 0.9
                        color: Qt.rgba(0xAE / 255, 0xC6 / 255, 0xE8 / 255, Ui.dark ? 0.12 : 0.3)
                    }
                    Rectangle {
                        // the glow
                        anchors.centerIn: parent
                        width: connectButton.disc + 28
                        height: width
                        radius: width / 2
                        visible: connectButton.lit
                        color: root.flow && root.flow.status === 3 ? "#FF9500" : root.accent
                        opacity: 0.2
                    }
                    Rectangle {
                        // the disc: filled unless the ring turns
                        id: disc
                        anchors.centerIn: parent
                        width: connectButton.disc
                        height: width
                        radius: width / 2
                        color: ring.visible ? "transparent" : connectButton.stateColor
                        FocusRing {
                            control: disc
                            controlRadius: disc.radius
                            keyboardFocus: connectButton.visualFocus
                        }
                    }
                    Canvas {
                        id: ring
                        objectName: "connectRing"
                        anchors.centerIn: parent
                        width: connectButton.disc
                        height: width
                        visible: root.flow ? root.flow.ringVisible : true
                        property color tint: connectButton.stateColor
                        onTintChanged: requestPaint()
                        onWidthChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            const c = width / 2
                            const g = ctx.createConicalGradient(c, c, 0)
                            const full = Qt.rgba(tint.r, tint.g, tint.b, 1)
                            const faint = Qt.rgba(tint.r, tint.g, tint.b, 0.1)
                            g.addColorStop(0, full)
                            g.addColorStop(0.25, faint)
                            g.addColorStop(0.75, faint)
                            g.addColorStop(1, full)
                            ctx.lineWidth = Math.max(4, width * 0.04)
                            ctx.strokeStyle = g
                            ctx.beginPath()
                            ctx.arc(c, c, c - ctx.lineWidth / 2, 0, Math.PI * 2)
                            ctx.stroke()
                        }
                        RotationAnimator on rotation {
                            from: 0
                            to: 360
                            duration: 2000
                            loops: Animation.Infinite
                            running: root.flow ? root.flow.ringTurning : false
                        }
                    }
                    Rectangle {
                        id: face
                        anchors.centerIn: parent
                        width: connectButton.disc * 0.78
                        height: width
                        radius: width / 2
                        color: Ui.dark ? Ui.surfaceContainerHigh : "#FFFFFF"
                        Column {
                            anchors.centerIn: parent
                            width: parent.width - 16
                            spacing: 2
                            Glyph {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: "power"
                                size: Math.min(60, face.width * 0.36)
                                color: connectButton.stateColor
                            }
                            Text {
                                id: stateLabel
                                objectName: "connectLabel"
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                elide: Text.ElideRight
                                text: root.tr(root.flow ? root.flow.label : "加载中...")
                                textFormat: Text.PlainText
                                color: connectButton.stateColor
                                font.pixelSize: Math.min(16 * Ui.textScale, face.width * 0.13)
                                // A long word ("Подключено") shrinks to the face instead of being cut.
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 8
                                font.weight: Font.DemiBold
                            }
                            Text {
                                objectName: "runningTime"
                                visible: root.flow ? root.flow.showRunningTime : false
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: root.flow ? root.flow.runningTime : ""
                                textFormat: Text.PlainText
                                color: Qt.rgba(connectButton.stateColor.r, connectButton.stateColor.g,
                                               connectButton.stateColor.b, 0.6)
                                font.pixelSize: Math.min(13 * Ui.textScale, face.width * 0.11)
                                font.family: "monospace"
                            }
                        }
                    }
                    MouseArea {
                        anchors.centerIn: parent
                        width: connectButton.disc
                        height: width
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            connectButton.forceActiveFocus()
                            if (root.flow) root.flow.tap()
                        }
                    }
                }
                Item { width: 1; height: column.free / 5 }

                // Plan button
                Rectangle {
                    id: planButton
                    objectName: "planButton"
                    readonly property bool vip: root.vm ? root.vm.planVip : false
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(Ui.ap(312), parent.width - 48)
                    height: Math.max(48, planText.implicitHeight + 16)
                    radius: height / 2
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: planText.text
                    Keys.onReturnPressed: root.vm.openPlansPage()
                    Keys.onSpacePressed: root.vm.openPlansPage()
                    border.width: activeFocus ? 2 : 0
                    border.color: Ui.dark ? "#FFFFFF" : "#1B2437"
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: planButton.vip ? "#FFB800" : "#5D7EFF" }
                        GradientStop { position: 1; color: planButton.vip ? "#FFD700" : "#7B5CFF" }
                    }
                    Glyph {
                        id: planIcon
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: planButton.vip ? "verified" : "star"
                        size: 20
                        color: "#FFFFFF"
                    }
                    Text {
                        id: planText
                        objectName: "planText"
                        anchors.left: planIcon.right
                        anchors.leftMargin: 8
                        anchors.right: planArrow.left
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        text: planButton.vip
                              ? root.tr("剩余{data}GB·{days}天，立即购买",
                                        { data: root.vm.planRemaining, days: String(root.vm.planDays) })
                              : root.tr("购买流量包.高速畅玩")
                        textFormat: Text.PlainText
                        color: "#FFFFFF"
                        font.pixelSize: 15 * Ui.textScale
                        font.weight: Font.DemiBold
                    }
                    Glyph {
                        id: planArrow
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron"
                        size: 20
                        color: "#FFFFFF"
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.vm.openPlansPage()
                    }
                }
                Item { width: 1; height: 12 }

                // Connection status card
                Rectangle {
                    id: statusCard
                    objectName: "statusCard"
                    readonly property bool ready: root.flow ? root.flow.ready : false
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: column.laneWidth
                    height: nodeRow.height + trafficRow.height
                    radius: 14
                    border.width: activeFocus ? 2 : 1
                    border.color: Qt.rgba(0x5D / 255, 0x7E / 255, 1, activeFocus ? 0.9 : 0.3)
                    activeFocusOnTab: true
                    Keys.onReturnPressed: if (root.vm && ready) root.vm.statusCardTap()
                    Keys.onSpacePressed: if (root.vm && ready) root.vm.statusCardTap()
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Ui.dark ? "#1E2540" : "#EEF3FF" }
                        GradientStop { position: 1; color: Ui.dark ? "#2A2245" : "#F4EFFF" }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: statusCard.ready ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: if (root.vm && statusCard.ready) root.vm.statusCardTap()
                    }
                    Item {
                        id: nodeRow
                        width: parent.width
                        height: Math.max(Ui.ap(56), nodeColumn.implicitHeight + 16)
                        Rectangle {
                            id: dot
                            objectName: "readyDot"
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: 8
                            height: 8
                            radius: 4
                            color: statusCard.ready ? "#4CD964" : "#AAAAAA"
                            Rectangle {
                                anchors.centerIn: parent
                                width: 16
                                height: 16
                                radius: 8
                                visible: statusCard.ready
                                color: "#4CD964"
                                opacity: 0.25
                            }
                        }
                        Item {
                            id: flagBox
                            anchors.left: dot.right
                            anchors.leftMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: 22
                            height: 22
                            Glyph {
                                visible: root.vm ? root.vm.nodeAutomatic : true
                                name: "globe"
                                size: 22
                                color: "#5D7EFF"
                            }
                            FlagView {
                                visible: root.vm ? !root.vm.nodeAutomatic : false
                                nodeName: root.vm ? root.vm.nodeLabel : ""
                                size: 22
                            }
                        }
                        Column {
                            id: nodeColumn
                            anchors.left: flagBox.right
                            anchors.leftMargin: 10
                            anchors.right: chips.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                width: parent.width
                                elide: Text.ElideRight
                                text: root.tr("当前节点")
                                textFormat: Text.PlainText
                                color: root.mutedColor
                                font.pixelSize: 11 * Ui.textScale
                            }
                            Text {
                                objectName: "nodeLabel"
                                width: parent.width
                                wrapMode: Text.WrapAnywhere
                                elide: Text.ElideRight
                                maximumLineCount: 2
                                text: root.vm ? (root.vm.nodeAutomatic ? root.tr("自动连接") : root.vm.nodeLabel) : ""
                                textFormat: Text.PlainText
                                color: root.titleColor
                                font.pixelSize: 14 * Ui.textScale
                                font.weight: Font.DemiBold
                            }
                        }
                        Row {
                            id: chips
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Rectangle {
                                id: speedChip
                                objectName: "speedTestChip"
                                readonly property bool loading: root.vm && root.vm.nodeCheck ? root.vm.nodeCheck.loading : false
                                width: speedContent.implicitWidth + 16
                                height: Math.max(28, speedContent.implicitHeight + 8)
                                radius: 20
                                color: Qt.rgba(0, 0xA8 / 255, 0x6B / 255, 0.12)
                                border.width: activeFocus ? 1 : 0
                                border.color: "#00A86B"
                                activeFocusOnTab: true
                                Keys.onReturnPressed: if (root.vm && !loading) root.vm.speedTest()
                                Keys.onSpacePressed: if (root.vm && !loading) root.vm.speedTest()
                                Row {
                                    id: speedContent
                                    anchors.centerIn: parent
                                    spacing: 4
                                    Glyph {
                                        id: speedIcon
                                        name: "speed"
                                        size: 14
                                        color: "#00A86B"
                                        anchors.verticalCenter: parent.verticalCenter
                                        // turns while a check runs
                                        RotationAnimator on rotation {
                                            from: 0
                                            to: 360
                                            duration: 900
                                            loops: Animation.Infinite
                                            running: speedChip.loading
                                            onRunningChanged: if (!running) speedIcon.rotation = 0
                                        }
                                    }
                                    Text {
                                        text: root.tr("测速")
                                        textFormat: Text.PlainText
                                        color: "#00A86B"
                                        font.pixelSize: 12 * Ui.textScale
                                        font.weight: Font.DemiBold
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: if (root.vm && !speedChip.loading) root.vm.speedTest()
                                }
                            }
                            Rectangle {
                                width: switchContent.implicitWidth + 14
                                height: speedChip.height
                                radius: 20
                                color: Qt.rgba(0x5D / 255, 0x7E / 255, 1, 0.12)
                                Row {
                                    id: switchContent
                                    anchors.centerIn: parent
                                    spacing: 0
                                    Text {
                                        text: root.tr("切换")
                                        textFormat: Text.PlainText
                                        color: "#5D7EFF"
                                        font.pixelSize: 12 * Ui.textScale
                                        font.weight: Font.DemiBold
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    Glyph {
                                        name: "chevron"
                                        size: 14
                                        color: "#5D7EFF"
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
                        color: Qt.rgba(0x5D / 255, 0x7E / 255, 1, 0.15)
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
                                { icon: "up", color: "#00A86B", speed: root.vm ? root.vm.uploadSpeed : "0B",
                                  total: root.vm ? root.vm.uploadTotal : "0B", name: "upload" },
                                { icon: "down", color: "#5D7EFF", speed: root.vm ? root.vm.downloadSpeed : "0B",
                                  total: root.vm ? root.vm.downloadTotal : "0B", name: "download" }
                            ]
                            delegate: Row {
                                id: figure
                                required property var modelData
                                // two columns while both fit, else one under the other
                                width: Math.max(trafficRow.width / 2, Math.min(trafficRow.width, implicitWidth))
                                spacing: 4
                                Glyph {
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
                                    color: root.titleColor
                                    font.pixelSize: 12 * Ui.textScale
                                    lineHeight: 1.3
                                }
                            }
                        }
                    }
                }
                Item { width: 1; height: 12 }

                // Mode switch
                Rectangle {
                    id: modeSwitch
                    objectName: "modeSwitch"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: column.laneWidth
                    height: Math.max(46, Ui.ap(46))
                    radius: height / 2
                    color: Ui.dark ? Ui.surfaceContainerHighest : "#F2F5FA"
                    Row {
                        anchors.fill: parent
                        anchors.margins: 4
                        Repeater {
                            model: [
                                { label: "代理模式", icon: "route", mode: "rule" },
                                { label: "全局模式", icon: "globe", mode: "global" }
                            ]
                            delegate: Rectangle {
                                id: modeItem
                                required property var modelData
                                readonly property bool selected: root.vm
                                    ? (root.vm.globalMode === (modelData.mode === "global")) : modelData.mode === "rule"
                                objectName: "mode_" + modelData.mode
                                width: (modeSwitch.width - 8) / 2
                                height: modeSwitch.height - 8
                                radius: height / 2
                                color: selected ? (Ui.dark ? Ui.surfaceContainerLow : "#FFFFFF") : "transparent"
                                border.width: activeFocus ? 2 : 0
                                border.color: "#165DFF"
                                activeFocusOnTab: true
                                Accessible.role: Accessible.RadioButton
                                Accessible.name: modeText.text
                                Accessible.checked: selected
                                Behavior on color { ColorAnimation { duration: 180 } }
                                Keys.onReturnPressed: modeItem.choose()
                                Keys.onSpacePressed: modeItem.choose()
                                function choose() { if (root.vm && !root.vm.switching) root.vm.changeMode(modelData.mode) }
                                Row {
                                    anchors.centerIn: parent
                                    spacing: 6
                                    Glyph {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: modeItem.modelData.icon
                                        size: 18
                                        color: modeItem.selected ? "#165DFF" : root.mutedColor
                                    }
                                    Text {
                                        id: modeText
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: root.tr(modeItem.modelData.label)
                                        textFormat: Text.PlainText
                                        color: modeItem.selected ? "#165DFF" : root.mutedColor
                                        font.pixelSize: 14 * Ui.textScale
                                        font.weight: modeItem.selected ? Font.Bold : Font.Normal
                                    }
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: modeItem.choose()
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    ToastHost {
        id: toast
        anchors.fill: parent
        duration: 1000
    }

    // The system announcement: only its button closes it.
    HomeDialog {
        id: announcementDialog
        objectName: "announcementDialog"
        visible: root.vm ? root.vm.announcementOpen : false
        height: Math.min(520, windowHeight - 32,
                         topPadding + bottomPadding + announcementHeader.height + 16 + bodyText.implicitHeight + 12
                         + (announcementUpdated.visible ? announcementUpdated.height + 12 : 0)
                         + announcementConfirm.height)
        onOpened: announcementConfirm.forceActiveFocus()
        contentItem: Item {
            Keys.onReturnPressed: root.vm.confirmAnnouncement()
            Keys.onEnterPressed: root.vm.confirmAnnouncement()
            Row {
                id: announcementHeader
                width: parent.width
                spacing: 12
                Rectangle {
                    width: 42
                    height: 42
                    radius: 13
                    color: Ui.dark ? "#1E2A44" : "#EAF1FF"
                    Glyph { anchors.centerIn: parent; name: "megaphone"; size: 24; color: Ui.dark ? "#6EA0FF" : root.accent }
                }
                Text {
                    objectName: "announcementTitle"
                    width: parent.width - 54
                    anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: root.vm ? root.vm.announcementTitle : ""
                    textFormat: Text.PlainText
                    color: root.titleColor
                    font.pixelSize: 18 * Ui.textScale
                    font.weight: Font.Bold
                }
            }
            Flickable {
                id: announcementBody
                anchors.top: announcementHeader.bottom
                anchors.topMargin: 16
                anchors.bottom: announcementUpdated.visible ? announcementUpdated.top : announcementConfirm.top
                anchors.bottomMargin: 12
                width: parent.width
                clip: true
                contentHeight: bodyText.height
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                TextEdit {
                    id: bodyText
                    objectName: "announcementContent"
                    width: announcementBody.width
                    text: root.vm ? root.vm.announcementContent : ""
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    activeFocusOnPress: false
                    wrapMode: TextEdit.Wrap
                    color: Ui.dark ? Ui.onSurfaceVariant : "#4A5568"
                    font.pixelSize: 14 * Ui.textScale
                }
            }
            Text {
                id: announcementUpdated
                anchors.bottom: announcementConfirm.top
                anchors.bottomMargin: 12
                width: parent.width
                visible: root.vm ? root.vm.announcementUpdatedAt.length > 0 : false
                text: root.tr("更新时间：{date}", { date: root.vm ? root.vm.announcementUpdatedAt : "" })
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "#98A2B3"
                font.pixelSize: 12 * Ui.textScale
            }
            DialogButton {
                id: announcementConfirm
                objectName: "announcementConfirm"
                anchors.bottom: parent.bottom
                width: parent.width
                height: implicitHeight
                text: root.tr("我知道了")
                onClicked: root.vm.confirmAnnouncement()
            }
        }
    }

    // The update offer; a forced one has no way to put it off.
    HomeDialog {
        id: updateDialog
        objectName: "updateDialog"
        visible: root.vm ? root.vm.updateOpen : false
        onOpened: updateNow.forceActiveFocus()
        contentItem: Column {
            spacing: 14
            Keys.onEscapePressed: if (root.vm && !root.vm.updateForced) root.vm.closeUpdate()
            Text {
                width: parent.width
                text: root.tr("版本 {version}", { version: root.vm ? root.vm.updateVersion : "" })
                textFormat: Text.PlainText
                color: root.titleColor
                font.pixelSize: 18 * Ui.textScale
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: root.vm ? root.vm.updateText : ""
                textFormat: Text.PlainText
                color: Ui.dark ? Ui.onSurfaceVariant : "#4A5568"
                font.pixelSize: 14 * Ui.textScale
            }
            DialogButton {
                id: updateNow
                width: parent.width
                height: implicitHeight
                text: root.tr("立即更新")
                onClicked: root.vm.openUpdateDownload()
            }
            DialogButton {
                visible: root.vm ? !root.vm.updateForced : false
                width: parent.width
                height: implicitHeight
                filled: false
                text: root.tr("稍后再说")
                onClicked: root.vm.closeUpdate()
            }
        }
    }

    // The popup ad: its picture; a tap runs its action, the cross or Escape closes it.
    HomeDialog {
        id: popupDialog
        objectName: "popupAdDialog"
        visible: root.vm ? root.vm.popupOpen : false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: if (root.vm && root.vm.popupOpen) root.vm.closePopup()
        padding: 0
        background: Item {}
        contentItem: Column {
            spacing: 12
            Image {
                id: popupImage
                width: parent.width
                height: status === Image.Ready ? width * sourceSize.height / Math.max(1, sourceSize.width) : 0
                fillMode: Image.PreserveAspectFit
                source: root.vm ? root.vm.popupImage : ""
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.vm.tapPopup()
                }
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 36
                radius: 18
                color: Qt.rgba(1, 1, 1, 0.9)
                Glyph { anchors.centerIn: parent; name: "close"; size: 20; color: "#323233" }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.vm.closePopup()
                }
            }
        }
    }
}

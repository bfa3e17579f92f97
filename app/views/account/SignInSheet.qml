import QtQuick
import QtQuick.Controls
import Marovane.App

// The sign-in sheet: a modal sheet from the bottom, 85 % of the window high,
// a gradient header with the product name and a white form panel that
// overlaps it. Enter signs in with the account and password; Escape closes.
// Every opening starts with an empty form; closing drops what was typed.
Popup {
    id: root
    objectName: "signInSheet"
    /// The form (the account screens' one, shared by every sheet).
    required property SignInModel form
    /// Sent once a sign-in through this sheet succeeded.
    signal loggedIn()

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 600
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { color: "transparent" }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    onAboutToShow: root.form.begin()
    onOpened: accountInput.forceActiveFocus()
    onClosed: root.form.dismiss()
    // A sheet that goes with its page while open ends its opening as a close does.
    Component.onDestruction: if (root.visible) root.form.dismiss()

    Connections {
        target: root.form
        // Only the sheet on screen answers the form.
        enabled: root.visible
        function onSignedIn() { root.loggedIn() }
        function onCloseRequested() { root.close() }
    }

    Item {
        id: sheet
        objectName: "signInSheetBody"
        width: Math.min(root.width, 640)
        height: root.height * 0.85
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        // Taps inside the sheet never reach the outside-press close.
        MouseArea { anchors.fill: parent }

        Rectangle {
            id: header
            width: parent.width
            height: root.height * 0.4
            radius: 24
            gradient: Gradient {
                GradientStop { position: 0; color: Ui.dark ? "#1d3a8a" : "#3d7bff" }
                GradientStop { position: 1; color: Ui.dark ? "#0f1f4d" : "#7fb2ff" }
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.max(24, (parent.height * 0.875 - height) / 2)
                spacing: 10
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 56
                    height: 56
                    radius: 16
                    color: Qt.rgba(1, 1, 1, 0.2)
                    StarShape { anchors.centerIn: parent; width: 32; height: 32; color: "white"; innerRatio: 0.45 }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.lang.tr("Marovane加速器")
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 28 * Ui.textScale
                    font.bold: true
                    font.letterSpacing: 2
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.lang.tr("欢迎注册Marovane加速器")
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.85)
                    font.pixelSize: 14 * Ui.textScale
                }
            }
            Rectangle {
                // The headset emblem: decoration only.
                x: 16
                y: 16
                width: 36
                height: 36
                radius: 18
                color: Qt.rgba(1, 1, 1, 0.2)
                Text {
                    anchors.centerIn: parent
                    text: "\u260E"
                    color: "white"
                    font.pixelSize: 18
                }
            }
            AbstractButton {
                id: closeButton
                objectName: "signInClose"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 12
                width: 40
                height: 40
                activeFocusOnTab: true
                Accessible.name: "close"
                onClicked: root.close()
                contentItem: Item { Icon { anchors.centerIn: parent; name: "close"; size: 22; color: "white" } }
                background: Rectangle {
                    radius: 20
                    color: Qt.rgba(1, 1, 1, closeButton.hovered ? 0.3 : 0.18)
                }
                FocusRing { control: closeButton; controlRadius: 20 }
            }
        }

        Rectangle {
            id: panel
            y: root.height * 0.35
            width: parent.width
            height: parent.height - y
            radius: 32
            color: Ui.dark ? Ui.surfaceContainer : "white"
            // Square lower corners.
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 32
                color: parent.color
            }
            Flickable {
                anchors.fill: parent
                anchors.margins: 32
                anchors.bottomMargin: 32
                contentHeight: formColumn.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: formColumn
                    width: parent.width
                    spacing: 16

                    SignInField {
                        id: accountInput
                        objectName: "signInAccount"
                        width: parent.width
                        glyph: "\u263A"
                        hint: L10n.lang.tr("请输入账号")
                        text: root.form.account
                        onEdited: value => root.form.account = value
                        onSubmitted: root.form.signInWithPassword()
                        KeyNavigation.tab: passwordInput.input
                    }
                    SignInField {
                        id: passwordInput
                        objectName: "signInPassword"
                        width: parent.width
                        glyph: "\u2731"
                        hint: L10n.lang.tr("请输入密码")
                        secret: root.form.passwordHidden
                        showEye: true
                        text: root.form.password
                        onEdited: value => root.form.password = value
                        onSubmitted: root.form.signInWithPassword()
                        onEyeClicked: root.form.passwordHidden = !root.form.passwordHidden
                    }
                    Item { width: 1; height: 4 }
                    AppButton {
                        objectName: "signInWithPassword"
                        width: parent.width
                        implicitHeight: 48
                        text: L10n.lang.tr("账号密码登录")
                        busy: root.form.busy
                        onClicked: root.form.signInWithPassword()
                    }
                    Button {
                        id: deviceButton
                        objectName: "signInWithDevice"
                        width: parent.width
                        implicitHeight: 48
                        enabled: !root.form.busy
                        activeFocusOnTab: true
                        text: L10n.lang.tr("本设备一键登录")
                        font.pixelSize: 16 * Ui.textScale
                        onClicked: root.form.signInWithDevice()
                        Keys.onReturnPressed: root.form.signInWithDevice()
                        contentItem: Text {
                            text: deviceButton.text
                            textFormat: Text.PlainText
                            font: deviceButton.font
                            color: Ui.dark ? "#8fb4ff" : "#0052D9"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            opacity: deviceButton.enabled ? 1 : 0.5
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: deviceButton.down ? Qt.rgba(0, 0.32, 0.85, 0.08) : "transparent"
                            border.width: 1
                            border.color: Ui.dark ? "#8fb4ff" : "#0052D9"
                        }
                        FocusRing { control: deviceButton; controlRadius: deviceButton.height / 2 }
                    }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// The snack bar of a page that needs a sign-in: "请先登录" with the action
// "去登录", 2 s at the bottom of its parent. The action sends `signInRequested`.
Rectangle {
    id: root
    objectName: "signInPrompt"
    signal signInRequested()

    function show() {
        root.visible = true
        promptTimer.restart()
    }

    visible: false
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: 16
    width: Math.min((parent ? parent.width : 480) - 32, 480)
    height: 48
    radius: 8
    color: Ui.inverseSurface
    Timer { id: promptTimer; interval: 2000; onTriggered: root.visible = false }
    Text {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - goSignIn.width - 40
        text: L10n.lang.tr("请先登录")
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Ui.onInverseSurface
        font.pixelSize: 14 * Ui.textScale
    }
    Button {
        id: goSignIn
        objectName: "signInPromptAction"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        flat: true
        text: L10n.lang.tr("去登录")
        onClicked: {
            root.visible = false
            root.signInRequested()
        }
        contentItem: Text {
            text: goSignIn.text
            textFormat: Text.PlainText
            color: Ui.primaryContainer
            font.pixelSize: 14 * Ui.textScale
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Item {}
        FocusRing { control: goSignIn; controlRadius: 6 }
    }
}

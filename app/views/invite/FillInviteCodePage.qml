import QtQuick
import QtQuick.Controls
import Marovane.App

// The page on which a user enters the code of the friend who invited them.
// The field keeps only letters and digits, upper-cased, at most 20; Enter
// or the button sends it. The user's own code can be copied from below.
Rectangle {
    id: root
    objectName: "fillInviteCodePage"
    required property FillInviteCodeModel page
    signal closed()
    color: Ui.accountBackground
    focus: true
    Keys.onEscapePressed: root.closed()

    /// The page is shown: the field takes the keyboard.
    function opened() {
        root.page.pageOpened()
        field.forceActiveFocus()
    }

    Connections {
        target: root.page
        function onCloseRequested() { root.closed() }
    }

    AppBarWidget {
        id: bar
        width: parent.width
        title: L10n.lang.tr("邀请码")
        onBack: root.closed()
    }

    Flickable {
        id: scroller
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: Math.max(body.implicitHeight + 48, height)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}

        Column {
            id: body
            width: Math.min(scroller.width - 32, 420)
            x: Math.round((scroller.width - width) / 2)
            y: 24
            spacing: 20

            Rectangle {
                objectName: "fillInviteIllustration"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(260, body.width)
                height: width * 0.62
                radius: 20
                color: Ui.accountBlueContainer
                clip: true
                Image {
                    anchors.fill: parent
                    source: "qrc:/assets/images/invite/invite_illustration.svg"
                    sourceSize.height: 296
                    fillMode: Image.PreserveAspectCrop
                    horizontalAlignment: Image.AlignRight
                    opacity: 0.7
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 88; height: 88; radius: 44
                    color: Ui.accountCard
                    InviteIcon { anchors.centerIn: parent; name: "mail"; size: 44; color: Ui.accountBlue }
                }
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.lang.tr("填写好友邀请码")
                textFormat: Text.PlainText
                color: Ui.onSurface
                font.pixelSize: 20 * Ui.textScale
                font.weight: Font.DemiBold
            }

            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                // Wide enough for the hint in every language and text scale.
                width: Math.min(520, body.width)
                spacing: 16
                AppCard {
                    width: parent.width
                    padding: 0
                    implicitHeight: field.implicitHeight
                    TextField {
                        id: field
                        objectName: "fillInviteCodeField"
                        width: parent.width
                        leftPadding: 16
                        rightPadding: 16
                        topPadding: 14
                        bottomPadding: 14
                        placeholderText: L10n.lang.tr("请输入邀请码(不区分大小写)")
                        placeholderTextColor: Ui.mutedAction
                        color: Ui.onSurface
                        // The code is spaced out; the hint is written as smaller text.
                        font.pixelSize: (field.length > 0 ? 15 : 12) * Ui.textScale
                        font.letterSpacing: field.length > 0 ? 1 : 0
                        inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                        activeFocusOnTab: true
                        text: root.page.code
                        onTextEdited: {
                            const at = field.cursorPosition
                            const before = field.text.length
                            root.page.code = field.text
                            field.cursorPosition = Math.max(0, Math.min(root.page.code.length, at - (before - root.page.code.length)))
                        }
                        onAccepted: root.page.submit()
                        background: Rectangle {
                            radius: 12
                            color: "transparent"
                            border.width: field.activeFocus ? 2 : 0
                            border.color: Ui.accountBlue
                        }
                    }
                }
                AbstractButton {
                    id: submit
                    objectName: "fillInviteSubmit"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(236, parent.width)
                    height: 40
                    enabled: root.page.canSubmit
                    activeFocusOnTab: true
                    Keys.onReturnPressed: root.page.submit()
                    Keys.onEnterPressed: root.page.submit()
                    onClicked: root.page.submit()
                    contentItem: Item {
                        Text {
                            anchors.centerIn: parent
                            visible: !root.page.busy
                            text: L10n.lang.tr("确定")
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 15 * Ui.textScale
                            font.weight: Font.DemiBold
                        }
                        BusyIndicator {
                            objectName: "fillInviteBusy"
                            anchors.centerIn: parent
                            visible: root.page.busy
                            running: visible
                            width: 22
                            height: 22
                            padding: 0
                            contentItem: CommonCircleLoading { visible: root.page.busy }
                        }
                    }
                    background: Rectangle {
                        radius: height / 2
                        opacity: submit.enabled || root.page.busy ? 1 : 0.45
                        border.width: submit.visualFocus ? 2 : 0
                        border.color: Ui.onSurface
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: Ui.accountBlue }
                            GradientStop { position: 1; color: Qt.lighter(Ui.accountBlue, submit.enabled ? 1.5 : 1.0) }
                        }
                    }
                }
            }

            Item { width: 1; height: 24 }

            Row {
                objectName: "fillInviteMyCode"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.page.myInviteCode.length > 0
                spacing: 10
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.lang.tr("我的邀请码:{value}", { value: root.page.myInviteCode })
                    textFormat: Text.PlainText
                    color: Ui.onSurfaceVariant
                    font.pixelSize: 14 * Ui.textScale
                }
                AbstractButton {
                    id: copy
                    objectName: "fillInviteCopy"
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: copyText.implicitWidth + 20
                    implicitHeight: 28
                    activeFocusOnTab: true
                    onClicked: root.page.copyMyCode()
                    contentItem: copyText
                    // A child of its own: ids inside an object given to contentItem stop its deferral.
                    Text {
                        id: copyText
                        text: L10n.lang.tr("复制")
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: Ui.accountBlue
                        font.pixelSize: 13 * Ui.textScale
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: copy.hovered ? Ui.accountBlueContainer : "transparent"
                        border.width: 1
                        border.color: Ui.accountBlue
                    }
                }
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// Help and feedback: the issue type, a description of at most 200
// characters, an optional e-mail address, and the submit button, which
// stays busy while the feedback is on its way so it is sent once.
Rectangle {
    id: root
    objectName: "feedbackPage"
    required property FeedbackModel page
    /// The sign-in sheet's form.
    required property SignInModel signIn
    signal closed()
    color: Ui.accountBackground
    focus: true
    Keys.onEscapePressed: root.closed()

    function opened() { root.page.pageOpened() }

    Connections {
        target: root.page
        function onCloseRequested() { root.closed() }
        function onSignInRequired() { signInPrompt.show() }
        function onToast(kind, text) {
            if (kind === PageToast.Success) toasts.showSuccess(text)
            else if (kind === PageToast.Warning) toasts.showWarning(text)
            else toasts.showError(text)
        }
    }

    component SectionTitle: Row {
        id: sectionTitle
        property string text
        property bool required: false
        spacing: 2
        Text {
            text: sectionTitle.text
            textFormat: Text.PlainText
            color: Ui.onSurface
            font.pixelSize: 15 * Ui.textScale
            font.weight: Font.DemiBold
        }
        Text {
            visible: sectionTitle.required
            text: "*"
            textFormat: Text.PlainText
            color: Ui.warningRed
            font.pixelSize: 15 * Ui.textScale
            font.weight: Font.DemiBold
        }
    }
    component Hint: Text {
        width: parent ? parent.width : 0
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Ui.onSurfaceVariant
        font.pixelSize: 12 * Ui.textScale
    }

    AppBarWidget {
        id: bar
        width: parent.width
        title: L10n.lang.tr("帮助与反馈")
        onBack: root.closed()
    }

    Item {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            anchors.centerIn: parent
            visible: root.page.view === FeedbackModel.Loading
            running: visible
        }
        Column {
            objectName: "feedbackFailed"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 360)
            visible: root.page.view === FeedbackModel.Failed
            spacing: 12
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; size: 48; color: Ui.error }
            Text {
                objectName: "feedbackLoadError"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.page.loadError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Ui.onSurface
                font.pixelSize: 14 * Ui.textScale
            }
            TextButton {
                objectName: "feedbackRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.lang.tr("重试")
                onClicked: root.page.retryTypes()
            }
        }

        Flickable {
            id: form
            objectName: "feedbackForm"
            anchors.fill: parent
            visible: root.page.view === FeedbackModel.Ready
            contentHeight: column.implicitHeight + 40
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: CommonScrollBar {}

            Column {
                id: column
                x: Math.round((form.width - width) / 2)
                y: 16
                width: Math.min(form.width - 32, 640)
                spacing: 12

                SectionTitle { text: L10n.lang.tr("问题类型"); required: true }
                Grid {
                    id: grid
                    objectName: "feedbackTypes"
                    width: parent.width
                    columns: 2
                    spacing: 12
                    readonly property real cellWidth: (width - spacing) / 2
                    Repeater {
                        model: root.page.types
                        delegate: AbstractButton {
                            id: card
                            required property string type
                            required property string label
                            required property string description
                            required property bool selected
                            objectName: "feedbackType_" + type
                            width: grid.cellWidth
                            // 2.5 times as wide as high on a narrow window; never taller
                            // than its two lines need on a wide one (no hollow cards).
                            height: Math.max(Math.min(grid.cellWidth / 2.5, cardText.implicitHeight + 32), cardText.implicitHeight + 20)
                            activeFocusOnTab: true
                            onClicked: root.page.selectType(card.type)
                            contentItem: contents
                            // A child of its own: ids inside an object given to contentItem stop its deferral.
                            Item {
                                id: contents
                                Column {
                                    id: cardText
                                    x: 12
                                    width: parent.width - 24
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 4
                                    Text {
                                        width: parent.width
                                        text: card.label
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: card.selected ? Ui.accountBlue : Ui.onSurface
                                        font.pixelSize: 14 * Ui.textScale
                                        font.weight: Font.Bold
                                    }
                                    Text {
                                        width: parent.width
                                        text: card.description
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        color: Ui.onSurfaceVariant
                                        font.pixelSize: 12 * Ui.textScale
                                    }
                                }
                            }
                            background: Rectangle {
                                radius: 12
                                color: card.selected ? Ui.accountBlueContainer : Ui.accountCard
                                border.width: card.selected ? 2 : card.visualFocus ? 2 : 1
                                border.color: card.selected || card.visualFocus ? Ui.accountBlue : Ui.outlineVariant
                            }
                        }
                    }
                }

                Item { width: 1; height: 4 }
                Item {
                    width: parent.width
                    height: descTitle.height
                    SectionTitle { id: descTitle; text: L10n.lang.tr("问题描述"); required: true }
                    Text {
                        objectName: "feedbackCounter"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.page.counter
                        textFormat: Text.PlainText
                        color: Ui.onSurfaceVariant
                        font.pixelSize: 12 * Ui.textScale
                    }
                }
                Hint { text: L10n.lang.tr("请尽量详细描述，可帮助我们更快速理解您的问题") }
                AppCard {
                    width: parent.width
                    padding: 0
                    implicitHeight: description.height
                    TextArea {
                        id: description
                        objectName: "feedbackDescription"
                        width: parent.width
                        height: Math.max(implicitHeight, 5 * 20 * Ui.textScale + 32)
                        leftPadding: 16
                        rightPadding: 16
                        topPadding: 16
                        bottomPadding: 16
                        wrapMode: TextArea.Wrap
                        placeholderText: L10n.lang.tr("请描述产品使用问题或者产品建议")
                        placeholderTextColor: Ui.mutedAction
                        color: Ui.onSurface
                        font.pixelSize: 14 * Ui.textScale
                        activeFocusOnTab: true
                        text: root.page.description
                        // Tab moves on instead of typing a tab character.
                        Keys.onTabPressed: email.forceActiveFocus()
                        onTextChanged: {
                            if (description.text === root.page.description) return
                            const at = description.cursorPosition
                            root.page.description = description.text
                            if (description.text !== root.page.description) {
                                description.text = root.page.description
                                description.cursorPosition = Math.min(at, description.length)
                            }
                        }
                        background: Rectangle {
                            radius: 12
                            color: "transparent"
                            border.width: root.page.descriptionError.length > 0 ? 1 : description.activeFocus ? 2 : 0
                            border.color: root.page.descriptionError.length > 0 ? Ui.warningRed : Ui.accountBlue
                        }
                    }
                }
                Text {
                    objectName: "feedbackDescriptionError"
                    x: 12
                    visible: root.page.descriptionError.length > 0
                    text: root.page.descriptionError
                    textFormat: Text.PlainText
                    color: Ui.warningRed
                    font.pixelSize: 12 * Ui.textScale
                }

                Item { width: 1; height: 4 }
                SectionTitle { text: L10n.lang.tr("邮箱地址") }
                Hint { text: L10n.lang.tr("我们将尽快在工作日内通过邮箱回复您") }
                AppCard {
                    width: parent.width
                    padding: 0
                    implicitHeight: email.implicitHeight
                    TextField {
                        id: email
                        objectName: "feedbackEmail"
                        width: parent.width
                        leftPadding: 48
                        rightPadding: 16
                        topPadding: 14
                        bottomPadding: 14
                        placeholderText: L10n.lang.tr("请输入邮箱地址")
                        placeholderTextColor: Ui.mutedAction
                        color: Ui.onSurface
                        font.pixelSize: 14 * Ui.textScale
                        inputMethodHints: Qt.ImhEmailCharactersOnly
                        activeFocusOnTab: true
                        text: root.page.email
                        onTextEdited: root.page.email = email.text
                        onAccepted: root.page.submit()
                        background: Rectangle {
                            radius: 12
                            color: "transparent"
                            border.width: email.activeFocus ? 2 : 0
                            border.color: Ui.accountBlue
                        }
                        InviteIcon {
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            name: "mail"
                            size: 20
                            color: Ui.mutedAction
                        }
                    }
                }

                Item { width: 1; height: 12 }
                AppButton {
                    objectName: "feedbackSubmit"
                    width: parent.width
                    text: L10n.lang.tr("提交")
                    busy: root.page.submitting
                    onClicked: root.page.submit()
                }
            }
        }
    }

    ToastHost {
        id: toasts
        anchors.fill: parent
        z: 10
    }

    // Sending needs a sign-in: "请先登录" with "去登录", which opens the
    // sign-in sheet over the page; the form stays as typed.
    SignInPrompt {
        id: signInPrompt
        z: 11
        onSignInRequested: signInSheet.open()
    }
    SignInSheet {
        id: signInSheet
        form: root.signIn
        // Back on the page: Escape closes it, Tab walks its form again.
        onClosed: root.forceActiveFocus()
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// The account tab ("我的"): the sign-in door when no session exists, else the
// account: user card, packages card, invitation and points cards, the
// website and function buttons, and sign-out. Pull down to refresh.
Rectangle {
    id: root
    objectName: "accountTab"
    color: Ui.dark ? Ui.surface : "#F5F7FA"

    readonly property color ink: Ui.dark ? Ui.onSurface : "#1a1a1a"
    readonly property color softInk: Ui.dark ? Ui.onSurfaceVariant : "#6b7280"
    readonly property color cardColor: Ui.dark ? Ui.surfaceContainer : "white"

    /// Opens the sign-in sheet.
    function openSignIn() { signInSheet.open() }

    AccountTabModel { id: account }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height + 48
        boundsBehavior: Flickable.DragOverBounds
        visible: !plansPage.visible
        onDragEnded: if (contentY < -64) account.refresh()
        ScrollBar.vertical: CommonScrollBar {}

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            y: -height - 8
            width: 32
            height: 32
            running: account.refreshing
            visible: account.refreshing || scroller.contentY < -16
        }

        Column {
            id: content
            x: 16
            y: 24
            width: Math.min(scroller.width - 32, 720)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16

            // --- Signed out --------------------------------------------------------
            Column {
                visible: !account.signedIn
                width: parent.width
                spacing: 20
                Item { width: 1; height: 60 }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 96
                    height: 96
                    radius: 48
                    color: Ui.dark ? Ui.surfaceContainerHigh : "#E8EEF9"
                    Text { anchors.centerIn: parent; text: "\u263A"; font.pixelSize: 48; color: "#838FA6" }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.lang.tr("未登录")
                    textFormat: Text.PlainText
                    color: root.ink
                    font.pixelSize: 24 * Ui.textScale
                    font.bold: true
                }
                Button {
                    id: signInButton
                    objectName: "accountSignIn"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 160
                    height: 48
                    text: L10n.lang.tr("登录")
                    activeFocusOnTab: true
                    onClicked: root.openSignIn()
                    Keys.onReturnPressed: root.openSignIn()
                    contentItem: Text {
                        text: signInButton.text
                        textFormat: Text.PlainText
                        color: Ui.dark ? "#8fb4ff" : "#0052D9"
                        font.pixelSize: 16 * Ui.textScale
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: 24
                        color: signInButton.hovered ? Qt.rgba(0, 0.32, 0.85, 0.08) : "transparent"
                        border.width: signInButton.visualFocus ? 2 : 1
                        border.color: Ui.dark ? "#8fb4ff" : "#0052D9"
                    }
                }
                Rectangle {
                    width: parent.width
                    height: guestRows.height
                    radius: 16
                    color: root.cardColor
                    Column {
                        id: guestRows
                        width: parent.width
                        Repeater {
                            model: [
                                { glyph: "\u260E", label: "联系客服", action: "service" },
                                { glyph: "\u2709", label: "帮助与反馈", action: "feedback" },
                                { glyph: "\u2699", label: "设置", action: "settings" }
                            ]
                            delegate: AccountRow {
                                required property var modelData
                                required property int index
                                width: guestRows.width
                                glyph: modelData.glyph
                                label: L10n.lang.tr(modelData.label)
                                divider: index < 2
                                onClicked: if (modelData.action === "service") account.openCustomerService()
                            }
                        }
                    }
                }
            }

            // --- Signed in (a guest session included) -------------------------------
            Column {
                visible: account.signedIn
                width: parent.width
                spacing: 16

                Row {
                    width: parent.width
                    spacing: 16
                    Rectangle {
                        width: 64
                        height: 64
                        radius: 32
                        gradient: Gradient {
                            GradientStop { position: 0; color: "#7fb2ff" }
                            GradientStop { position: 1; color: "#0052D9" }
                        }
                        Text { anchors.centerIn: parent; text: "\u263A"; font.pixelSize: 32; color: "white" }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 80
                        spacing: 6
                        Row {
                            width: parent.width
                            spacing: 8
                            Text {
                                objectName: "accountName"
                                width: Math.min(implicitWidth, parent.width - 40)
                                text: account.displayName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: root.ink
                                font.pixelSize: 22 * Ui.textScale
                                font.bold: true
                            }
                            AbstractButton {
                                id: copyName
                                anchors.verticalCenter: parent.verticalCenter
                                width: 28
                                height: 28
                                activeFocusOnTab: true
                                Accessible.name: L10n.lang.tr("复制")
                                onClicked: account.copyName()
                                contentItem: Text {
                                    text: "\u2750"
                                    color: root.softInk
                                    font.pixelSize: 16
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                }
                                background: Rectangle { radius: 14; color: copyName.hovered ? Ui.alpha(Ui.onSurface, 20) : "transparent" }
                            }
                        }
                        Text {
                            text: L10n.lang.tr("账号管理") + "  \u203A"
                            textFormat: Text.PlainText
                            color: root.softInk
                            font.pixelSize: 13 * Ui.textScale
                        }
                    }
                }

                MyPackagesCard {
                    width: parent.width
                    hasSummary: account.hasSummary
                    remainingText: account.remainingText
                    daysText: L10n.lang.tr("{days} 天", { days: account.remainingDays })
                    usageText: account.usageText
                    usageFraction: account.usageFraction
                    onTapped: if (account.packageOverviewTarget() === "myPlans") plansPage.visible = true
                }

                Row {
                    width: parent.width
                    spacing: 12
                    QuickCard {
                        width: (parent.width - 12) / 2
                        glyph: "\u21AA"
                        title: L10n.lang.message("inviteCardLabel")
                        caption: L10n.lang.message("inviteCodeLabel") + "  "
                                 + (account.hasInviteCode ? account.inviteCode : L10n.lang.message("loading"))
                    }
                    QuickCard {
                        width: (parent.width - 12) / 2
                        glyph: "\u2605"
                        title: L10n.lang.tr("积分中心")
                        caption: L10n.lang.tr("总积分") + "  " + account.pointsText
                    }
                }

                Rectangle {
                    width: parent.width
                    height: websiteColumn.height + 32
                    radius: 16
                    color: root.cardColor
                    Column {
                        id: websiteColumn
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 16
                        AccountRow {
                            width: parent.width
                            glyph: "\u25CE"
                            label: L10n.lang.tr("最新官网   {url}", { url: account.websiteText })
                            onClicked: account.openWebsite()
                        }
                        Row {
                            width: parent.width
                            Repeater {
                                model: [
                                    { glyph: "\u2630", label: "登录设备" },
                                    { glyph: "\u260E", label: "联系客服" },
                                    { glyph: "\u2139", label: "关于Marovane" },
                                    { glyph: "\u2699", label: "设置" }
                                ]
                                delegate: Column {
                                    id: tile
                                    required property var modelData
                                    width: websiteColumn.width / 4
                                    spacing: 6
                                    Rectangle {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        width: 40
                                        height: 40
                                        radius: 12
                                        color: Ui.dark ? Ui.surfaceContainerHigh : "#EEF3FF"
                                        Text { anchors.centerIn: parent; text: tile.modelData.glyph; font.pixelSize: 18; color: "#0052D9" }
                                        MouseArea {
                                            anchors.fill: parent
                                            cursorShape: Qt.PointingHandCursor
                                            onClicked: if (tile.modelData.label === "联系客服") account.openCustomerService()
                                        }
                                    }
                                    Text {
                                        width: parent.width
                                        horizontalAlignment: Text.AlignHCenter
                                        text: L10n.lang.tr(tile.modelData.label)
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: root.softInk
                                        font.pixelSize: 12 * Ui.textScale
                                    }
                                }
                            }
                        }
                    }
                }

                Button {
                    id: signOutButton
                    objectName: "accountSignOut"
                    width: parent.width
                    height: 48
                    activeFocusOnTab: true
                    text: "\u21E5  " + L10n.lang.tr("退出登录")
                    onClicked: confirmSignOut.open()
                    Keys.onReturnPressed: confirmSignOut.open()
                    contentItem: Text {
                        text: signOutButton.text
                        textFormat: Text.PlainText
                        color: "#E34D59"
                        font.pixelSize: 16 * Ui.textScale
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: 24
                        color: signOutButton.hovered ? Qt.rgba(0.89, 0.3, 0.35, 0.08) : "transparent"
                        border.width: signOutButton.visualFocus ? 2 : 1
                        border.color: "#E34D59"
                    }
                }
            }
        }
    }

    MyPlansPage {
        id: plansPage
        anchors.fill: parent
        visible: false
        onBack: plansPage.visible = false
        onVisibleChanged: if (visible) plansPage.forceActiveFocus()
    }

    Dialog {
        id: confirmSignOut
        objectName: "confirmSignOut"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(360, root.width - 48)
        title: L10n.lang.tr("确认退出")
        Label {
            width: parent.width
            text: L10n.lang.tr("确定要退出登录吗？")
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        footer: DialogButtonBox {
            TextButton {
                objectName: "confirmSignOutCancel"
                text: L10n.lang.tr("取消")
                onClicked: confirmSignOut.reject()
            }
            Button {
                objectName: "confirmSignOutAccept"
                text: L10n.lang.tr("退出")
                flat: true
                palette.buttonText: "#E34D59"
                onClicked: confirmSignOut.accept()
            }
        }
        onAccepted: account.signOut()
    }

    SignInSheet { id: signInSheet }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// The account tab ("我的"): the sign-in door when no session exists, else the
// account: user card, packages card, invitation and points cards, the
// website and function buttons, and sign-out. Pull down to refresh. Every
// entry is a typed action of the view-model; gated ones ask for a sign-in
// with a snack bar while signed out.
Rectangle {
    id: root
    objectName: "accountTab"
    required property AccountTabModel account
    /// The sign-in sheet's form.
    required property SignInModel signIn
    color: Ui.accountBackground

    /// The glyph, label (translation key) and object name of a function button.
    function tileLook(entry: int): var {
        switch (entry) {
        case AccountTabModel.Devices: return { glyph: "\u2630", label: "登录设备", name: "gridDevices" }
        case AccountTabModel.CustomerService: return { glyph: "\u260E", label: "联系客服", name: "gridCustomerService" }
        case AccountTabModel.Feedback: return { glyph: "\u2709", label: "帮助与反馈", name: "gridFeedback" }
        case AccountTabModel.About: return { glyph: "\u2139", label: "关于Marovane", name: "gridAbout" }
        case AccountTabModel.Settings: return { glyph: "\u2699", label: "设置", name: "gridSettings" }
        }
        return { glyph: "", label: "", name: "" }
    }

    /// Opens the sign-in sheet; `fromGuestView` runs the node loading after it.
    function openSignIn(fromGuestView: bool) {
        signInSheet.fromGuestView = fromGuestView
        signInSheet.open()
    }

    Connections {
        target: root.account
        function onSignInPromptRequested() { signInPrompt.show() }
        function onToast(kind, text) {
            if (kind === PageToast.Success) toasts.showSuccess(text)
            else if (kind === PageToast.Warning) toasts.showWarning(text)
            else toasts.showError(text)
        }
    }

    Flickable {
        id: scroller
        objectName: "accountScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height + 48
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY < -64) root.account.refresh()
        ScrollBar.vertical: CommonScrollBar {}

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            y: -height - 8
            width: 32
            height: 32
            running: root.account.refreshing
            visible: root.account.refreshing || scroller.contentY < -16
        }

        Column {
            id: content
            y: 24
            width: Math.min(scroller.width - 32, 720)
            x: (scroller.width - width) / 2
            spacing: 16

            // --- Signed out --------------------------------------------------------
            Column {
                visible: !root.account.signedIn
                width: parent.width
                spacing: 20
                Item { width: 1; height: 60 }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 96
                    height: 96
                    radius: 48
                    color: Ui.accountBrandTint
                    Text { anchors.centerIn: parent; text: "\u263A"; font.pixelSize: 48; color: Ui.accountMuted }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.lang.tr("未登录")
                    textFormat: Text.PlainText
                    color: Ui.accountInk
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
                    onClicked: root.openSignIn(true)
                    Keys.onReturnPressed: root.openSignIn(true)
                    contentItem: Text {
                        text: signInButton.text
                        textFormat: Text.PlainText
                        color: Ui.accountBrand
                        font.pixelSize: 16 * Ui.textScale
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: 24
                        color: signInButton.hovered ? Ui.alpha(Ui.accountBrand, 20) : "transparent"
                        border.width: 1
                        border.color: Ui.accountBrand
                    }
                    FocusRing { control: signInButton; controlRadius: 24 }
                }
                AppCard {
                    width: parent.width
                    height: guestRows.height + 2 * padding
                    padding: 4
                    Column {
                        id: guestRows
                        width: parent.width
                        AccountRow {
                            objectName: "guestCustomerService"
                            width: guestRows.width
                            glyph: "\u260E"
                            label: L10n.lang.tr("联系客服")
                            divider: true
                            onClicked: root.account.open(AccountTabModel.CustomerService)
                        }
                        AccountRow {
                            objectName: "guestFeedback"
                            width: guestRows.width
                            glyph: "\u2709"
                            label: L10n.lang.tr("帮助与反馈")
                            divider: true
                            onClicked: root.account.open(AccountTabModel.Feedback)
                        }
                        AccountRow {
                            objectName: "guestSettings"
                            width: guestRows.width
                            glyph: "\u2699"
                            label: L10n.lang.tr("设置")
                            onClicked: root.account.open(AccountTabModel.Settings)
                        }
                    }
                }
            }

            // --- Signed in (a guest session included) -------------------------------
            Column {
                visible: root.account.signedIn
                width: parent.width
                spacing: 16

                Row {
                    width: parent.width
                    spacing: 16
                    Rectangle {
                        width: 64
                        height: 64
                        radius: 32
                        color: Ui.accountBrand
                        Text { anchors.centerIn: parent; text: "\u263A"; font.pixelSize: 32; color: Ui.accountCard }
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
                                text: root.account.displayName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Ui.accountInk
                                font.pixelSize: 22 * Ui.textScale
                                font.bold: true
                            }
                            AbstractButton {
                                id: copyName
                                objectName: "accountCopyName"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 28
                                height: 28
                                activeFocusOnTab: true
                                Accessible.name: L10n.lang.tr("复制")
                                onClicked: root.account.copyName()
                                contentItem: Text {
                                    text: "\u2750"
                                    color: Ui.accountMuted
                                    font.pixelSize: 16
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                }
                                background: Rectangle { radius: 14; color: copyName.hovered ? Ui.alpha(Ui.onSurface, 20) : "transparent" }
                                FocusRing { control: copyName; controlRadius: 14 }
                            }
                        }
                        AbstractButton {
                            id: manageLink
                            objectName: "accountManagementLink"
                            activeFocusOnTab: true
                            implicitWidth: manageText.implicitWidth + 8
                            implicitHeight: manageText.implicitHeight + 6
                            onClicked: root.account.open(AccountTabModel.AccountManagement)
                            Keys.onReturnPressed: root.account.open(AccountTabModel.AccountManagement)
                            contentItem: manageText
                            // A child of its own: ids inside an object given to contentItem stop its deferral.
                            Text {
                                id: manageText
                                text: L10n.lang.tr("账号管理") + "  \u203A"
                                textFormat: Text.PlainText
                                color: manageLink.hovered ? Ui.accountBrand : Ui.accountMuted
                                font.pixelSize: 13 * Ui.textScale
                            }
                            background: Item {}
                            FocusRing { control: manageLink; controlRadius: 6 }
                        }
                    }
                }

                MyPackagesCard {
                    width: parent.width
                    hasSummary: root.account.hasSummary
                    remainingText: root.account.remainingText
                    daysText: L10n.lang.tr("{days} 天", { days: root.account.remainingDays })
                    usageText: root.account.usageText
                    usageFraction: root.account.usageFraction
                    onTapped: root.account.open(AccountTabModel.PackageOverview)
                    onRecharge: root.account.open(AccountTabModel.Recharge)
                }

                Row {
                    width: parent.width
                    spacing: 12
                    QuickCard {
                        objectName: "inviteCard"
                        width: (parent.width - 12) / 2
                        glyph: "\u21AA"
                        title: L10n.lang.message("inviteCardLabel")
                        caption: L10n.lang.message("inviteCodeLabel") + "  "
                                 + (root.account.hasInviteCode ? root.account.inviteCode + "  \u2750" : L10n.lang.message("loading"))
                        onTapped: root.account.open(AccountTabModel.Invite)
                    }
                    QuickCard {
                        objectName: "pointsCard"
                        width: (parent.width - 12) / 2
                        glyph: "\u2605"
                        title: L10n.lang.tr("积分中心")
                        caption: L10n.lang.tr("总积分") + "  " + root.account.pointsText
                        onTapped: root.account.open(AccountTabModel.Points)
                    }
                }

                AppCard {
                    width: parent.width
                    height: websiteColumn.height + 2 * padding
                    Column {
                        id: websiteColumn
                        width: parent.width
                        spacing: 16
                        AccountRow {
                            objectName: "websiteRow"
                            width: parent.width
                            glyph: "\u25CE"
                            bare: true
                            label: L10n.lang.tr("最新官网   {url}", { url: root.account.websiteText })
                            onClicked: root.account.open(AccountTabModel.Website)
                        }
                        Column {
                            id: grid
                            objectName: "functionGrid"
                            width: parent.width
                            spacing: 16
                            readonly property var entries: root.account.functionButtons
                            readonly property real tileWidth: width / 4
                            // Rows of at most four: a full row spreads its free space
                            // between the buttons, a shorter one evenly around them.
                            Repeater {
                                model: Math.ceil(grid.entries.length / 4)
                                delegate: Row {
                                    id: gridRow
                                    required property int index
                                    readonly property var rowEntries: grid.entries.slice(index * 4, index * 4 + 4)
                                    readonly property real free: grid.width - rowEntries.length * grid.tileWidth
                                    readonly property bool full: rowEntries.length === 4
                                    x: full ? 0 : free / (rowEntries.length + 1)
                                    spacing: full ? free / 3 : free / (rowEntries.length + 1)
                                    Repeater {
                                        model: gridRow.rowEntries
                                        delegate: AbstractButton {
                                            id: tile
                                            required property int modelData
                                            readonly property var look: root.tileLook(tile.modelData)
                                            objectName: tile.look.name
                                            width: grid.tileWidth
                                            implicitHeight: tileColumn.implicitHeight
                                            activeFocusOnTab: true
                                            Accessible.name: tileLabel.text
                                            onClicked: root.account.open(tile.modelData)
                                            Keys.onReturnPressed: root.account.open(tile.modelData)
                                            contentItem: tileColumn
                                            // A child of its own: ids inside an object given to contentItem stop its deferral.
                                            Column {
                                                id: tileColumn
                                                spacing: 6
                                                Rectangle {
                                                    anchors.horizontalCenter: parent.horizontalCenter
                                                    width: 40
                                                    height: 40
                                                    radius: 12
                                                    color: Ui.accountBrandTint
                                                    Text { anchors.centerIn: parent; text: tile.look.glyph; font.pixelSize: 18; color: Ui.accountBrand }
                                                }
                                                Text {
                                                    id: tileLabel
                                                    // A little air between the labels of neighbours.
                                                    x: 4
                                                    width: tile.width - 8
                                                    horizontalAlignment: Text.AlignHCenter
                                                    text: L10n.lang.tr(tile.look.label)
                                                    textFormat: Text.PlainText
                                                    wrapMode: Text.WordWrap
                                                    maximumLineCount: 2
                                                    elide: Text.ElideRight
                                                    color: tile.hovered ? Ui.accountBrand : Ui.accountMuted
                                                    font.pixelSize: 12 * Ui.textScale
                                                }
                                            }
                                            background: Item {}
                                            FocusRing { control: tile; controlRadius: 12 }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                DangerButton {
                    objectName: "accountSignOut"
                    width: parent.width
                    outlined: true
                    glyph: "\u21E5"
                    text: L10n.lang.tr("退出登录")
                    onClicked: confirmSignOut.open()
                }
            }
        }
    }

    SignOutDialog {
        id: confirmSignOut
        onAnswered: yes => { if (yes) root.account.signOut() }
    }

    ToastHost {
        id: toasts
        anchors.fill: parent
        z: 10
    }

    // "请先登录" with its "去登录" action, 2 s at the bottom of the tab.
    SignInPrompt {
        id: signInPrompt
        onSignInRequested: root.openSignIn(false)
    }

    SignInSheet {
        id: signInSheet
        form: root.signIn
        property bool fromGuestView: false
        onLoggedIn: if (signInSheet.fromGuestView) root.account.signedInFromGuest()
    }
}

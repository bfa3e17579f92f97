import QtQuick
import QtQuick.Controls
import Marovane.App

// The gallery's components and delegates read the page's ids. Not "ComponentBehavior:
// Bound": Qt 6.4's Loader (FadeThroughBox, OpenContainer) refuses a bound component
// ("Cannot instantiate bound component outside its creation context"), so lint counts
// those reads as unqualified.
// qmllint disable unqualified
// Every shared widget in its states, for looking at the kit. Opened by the
// gallery program (never from the app's navigation); `openOnStart` names a
// dialog or sheet to open once shown: "dialog", "options", "sheet", "list",
// "add", "message", "link" (an app link's confirmation).
Rectangle {
    id: root
    objectName: "gallery"
    property string openOnStart
    property bool darkScheme: false
    property bool pureBlack: false
    property real textScale: 1
    readonly property bool zh: L10n.locale.startsWith("zh")
    readonly property string hostileName: "<img src=x><b>x</b>"
    property var optionValue: "tcp"
    property bool switchOn: true
    property string radioValue: "rule"
    property int fadeKey: 0

    function t(zhText, enText) { return root.zh ? zhText : enText }
    function openNamed(name) {
        if (name === "dialog") plainDialog.open()
        else if (name === "options") optionsRow.clicked()
        else if (name === "sheet") sheet.open()
        else if (name === "list") listRow.clicked()
        else if (name === "add") addDialog.open()
        else if (name === "message") message.open()
        else if (name === "link") linkMessage.open()
    }

    Component.onCompleted: {
        Ui.dark = root.darkScheme
        Ui.pureBlack = root.pureBlack
        Ui.textScale = root.textScale
    }
    implicitWidth: 1000
    implicitHeight: 1180
    color: Ui.surface
    Timer {
        interval: 50
        running: root.openOnStart.length > 0
        onTriggered: root.openNamed(root.openOnStart)
    }

    Flickable {
        anchors.fill: parent
        contentHeight: columns.height + 32
        ScrollBar.vertical: CommonScrollBar {}

        Row {
            id: columns
            x: 16
            y: 16
            spacing: 16

            // ---- First column: cards, chips, text, flags, loading, empty state
            Column {
                width: 310
                spacing: 12

                GalleryHeading { text: root.t("卡片", "Cards") }
                Grid {
                    columns: 2
                    spacing: 10
                    CommonCard {
                        objectName: "galleryPlainCard"
                        width: 150; height: 96
                        clickable: true
                        infoLabel: root.t("普通卡片", "Plain card")
                        GalleryText { x: 16; width: 118; elide: Text.ElideRight; text: root.t("未选中", "Not selected") }
                    }
                    CommonCard {
                        width: 150; height: 96
                        clickable: true
                        selected: true
                        infoLabel: root.t("已选中", "Selected")
                        infoIcon: "check"
                        GalleryText { x: 16; width: 118; elide: Text.ElideRight; text: root.hostileName }
                    }
                    CommonCard {
                        width: 150; height: 96
                        type: Ui.filledCard
                        clickable: true
                        infoLabel: root.t("填充卡片，标题很长很长很长", "Filled card with a long title")
                        GalleryText { x: 16; width: 118; elide: Text.ElideRight; text: root.t("填充", "Filled") }
                    }
                    CommonCard {
                        width: 150; height: 96
                        infoLabel: root.t("不可点击", "Disabled")
                        GalleryText { x: 16; width: 118; elide: Text.ElideRight; text: root.t("没有回调", "No callback") }
                    }
                }

                GalleryHeading { text: root.t("标签与提示", "Chips and tooltips") }
                Flow {
                    width: parent.width
                    spacing: 8
                    CommonChip { label: "google.com" }
                    CommonChip { label: root.t("关键词", "keyword") }
                    CommonChip { label: root.hostileName }
                }
                TooltipText {
                    width: parent.width
                    text: root.t("一段很长的节点名称：香港 01 | 高速专线 | 倍率 1.5x | 流媒体解锁",
                                 "A long node name: Hong Kong 01 | premium line | 1.5x | streaming")
                    font.pixelSize: 14 * Ui.textScale
                }

                GalleryHeading { text: root.t("国旗", "Flags") }
                Row {
                    spacing: 12
                    Repeater {
                        model: ["香港 01", "US Seattle", "日本 东京", "[DE] Frankfurt", "自动连接", "Mars base"]
                        delegate: Column {
                            id: flagCell
                            required property string modelData
                            spacing: 4
                            FlagView { anchors.horizontalCenter: parent.horizontalCenter; nodeName: flagCell.modelData; size: 28 }
                            GalleryText {
                                width: 42
                                horizontalAlignment: Text.AlignHCenter
                                elide: Text.ElideRight
                                text: flagCell.modelData
                                font.pixelSize: 10 * Ui.textScale
                            }
                        }
                    }
                }

                GalleryHeading { text: root.t("加载与切换", "Loading and fade-through") }
                Row {
                    spacing: 12
                    CommonCircleLoading { width: 32; height: 32 }
                    CommonCircleLoading { width: 40; height: 40 }
                    FadeThroughBox {
                        id: fadeBox
                        width: 104
                        height: 48
                        key: root.fadeKey
                        sourceComponent: root.fadeKey % 2 === 0 ? fadeA : fadeB
                    }
                    MinFilledButton {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.t("切换", "Switch")
                        onClicked: root.fadeKey += 1
                    }
                }

                GalleryHeading { text: root.t("空状态", "Empty state") }
                Row {
                    spacing: 10
                    NullStatus {
                        width: 150; height: 200
                        illustration: "proxy"
                        label: root.t("暂无节点", "No nodes")
                    }
                    NullStatus {
                        width: 150; height: 200
                        illustration: "data"
                        label: L10n.lang.message("noData")
                    }
                }
            }

            // ---- Second column: scaffold with settings rows
            Rectangle {
                width: 320
                height: 1120
                radius: 12
                color: "transparent"
                border.color: Ui.outlineVariant
                clip: true

                CommonScaffold {
                    id: scaffold
                    anchors.fill: parent
                    anchors.margins: 1
                    title: root.t("系统代理", "System proxy")
                    searchable: true
                    keywords: [root.t("端口", "port"), "127.0.0.1"]
                    actions: [
                        MinIconButton { iconName: "replay"; tip: L10n.lang.message("reset") }
                    ]

                    Flickable {
                        anchors.fill: parent
                        contentHeight: settings.height
                        clip: true
                        Column {
                            id: settings
                            width: parent.width
                            SettingsSection {
                                width: parent.width
                                first: true
                                title: root.t("常规", "General")
                                ListItem {
                                    width: parent.width
                                    kind: "switch"
                                    title: root.t("系统代理", "System proxy")
                                    subtitle: root.t("将流量交给本机代理", "Route traffic through the local proxy")
                                    checked: root.switchOn
                                    onChanged: value => root.switchOn = value
                                }
                                ListItem {
                                    id: optionsRow
                                    objectName: "galleryOptionsRow"
                                    width: parent.width
                                    kind: "options"
                                    title: root.t("测速方式", "Delay test")
                                    options: ["url", "tcp"]
                                    value: root.optionValue
                                    textOf: v => v === "url" ? root.t("真链接测试", "Real URL test") : root.t("TCP测速", "TCP test")
                                    onChanged: value => { if (value !== undefined) root.optionValue = value }
                                }
                                ListItem {
                                    id: listRow
                                    objectName: "galleryListRow"
                                    width: parent.width
                                    kind: "open"
                                    title: root.t("绕过域名", "Bypass domains")
                                    subtitle: root.t("点击编辑列表", "Edit the list")
                                    page: Component {
                                        ListInputPage {
                                            title: root.t("绕过域名", "Bypass domains")
                                            items: ["localhost", "*.local", "192.168.*", "10.*", root.hostileName]
                                        }
                                    }
                                }
                            }
                            SettingsSection {
                                width: parent.width
                                title: root.t("模式", "Mode")
                                Repeater {
                                    model: ["rule", "global", "direct"]
                                    delegate: ListItem {
                                        required property string modelData
                                        width: parent ? parent.width : 0
                                        kind: "radio"
                                        dense: true
                                        title: L10n.lang.modeLabel(modelData)
                                        value: modelData
                                        groupValue: root.radioValue
                                        onChanged: value => root.radioValue = value
                                    }
                                }
                            }
                            SettingsSection {
                                width: parent.width
                                title: root.t("对话框与面板", "Dialogs and sheets")
                                ListItem { width: parent.width; title: root.t("通用对话框", "Common dialog"); onClicked: plainDialog.open() }
                                ListItem { width: parent.width; title: root.t("确认对话框", "Confirmation"); onClicked: message.open() }
                                ListItem { width: parent.width; title: root.t("自适应面板", "Adaptive sheet"); onClicked: sheet.open() }
                            }
                            Item { width: 1; height: 16 }
                            Column {
                                x: 16
                                width: parent.width - 32
                                spacing: 10
                                GalleryHeading { text: root.t("列表输入行", "List editor rows") }
                                Column {
                                    width: parent.width
                                    InputListItem { width: parent.width; text: "example.com"; first: true }
                                    InputListItem { width: parent.width; text: root.t("已选中的条目", "A selected entry"); selected: true; selecting: true }
                                    InputListItem { width: parent.width; text: root.hostileName; last: true }
                                }
                                Row {
                                    spacing: 8
                                    MinIconButton { iconName: "delete" }
                                    MinIconButton { iconName: "replay" }
                                    MinFilledButton { text: L10n.lang.message("selectAll") }
                                    MinFilledButton { text: L10n.lang.message("add"); tonal: true }
                                }
                            }
                        }
                    }
                }
            }

            // ---- Third column: account building blocks
            Column {
                width: 310
                spacing: 12

                GalleryHeading { text: root.t("账户页组件", "Account blocks") }
                AppBarWidget {
                    width: parent.width
                    title: root.t("意见反馈", "Feedback")
                }
                AppCard {
                    width: parent.width
                    Column {
                        width: parent.width
                        spacing: 6
                        GalleryText { text: root.t("官方网站", "Official website"); font.bold: true }
                        GalleryText { width: parent.width; wrapMode: Text.Wrap; text: root.t("卡片内边距为 16，带有柔和阴影。", "A card with 16 inside and a soft shadow.") }
                    }
                }
                AppTextField {
                    width: parent.width
                    hint: root.t("请输入反馈内容", "Describe the problem")
                    prefixIcon: "info"
                    maximumLength: 200
                }
                AppTextField {
                    id: badField
                    width: parent.width
                    text: "   "
                    hint: root.t("联系方式", "Contact")
                    validate: text => Ui.isBlank(text) ? root.t("内容不能为空", "This cannot be empty") : ""
                    Component.onCompleted: badField.check()
                }
                AppButton {
                    width: parent.width
                    text: root.t("提交", "Submit")
                    onClicked: toasts.showSuccess(root.t("提交成功", "Sent"))
                }
                AppButton {
                    width: parent.width
                    text: root.t("提交", "Submit")
                    busy: true
                }
                Rectangle {
                    width: parent.width
                    height: 120
                    radius: 12
                    color: Ui.surfaceContainerLow
                    ToastHost {
                        id: toasts
                        anchors.fill: parent
                        duration: 60000
                        Component.onCompleted: toasts.showWarning(root.t("网络较慢，请稍候", "The network is slow"))
                    }
                }
                GalleryHeading { text: root.t("纯文本", "Plain text") }
                GalleryText {
                    objectName: "galleryHostile"
                    width: parent.width
                    wrapMode: Text.WrapAnywhere
                    text: root.t("节点名：", "Node name: ") + root.hostileName
                }
            }
        }
    }

    Component {
        id: fadeA
        GalleryText { text: root.t("连接中…", "Connecting…") }
    }
    Component {
        id: fadeB
        GalleryText { text: root.t("已连接", "Connected"); color: Ui.primary; font.bold: true }
    }

    CommonDialog {
        id: plainDialog
        title: root.t("关于节点", "About this node")
        GalleryText {
            width: parent ? parent.width : 0
            wrapMode: Text.Wrap
            text: root.t("对话框内容宽度最多 300，高度超出时可以滚动。节点：", "The content is at most 300 wide and scrolls when taller. Node: ") + root.hostileName
        }
        actions: [
            TextButton { text: L10n.lang.message("cancel"); onClicked: plainDialog.closeWith(false) },
            TextButton { text: L10n.lang.message("confirm"); onClicked: plainDialog.closeWith(true) }
        ]
    }
    MessageDialog {
        id: message
        message: L10n.lang.message("resetPageChangesTip")
    }
    MessageDialog {
        id: linkMessage
        readonly property string lead: L10n.lang.message("doYouWantToPass") + " "
        readonly property string url: "https://sub.example.com/api/v1/client/subscribe?token=" + root.hostileName
        title: root.t("添加配置", "Add Profile")
        message: lead + url + " " + root.t("创建配置", "Create Profile")
        emphasisStart: lead.length
        emphasisLength: url.length
    }
    AddDialog {
        id: addDialog
        title: L10n.lang.message("add")
        validate: text => text === "localhost" ? L10n.lang.existsTip(L10n.lang.message("value")) : ""
        value: "localhost"
        onOpened: addDialog.submit()
    }
    AdaptiveSheet {
        id: sheet
        title: root.t("出站模式", "Outbound mode")
        Column {
            width: parent ? parent.width : 0
            Repeater {
                model: ["rule", "global", "direct"]
                delegate: ListItem {
                    required property string modelData
                    width: parent ? parent.width : 0
                    kind: "radio"
                    title: L10n.lang.modeLabel(modelData)
                    value: modelData
                    groupValue: root.radioValue
                    onChanged: value => { root.radioValue = value; sheet.closeWith(value) }
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Marovane.App

// Settings: the interface language, the outbound mode (rule or global) and
// the delay-test method, each a small grey title over a card of rows.
AccountPageFrame {
    id: root
    objectName: "appPreferencesPage"
    required property AppPreferencesViewModel page

    title: L10n.lang.tr("设置")
    onBack: root.page.back()

    component SectionTitle: Text {
        x: 4
        textFormat: Text.PlainText
        color: Ui.accountMuted
        font.pixelSize: 13 * Ui.textScale
    }

    SectionTitle { text: L10n.lang.tr("语言") }
    AppCard {
        width: root.contentWidth
        height: languageRow.height + 2 * padding
        padding: 4
        AccountRow {
            id: languageRow
            objectName: "languageRow"
            width: parent.width
            glyph: "\u6587"
            label: L10n.lang.tr("多语言")
            subtitle: root.page.languageName
            onClicked: root.page.openLanguageSettings()
        }
    }

    SectionTitle { text: L10n.lang.tr("代理模式") }
    AppCard {
        width: root.contentWidth
        height: modeRows.height + 2 * padding
        padding: 4
        Column {
            id: modeRows
            width: parent.width
            AccountRow {
                objectName: "ruleModeRow"
                width: parent.width
                glyph: "\u21C4"
                label: L10n.lang.tr("代理模式")
                subtitle: L10n.lang.tr("按规则分流，国内网站直连，其他流量按规则走代理")
                mark: "radio"
                selected: !root.page.globalMode
                divider: true
                onClicked: root.page.chooseGlobalMode(false)
            }
            AccountRow {
                objectName: "globalModeRow"
                width: parent.width
                glyph: "\u25CE"
                label: L10n.lang.tr("全局模式")
                subtitle: L10n.lang.tr("所有应用流量默认都通过当前代理节点")
                mark: "radio"
                selected: root.page.globalMode
                onClicked: root.page.chooseGlobalMode(true)
            }
        }
    }

    SectionTitle { text: L10n.lang.tr("测速方式") }
    AppCard {
        width: root.contentWidth
        height: testRows.height + 2 * padding
        padding: 4
        Column {
            id: testRows
            width: parent.width
            AccountRow {
                objectName: "urlTestRow"
                width: parent.width
                glyph: "\u26A1"
                label: L10n.lang.tr("真链接测试")
                mark: "radio"
                selected: root.page.urlDelayTest
                divider: true
                onClicked: root.page.chooseUrlDelayTest(true)
            }
            AccountRow {
                objectName: "tcpTestRow"
                width: parent.width
                glyph: "\u21C5"
                label: L10n.lang.tr("TCP测速")
                mark: "radio"
                selected: !root.page.urlDelayTest
                onClicked: root.page.chooseUrlDelayTest(false)
            }
        }
    }
}

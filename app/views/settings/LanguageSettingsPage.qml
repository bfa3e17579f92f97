pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// Languages: "跟随系统" and the app's four languages (their names as they
// are written in that language). A choice applies at once; while it is
// saved the rows are disabled, a thin bar runs and the page cannot be left.
AccountPageFrame {
    id: root
    objectName: "languageSettingsPage"
    required property LanguageSettingsViewModel page

    title: L10n.lang.tr("多语言")
    onBack: root.page.back()

    Text {
        x: 4
        width: root.contentWidth - 8
        text: L10n.lang.tr("选择后立即生效，无需重启应用")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Ui.accountMuted
        font.pixelSize: 13 * Ui.textScale
    }

    AppCard {
        width: root.contentWidth
        height: rows.height + 2 * padding
        padding: 4
        Column {
            id: rows
            width: parent.width
            Repeater {
                model: root.page.languages
                delegate: AccountRow {
                    required property var modelData
                    required property int index
                    objectName: "app-language-" + (modelData.code.length > 0 ? modelData.code : "system")
                    width: rows.width
                    label: modelData.name
                    mark: "check"
                    selected: root.page.current === modelData.code
                    divider: index < 4
                    enabled: !root.page.saving
                    onClicked: root.page.select(modelData.code)
                }
            }
        }
    }

    ProgressBar {
        objectName: "languageSaving"
        width: root.contentWidth
        indeterminate: true
        visible: root.page.saving
    }
}

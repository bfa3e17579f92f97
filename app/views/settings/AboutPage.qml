pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Marovane.App

// About: the emblem, the product's name and version (taps on the version line
// are counted), the official website and Telegram group from the backend's
// configuration ("加载中..." until it has them), the supported devices and
// the current version.
AccountPageFrame {
    id: root
    objectName: "aboutPage"
    required property AboutViewModel page

    title: L10n.lang.tr("关于Marovane")
    onBack: root.page.back()

    Item { width: 1; height: 8 }

    // The application's emblem (the app ships no icon picture of its own).
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 120
        height: 120
        radius: 28
        color: Ui.accountBrandTint
        StarShape { anchors.centerIn: parent; width: 64; height: 64; color: Ui.accountBrand; innerRatio: 0.45 }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: L10n.lang.tr("Marovane加速器")
        textFormat: Text.PlainText
        color: Ui.accountBrand
        font.pixelSize: 24 * Ui.textScale
        font.bold: true
    }
    Text {
        id: versionLine
        objectName: "aboutVersionLine"
        anchors.horizontalCenter: parent.horizontalCenter
        text: L10n.lang.tr("版本 {version}", { version: root.page.version })
        textFormat: Text.PlainText
        color: Ui.accountMuted
        font.pixelSize: 13 * Ui.textScale
        TapHandler { onTapped: root.page.tapVersion() }
    }

    Item { width: 1; height: 4 }

    component InfoCard: AppCard {
        id: info
        property string glyph
        property string cardTitle
        property string subtitle
        property bool linked: false
        width: root.contentWidth
        height: row.height + 2 * padding
        padding: 4
        AccountRow {
            id: row
            width: parent.width
            glyph: info.glyph
            label: info.cardTitle
            subtitle: info.subtitle
            mark: info.linked ? "chevron" : "none"
            focusPolicy: info.linked ? Qt.StrongFocus : Qt.NoFocus
            hoverEnabled: info.linked
            onClicked: if (info.linked) info.tapped()
        }
    }

    InfoCard {
        objectName: "aboutWebsite"
        glyph: "\u25CE"
        cardTitle: L10n.lang.tr("官方网址")
        subtitle: root.page.website.length > 0 ? root.page.website : L10n.lang.tr("加载中...")
        linked: true
        onTapped: root.page.openWebsite()
    }
    InfoCard {
        objectName: "aboutTelegram"
        glyph: "\u2708"
        cardTitle: L10n.lang.tr("官方TG群组")
        subtitle: root.page.telegramTitle.length > 0 ? root.page.telegramTitle : L10n.lang.tr("加载中...")
        linked: true
        onTapped: root.page.openTelegram()
    }
    InfoCard {
        glyph: "\u2630"
        cardTitle: L10n.lang.tr("支持设备")
        subtitle: "iOS、Android、Windows、macOS、Linux"
    }
    InfoCard {
        glyph: "\u2139"
        cardTitle: L10n.lang.tr("当前版本")
        subtitle: L10n.lang.tr("版本 {version}", { version: root.page.version })
    }
}

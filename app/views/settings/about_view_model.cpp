/*
 * Follows the application configuration for the page's website and Telegram details, opens those
 * addresses on request and counts taps on the version. Both links go through openAddress, which
 * turns each failure into a notice.
 */
#include "views/settings/about_view_model.h"

#include "platform/url_opener.h"
#include "state/account_data.h"

namespace mv {

AboutViewModel::AboutViewModel(const ViewServices &services, QString version,
                               std::function<bool(const QUrl &)> open, QObject *parent)
    : AccountPageModel(services, parent), m_version(std::move(version)), m_open(std::move(open)) {
    if (!m_open) m_open = [](const QUrl &url) { return openWebLink(url); };
    follow(appConfigurationProvider, [this](const AppConfiguration::State &config) {
        // Cleared first, so values of an earlier configuration don't linger when the new one is
        // loading, absent or has empty fields.
        m_website.reset();
        m_telegramTitle.reset();
        m_telegramUrl.reset();
        if (config.value && *config.value) {
            const AppConfig &c = **config.value;
            if (!c.officialWebsite.isEmpty()) m_website = c.officialWebsite;
            if (!c.telegram.title.isEmpty()) m_telegramTitle = c.telegram.title;
            if (!c.telegram.url.isEmpty()) m_telegramUrl = c.telegram.url;
        }
        Q_EMIT configChanged();
    });
}

void AboutViewModel::openAddress(const std::optional<QString> &address) {
    if (!address || address->isEmpty()) {
        notify(QStringLiteral("链接暂未配置"));
        return;
    }
    // Surrounding spaces are trimmed first, because strict parsing rejects a malformed address
    // instead of repairing it.
    const QUrl url(address->trimmed(), QUrl::StrictMode);
    if (!url.isValid()) {
        notify(QStringLiteral("打开链接失败: {error}"), {{QStringLiteral("error"), url.errorString()}});
        return;
    }
    // Only web addresses open; any other scheme could start a local program.
    if (!m_open(url)) notify(QStringLiteral("无法打开链接"));
}

void AboutViewModel::openWebsite() {
    openAddress(m_website);
}

void AboutViewModel::openTelegram() {
    openAddress(m_telegramUrl);
}

void AboutViewModel::tapVersion() {
    // The count stops at kDeveloperTaps: tap 19 gives no notice, tap 20 raises the count to 20 and
    // gives one, and tap 21 leaves the count but gives the notice again.
    if (m_taps < kDeveloperTaps) {
        ++m_taps;
        Q_EMIT versionTapsChanged();
    }
    if (m_taps == kDeveloperTaps) notify(QStringLiteral("开发者模式已触发"));
}

} // namespace mv

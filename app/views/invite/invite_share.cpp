/*
 * Builds the invitation a user shares and copies it to the clipboard. While active, the model
 * follows the account, the invite data and the configuration; each callback stores its own input
 * and calls recompute(), which derives the code and link and signals only a real change. The text
 * is put together on each read, so it follows the current language. Without a code there is no
 * text, and copy() does nothing.
 */
#include "views/invite/invite_share.h"

#include "l10n/app_localizations.h"
#include "state/account_data.h"
#include "views/root/view_services.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace mv {

QString accountInviteCode(const GlobalUserState &state, const InviteStats *pageStats) {
    if (!state.isLoggedIn) return {};
    if (state.userInfo) {
        // Trimming comes before the empty test, so a code of blanks counts as missing and the next
        // source is tried.
        const QString own = state.userInfo->inviteCode.trimmed();
        if (!own.isEmpty()) return own;
    }
    if (pageStats) {
        const QString fromPage = pageStats->myInviteCode.trimmed();
        if (!fromPage.isEmpty()) return fromPage;
    }
    if (state.inviteStats) return state.inviteStats->myInviteCode.trimmed();
    return {};
}

QString inviteDownloadLink(const std::optional<QString> &configured) {
    QString s = configured.value_or(QString()).trimmed();
    if (s.isEmpty()) return kDefaultDownloadLink;
    for (const QChar c : s)
        if (c.isSpace()) return kDefaultDownloadLink;
    // This step must come first: an address starting with // gains only the scheme and then passes
    // the :// test. In the other order it would end up with four slashes and no host.
    if (s.startsWith(QLatin1String("//"))) s.prepend(QLatin1String("https:"));
    if (!s.contains(QLatin1String("://"))) s.prepend(QLatin1String("https://"));
    const QUrl url(s, QUrl::StrictMode);
    if (!url.isValid()) return kDefaultDownloadLink;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return kDefaultDownloadLink;
    if (url.host().isEmpty() || !url.userInfo().isEmpty()) return kDefaultDownloadLink;
    return url.toString(QUrl::FullyEncoded);
}

bool writeSystemClipboard(const QString &text) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(text);
    return clipboard->text() == text;
}

InviteShareModel::InviteShareModel(const ViewServices &services, QObject *parent)
    : CellViewModel(parent, &services.cells) {
    // Code and link do not depend on the language, but shareText does, so the signal is passed on
    // without recompute().
    connect(&services.language, &LanguageNotifier::languageChanged, this, &InviteShareModel::changed);
}

void InviteShareModel::activate() {
    // Dropping earlier subscriptions first keeps a repeated activate() from following the same
    // cells twice.
    unfollowAll();
    follow(globalUserProvider, [this](const GlobalUserState &s) {
        m_user = s;
        recompute();
    });
    follow(inviteDataProvider, [this](const InviteData::State &data) {
        // Cleared first, so that data without a value leaves no old statistics behind and the code
        // falls back to the account's own.
        m_pageStats.reset();
        if (data.value) m_pageStats = data.value->stats;
        recompute();
    });
    follow(appConfigurationProvider, [this](const AppConfiguration::State &config) {
        m_website.reset();
        if (config.value && *config.value) m_website = (*config.value)->officialWebsite;
        recompute();
    });
}

// The code and link keep their last values; only the subscriptions and the open state end.
void InviteShareModel::deactivate() {
    unfollowAll();
    setOpen(false);
}

void InviteShareModel::recompute() {
    const QString code = accountInviteCode(m_user, m_pageStats ? &*m_pageStats : nullptr);
    const QString link = inviteDownloadLink(m_website);
    if (code == m_code && link == m_link) return;
    m_code = code;
    m_link = link;
    Q_EMIT changed();
}

QString InviteShareModel::shareText() const {
    if (m_code.isEmpty()) return {};
    return AppLocalizations{}.inviteShareText(m_link, m_code);
}

void InviteShareModel::setOpen(bool open) {
    if (open == m_open) return;
    m_open = open;
    Q_EMIT openChanged();
}

void InviteShareModel::copy(bool onTop) {
    const QString text = shareText();
    if (text.isEmpty()) return;
    if (!m_writer(text)) {
        // The dialog may have closed while the write ran, or never been open; then a failure stays
        // silent.
        if (m_open) Q_EMIT toast(PageToasts::Error, AppLocalizations{}.inviteCopyFailed());
        return;
    }
    if (!m_open || !onTop) return;
    Q_EMIT toast(PageToasts::Success, AppLocalizations{}.copySuccess());
    setOpen(false);
    Q_EMIT closeRequested();
}

} // namespace mv

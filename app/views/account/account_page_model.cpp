/*
 * Shared behaviour of the account pages: it tracks each showing of a page, passes notices on and
 * forwards navigation. Opening and closing both advance one counter, which lets subclasses tell
 * after a wait whether the showing they started in still lasts.
 */
#include "views/account/account_page_model.h"

#include "l10n/app_text.h"
#include "l10n/l10n.h"
#include "state/global_state.h"
#include "views/root/view_services.h"

namespace mv {

AccountPageModel::AccountPageModel(const ViewServices &services, QObject *parent)
    : CellViewModel(parent, &services.cells), m_state(services.state) {
    connect(&services.texts, &L10n::languageChanged, this, &AccountPageModel::languageChanged);
}

void AccountPageModel::pageOpened() {
    // A first showing is number 1; closing makes it 2 and reopening 3, so work begun in the first
    // no longer matches.
    ++m_showing;
    m_shown = true;
    onOpened();
}

void AccountPageModel::pageClosed() {
    // A repeated close is ignored, so `onClosed` runs at most once per opening.
    if (!m_shown) return;
    ++m_showing;
    m_shown = false;
    onClosed();
}

void AccountPageModel::notify(const QString &text, const QVariantMap &params) {
    const SourceText source(text, params);
    m_lastNotice = appText(source);
    m_state.showNotifier(source);
    Q_EMIT noticeShown(m_lastNotice);
}

void AccountPageModel::notifyTranslated(const QString &text) {
    // Not in the vocabulary: the notice model's translation leaves it as it is.
    notify(text);
}

void AccountPageModel::openPage(PageRoutes::Route route, bool replaceTop) {
    // The pointer is null when no navigator was set or it has been destroyed.
    if (m_navigator) m_navigator->open(route, replaceTop);
}

void AccountPageModel::closePage() {
    if (m_navigator) m_navigator->close();
}

void AccountPageModel::popToTabs() {
    if (m_navigator) m_navigator->popToTabs();
}

} // namespace mv

/*
 * Queues notices, shows one at a time and ends it by timer, swipe or action. message() appends to
 * the queue; processQueue() moves the front entry into the single shown slot and starts its timer.
 * Whatever ends the shown notice goes through removeMessage(), which frees the slot and pulls in
 * the next entry.
 */
#include "state/status_notices.h"

#include "common/common_print.h"
#include "l10n/app_localizations.h"

namespace mv {

StatusNoticeModel::StatusNoticeModel(LanguageNotifier *language, QObject *parent)
    : QAbstractListModel(parent) {
    if (language)
        connect(language, &LanguageNotifier::languageChanged, this, &StatusNoticeModel::retranslate);
}

StatusNoticeModel::~StatusNoticeModel() {
    // The timer callbacks hold a bare `this`, so their handles go first.
    m_timers.clear();
    m_queue.clear();
}

int StatusNoticeModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() || !m_shown ? 0 : 1;
}

QVariant StatusNoticeModel::data(const QModelIndex &index, int role) const {
    if (!m_shown || index.row() != 0 || index.parent().isValid()) return {};
    switch (role) {
    case IdRole:
        return m_shown->id;
    case TextRole:
    case Qt::DisplayRole:
        return shownText();
    case ActionLabelRole:
        return shownActionLabel();
    default:
        return {};
    }
}

QHash<int, QByteArray> StatusNoticeModel::roleNames() const {
    return {{IdRole, "noticeId"}, {TextRole, "text"}, {ActionLabelRole, "actionLabel"}};
}

QString StatusNoticeModel::shownText() const {
    // Translated anew on each call, so after a language switch retranslate() only has to signal.
    return m_shown ? appText(m_shown->text, {std::nullopt, m_shownParams}) : QString();
}

QString StatusNoticeModel::shownActionLabel() const {
    return m_shown && m_shown->actionState ? appText(m_shown->actionState->label) : QString();
}

void StatusNoticeModel::retranslate() {
    if (!m_shown) return;
    Q_EMIT dataChanged(index(0), index(0), {TextRole, Qt::DisplayRole, ActionLabelRole});
    Q_EMIT shownChanged();
}

QString StatusNoticeModel::message(const SourceText &text, std::optional<MessageActionState> action) {
    Pending notice{CommonMessage::make(text.text, std::move(action)), text.params};
    const QString id = notice.message.id;
    m_queue.push_back(std::move(notice));
    // The developer log reads the source text, with its values filled in.
    commonPrint().log(QStringLiteral("message displayed: ") + appText(text, QStringLiteral("zh_CN")));
    // False while another notice is on screen: one that merely waits signals nothing.
    if (processQueue()) Q_EMIT shownChanged();
    return id;
}

bool StatusNoticeModel::processQueue() {
    if (m_shown || m_queue.empty()) return false;
    beginInsertRows({}, 0, 0);
    m_shown = std::move(m_queue.front().message);
    m_shownParams = std::move(m_queue.front().params);
    m_queue.pop_front();
    endInsertRows();
    const QString id = m_shown->id;
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(m_shown->duration);
    m_timers[id] = appClock().schedule(duration, [this, id] { removeMessage(id); });
    return true;
}

void StatusNoticeModel::removeMessage(const QString &id) {
    m_timers.erase(id);
    // The last check calls processQueue() before it reads this flag. The other way round, || would
    // skip the call and the next notice would stay in the queue.
    bool changed = false;
    if (m_shown && m_shown->id == id) {
        beginRemoveRows({}, 0, 0);
        m_shown.reset();
        m_shownParams.clear();
        endRemoveRows();
        changed = true;
    }
    // The next notice follows at once: one change, from this one to that.
    if (processQueue() || changed) Q_EMIT shownChanged();
}

void StatusNoticeModel::cancelMessage(const QString &id) {
    std::erase_if(m_queue, [&](const Pending &m) { return m.message.id == id; });
    // Only the shown notice has a timer, so a waiting one is gone after the line above and an
    // unknown id changes nothing.
    if (m_timers.count(id)) removeMessage(id);
}

void StatusNoticeModel::triggerAction(const QString &id) {
    if (!m_shown || m_shown->id != id || !m_shown->actionState) return;
    // Copied out because cancelMessage() clears m_shown. By the time the action runs, the next
    // waiting notice is already on screen.
    const auto action = m_shown->actionState->action;
    cancelMessage(id);
    if (action) action();
}

void StatusNoticeModel::setTopOffset(double offset) {
    // qFuzzyCompare is relative and so of little use near 0; adding 1 to both sides lets 0 and
    // 1e-15 count as equal.
    if (qFuzzyCompare(offset + 1, m_topOffset + 1)) return;
    m_topOffset = offset;
    Q_EMIT topOffsetChanged();
}

void StatusNoticeModel::setLoadingState(bool loading, bool mobileView) {
    // The chip needs both flags, so a change of one may leave it as it was: loading that starts in
    // the wide layout emits nothing.
    const bool before = loadingChipVisible();
    m_loading = loading;
    m_mobileView = mobileView;
    if (before != loadingChipVisible()) Q_EMIT loadingChipVisibleChanged();
}

} // namespace mv

#include "state/status_notices.h"

#include "common/common_print.h"

namespace mv {

StatusNoticeModel::StatusNoticeModel(QObject *parent) : QAbstractListModel(parent) {}

StatusNoticeModel::~StatusNoticeModel() {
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
        return m_shown->text;
    case ActionLabelRole:
        return m_shown->actionState ? m_shown->actionState->label : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> StatusNoticeModel::roleNames() const {
    return {{IdRole, "noticeId"}, {TextRole, "text"}, {ActionLabelRole, "actionLabel"}};
}

QString StatusNoticeModel::message(const QString &text, std::optional<MessageActionState> action) {
    CommonMessage notice = CommonMessage::make(text, std::move(action));
    const QString id = notice.id;
    m_queue.push_back(std::move(notice));
    commonPrint().log(QStringLiteral("message displayed: ") + text);
    processQueue();
    return id;
}

void StatusNoticeModel::processQueue() {
    if (m_shown || m_queue.empty()) return;
    beginInsertRows({}, 0, 0);
    m_shown = std::move(m_queue.front());
    m_queue.pop_front();
    endInsertRows();
    const QString id = m_shown->id;
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(m_shown->duration);
    m_timers[id] = appClock().schedule(duration, [this, id] { removeMessage(id); });
}

void StatusNoticeModel::removeMessage(const QString &id) {
    m_timers.erase(id);
    if (m_shown && m_shown->id == id) {
        beginRemoveRows({}, 0, 0);
        m_shown.reset();
        endRemoveRows();
    }
    processQueue();
}

void StatusNoticeModel::cancelMessage(const QString &id) {
    std::erase_if(m_queue, [&](const CommonMessage &m) { return m.id == id; });
    if (m_timers.count(id)) removeMessage(id);
}

void StatusNoticeModel::triggerAction(const QString &id) {
    if (!m_shown || m_shown->id != id || !m_shown->actionState) return;
    const auto action = m_shown->actionState->action;
    cancelMessage(id);
    if (action) action();
}

void StatusNoticeModel::setLoadingState(bool loading, bool mobileView) {
    const bool before = loadingChipVisible();
    m_loading = loading;
    m_mobileView = mobileView;
    if (before != loadingChipVisible()) Q_EMIT loadingChipVisibleChanged();
}

} // namespace mv

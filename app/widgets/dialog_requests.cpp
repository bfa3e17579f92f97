/*
 * Lets a coroutine ask for a dialog and sleep until it is answered. showCommonDialog() files a
 * completer under a new id and either emits the request or parks it for presentWaiting(); answer()
 * takes the completer out and resumes the asker. Ids rise and the maps are sorted by id, so parked
 * requests appear in the order they were made.
 */
#include "widgets/dialog_requests.h"

#include <QMetaMethod>

namespace mv {

DialogRequests::~DialogRequests() {
    auto pending = std::move(m_pending);
    for (auto &[id, completer] : pending)
        completer.completeLater(std::nullopt);
}

QCoro::Task<std::optional<bool>> DialogRequests::showCommonDialog(MessageDialog dialog) {
    const int id = m_nextId++;
    Completer<std::optional<bool>> answer;
    // Filed before the request goes out, so an answer given inside the signal's handler already
    // finds its id.
    m_pending.emplace(id, answer);
    Q_EMIT pendingChanged();
    if (isSignalConnected(QMetaMethod::fromSignal(&DialogRequests::requested)))
        present(id, dialog);
    else
        m_waiting.emplace(id, std::move(dialog));
    const std::optional<bool> result = co_await answer;
    co_return result;
}

// A run of 3 from 8 in a 10-character message would end at 11, so start and length both go out as
// 0.
void DialogRequests::present(int id, const MessageDialog &dialog) {
    // A run outside the message is drawn as plain as the rest.
    const bool emphasis = dialog.emphasisLength > 0 && dialog.emphasisStart >= 0 &&
                          dialog.emphasisStart + dialog.emphasisLength <= dialog.message.size();
    Q_EMIT requested(id, dialog.title, dialog.message, dialog.cancelable, dialog.confirmText,
                     dialog.cancelText, emphasis ? int(dialog.emphasisStart) : 0,
                     emphasis ? int(dialog.emphasisLength) : 0);
}

void DialogRequests::presentWaiting() {
    if (!isSignalConnected(QMetaMethod::fromSignal(&DialogRequests::requested))) return;
    // Taken out first, because a handler may call answer(), which erases from m_waiting during the
    // loop.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (const auto &[id, dialog] : waiting)
        if (m_pending.count(id)) present(id, dialog);
}

void DialogRequests::answer(int id, const QVariant &value) {
    const auto it = m_pending.find(id);
    if (it == m_pending.end()) return;
    auto completer = it->second;
    m_pending.erase(it);
    m_waiting.erase(id);
    Q_EMIT pendingChanged();
    // Answered from a dialog's signal handler: resume the asker later, so it
    // may not tear the dialog down under its own handler.
    if (value.typeId() == QMetaType::Bool)
        completer.completeLater(value.toBool());
    else
        completer.completeLater(std::nullopt);
}

} // namespace mv

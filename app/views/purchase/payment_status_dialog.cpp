/*
 * Puts one payment status dialog up at a time and numbers every showing, so a close request
 * carries the number of the showing it means. A PaymentPollingPresentation keeps the number it got
 * from show and hands it back on close; once another payment has taken the dialog over, that
 * number no longer matches and the close does nothing.
 */
#include "views/purchase/payment_status_dialog.h"

namespace mv {

PaymentStatusDialogModel::PaymentStatusDialogModel(QObject *parent) : QObject(parent) {}

int PaymentStatusDialogModel::show(bool usdt, std::function<void()> onCancel) {
    m_shown = ++m_nextId;
    m_usdt = usdt;
    m_onCancel = std::move(onCancel);
    Q_EMIT shownChanged();
    return m_shown;
}

void PaymentStatusDialogModel::close(int id) {
    if (id == 0 || id != m_shown) return;
    m_shown = 0;
    m_onCancel = nullptr;
    Q_EMIT shownChanged();
}

void PaymentStatusDialogModel::notify(const QString &text) {
    if (!text.isEmpty()) Q_EMIT noticeRequested(text);
}

void PaymentStatusDialogModel::checkLater() {
    if (!m_shown) return;
    // Moved out before the call, because the callback may itself close the dialog, which clears
    // m_onCancel while it would still be running.
    const auto cancel = std::move(m_onCancel);
    m_onCancel = nullptr;
    if (cancel) cancel();
    close(m_shown);
}

PaymentPollingPresentation::PaymentPollingPresentation(QPointer<PaymentStatusDialogModel> dialog, bool usdt,
                                                       std::function<void()> onCancel)
    : m_dialog(std::move(dialog)), m_usdt(usdt), m_onCancel(std::move(onCancel)) {}

void PaymentPollingPresentation::show() {
    if (!m_dialog) return;
    if (m_shown && m_dialog->current() == m_shown) return;
    m_shown = m_dialog->show(m_usdt, m_onCancel);
}

void PaymentPollingPresentation::close() {
    const int shown = m_shown;
    m_shown = 0;
    if (m_dialog && shown) m_dialog->close(shown);
}

void PaymentPollingPresentation::notify(const QString &text) {
    if (m_dialog) m_dialog->notify(text);
}

} // namespace mv

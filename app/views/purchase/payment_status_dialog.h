#pragma once
// The payment status dialog on the application's root: shown while the
// payment poller checks an order after the user came back from the checkout
// page, with a spinner, a wait text (USDT or ordinary) and "稍后查看", which
// stops the checks. The root's overlays draw it from
// `PaymentStatusDialogModel`; one `PaymentPollingPresentation` per started
// payment shows it, closes it and shows the outcome notices.
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace mv {

class PaymentStatusDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the application root")
    /// Whether the dialog is up; changes with show, close and "稍后查看".
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    /// Whether the order being checked is a USDT order (picks the wait text).
    Q_PROPERTY(bool usdt READ usdt NOTIFY shownChanged)

public:
    explicit PaymentStatusDialogModel(QObject *parent = nullptr);

    bool shown() const { return m_shown != 0; }
    bool usdt() const { return m_usdt; }

    /// Puts up the dialog for one payment; the answer identifies this
    /// showing, so that closing an older one never closes a newer one.
    int show(bool usdt, std::function<void()> onCancel);
    /// Takes down the showing `id`; nothing when another one is up or none.
    void close(int id);
    /// Which showing is up (0: none).
    int current() const { return m_shown; }
    /// Shows an orange notice over the window (a translated text).
    void notify(const QString &text);

    /// "稍后查看": stops checking the payment, then takes the dialog down.
    Q_INVOKABLE void checkLater();

Q_SIGNALS:
    void shownChanged();
    /// An orange notice to show (translated text).
    void noticeRequested(const QString &text);

private:
    int m_shown = 0;
    int m_nextId = 0;
    bool m_usdt = false;
    std::function<void()> m_onCancel;
};

/// The status dialog of one started payment. Without a dialog model (the
/// root not built, or gone) `show` and `notify` do nothing and the payment's
/// outcomes still run.
class PaymentPollingPresentation {
public:
    PaymentPollingPresentation(QPointer<PaymentStatusDialogModel> dialog, bool usdt,
                               std::function<void()> onCancel);

    /// Shows the dialog unless this payment's dialog is up already.
    void show();
    /// Takes this payment's dialog down; nothing when it is not up.
    void close();
    /// An orange notice (translated text).
    void notify(const QString &text);

private:
    QPointer<PaymentStatusDialogModel> m_dialog;
    bool m_usdt;
    std::function<void()> m_onCancel;
    int m_shown = 0;
};

} // namespace mv

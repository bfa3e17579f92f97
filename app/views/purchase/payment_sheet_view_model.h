#pragma once
// The payment-method sheet: loads the methods the backend offers for the
// chosen plan, lets the user pick one, creates the plan order (or reuses the
// one this sheet created for the same method), hands the checkout to the
// payment poller with the four outcome actions, and closes. The poller then
// shows the payment status dialog and runs one outcome.
//
// A create-order request that may have reached the backend without an answer
// is never sent again from this sheet: the user is asked to check the order first.
#include "services/payment_manager.h"
#include "views/purchase/payment_status_dialog.h"
#include "views/purchase/purchase_seams.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace mv {

/// The payment methods shown in the sheet, with the selection.
class PayMethodListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the payment sheet")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { LabelRole = Qt::UserRole + 1, ValueRole, IconRole, UsdtRole, SelectedRole };

    explicit PayMethodListModel(QObject *parent = nullptr);

    void setMethods(std::vector<PayMethodConfig> methods);
    /// Selects by pay type: every row with that value shows as selected.
    void setSelectedValue(std::optional<qint64> value);
    const std::vector<PayMethodConfig> &methods() const { return m_methods; }
    int count() const { return int(m_methods.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<PayMethodConfig> m_methods;
    std::optional<qint64> m_selected;
};

class PaymentSheetViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the plans page's view-model")
    /// Whether the sheet is up; set by openFor, cleared by dismiss or once the checkout opened.
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString planName READ planName NOTIFY openChanged)
    /// The price exactly as the plan list gave it.
    Q_PROPERTY(QString price READ price NOTIFY openChanged)
    /// The methods are being loaded.
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    /// The methods could not be loaded ("暂时无法获取支付方式，请稍后重试" with a retry).
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY stateChanged)
    /// An order is being created or its checkout opened: rows, close icon and confirm are disabled.
    Q_PROPERTY(bool processing READ processing NOTIFY stateChanged)
    Q_PROPERTY(mv::PayMethodListModel *methods READ methods CONSTANT)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY stateChanged)
    /// The selected method is USDT (the note and the checkout button).
    Q_PROPERTY(bool usdtSelected READ usdtSelected NOTIFY stateChanged)
    /// The confirm button is shown: not loading, and at least one method.
    Q_PROPERTY(bool confirmShown READ confirmShown NOTIFY stateChanged)
    Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY stateChanged)

public:
    /// `seams`: every member filled in (`PurchaseSeams::withDefaults`).
    explicit PaymentSheetViewModel(PurchaseSeams seams, QPointer<PaymentStatusDialogModel> statusDialog,
                                   QObject *parent = nullptr);
    ~PaymentSheetViewModel() override;

    struct Plan {
        qint64 planId = 0;
        QString planName;
        QString price;
    };
    /// Opens the sheet for `plan`; `onSuccess` runs once the payment is confirmed.
    void openFor(Plan plan, std::function<void()> onSuccess);

    bool isOpen() const { return m_open; }
    QString planName() const { return m_plan.planName; }
    QString price() const { return m_plan.price; }
    bool loading() const { return m_loading; }
    bool loadFailed() const { return m_loadFailed; }
    bool processing() const { return m_processing; }
    PayMethodListModel *methods() const { return m_methods; }
    bool hasSelection() const { return m_selected.has_value(); }
    bool usdtSelected() const { return m_selected && m_selected->value == kUsdtPayType; }
    bool confirmShown() const { return !m_loading && !m_loadFailed && m_methods->count() > 0; }
    bool confirmEnabled() const { return confirmShown() && hasSelection() && !m_processing; }

    Q_INVOKABLE void select(int row);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void confirm();
    /// The close icon, a tap outside or Escape: the sheet goes; work in flight ends quietly.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void openChanged();
    void stateChanged();
    /// A red snack bar on the sheet (translated text).
    void failed(const QString &text);

private:
    struct Remembered {
        PaymentCheckout checkout;
        qint64 payType = 0;
    };
    bool stillOpen(qint64 generation) const { return m_open && m_generation == generation; }
    void setOpen(bool open);
    QCoro::Task<> loadPayMethods(qint64 generation);
    QCoro::Task<> confirmPayment(qint64 generation);
    void emitState() { Q_EMIT stateChanged(); }

    PurchaseSeams m_seams;
    QPointer<PaymentStatusDialogModel> m_statusDialog;
    PayMethodListModel *m_methods;
    Plan m_plan;
    std::function<void()> m_onSuccess;
    bool m_open = false;
    qint64 m_generation = 0;
    bool m_loading = false;
    bool m_loadFailed = false;
    bool m_processing = false;
    std::optional<PayMethodConfig> m_selected;
    std::optional<Remembered> m_checkout;
    /// A create-order request of this sheet got no answer but may have been taken.
    bool m_orderOutcomeUnknown = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace mv

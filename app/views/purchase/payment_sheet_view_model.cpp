/*
 * Runs a payment sheet from loading its methods to handing an opened checkout to the payment
 * manager. openFor starts loadPayMethods, select picks a method, and confirm starts
 * confirmPayment, which reuses a remembered order or creates one. Opening, dismissing and a
 * finished hand-over each raise m_generation, and the coroutines compare it after waiting so that
 * answers for an earlier sheet can be dropped. m_alive does the same for the destruction of the
 * view model, and m_processing keeps a second confirm out.
 */
#include "views/purchase/payment_sheet_view_model.h"

#include "common/app_exception.h"
#include "common/common_print.h"
#include "l10n/app_text.h"
#include "platform/detached.h"
#include "services/api_exception.h"

namespace mv {

namespace {

// These texts go through appText when they are shown, so they follow the language in use at that
// moment.
const QString kUnpaidNotice = QStringLiteral("订单未支付成功或已关闭，请确认订单状态。");
const QString kTimedOutNotice =
    QStringLiteral("支付结果仍在确认中。如已付款，请勿重复付款；稍后刷新套餐或余额。");
const QString kUnavailable = QStringLiteral("支付暂时不可用，请稍后重试");
const QString kCannotOpen = QStringLiteral("无法打开收银台，请重试或检查默认浏览器");
const QString kOutcomeUnknown = QStringLiteral("下单结果未知，请先查看订单或套餐状态，确认未下单后再重试");

/// Whether the failure is a create-order request that may have been taken without an answer.
bool outcomeUnknown(const std::exception_ptr &error) {
    // The pointer must not be null, as rethrowing a null one is undefined; the callers pass the
    // exception they are just handling.
    try {
        std::rethrow_exception(error);
    } catch (const ApiRequestFailure &f) {
        return f.outcomeUnknown();
    } catch (...) {
        return false;
    }
}

/// The text of a failure the sheet shows as it is (a missing order number or
/// link, a refused checkout link), or nothing for any other failure.
std::optional<QString> formatMessage(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const FormatError &e) {
        return e.message();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// --- PayMethodListModel ------------------------------------------------------------

PayMethodListModel::PayMethodListModel(QObject *parent) : QAbstractListModel(parent) {}

void PayMethodListModel::setMethods(std::vector<PayMethodConfig> methods) {
    // Compared before the move, while m_methods still holds the old list.
    const bool countChanges = methods.size() != m_methods.size();
    beginResetModel();
    m_methods = std::move(methods);
    endResetModel();
    if (countChanges) Q_EMIT countChanged();
}

void PayMethodListModel::setSelectedValue(std::optional<qint64> value) {
    if (value == m_selected) return;
    m_selected = value;
    // Without rows the last index would be index(-1), so an empty list stores the value and sends
    // no dataChanged.
    if (!m_methods.empty()) Q_EMIT dataChanged(index(0), index(count() - 1), {SelectedRole});
}

int PayMethodListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant PayMethodListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const PayMethodConfig &m = m_methods[std::size_t(index.row())];
    switch (role) {
    case LabelRole:
        return m.label;
    case ValueRole:
        return m.value;
    case IconRole: {
        // Only a web image is loaded; anything else shows the method's own symbol.
        const QUrl icon(m.icon.trimmed(), QUrl::StrictMode);
        const QString scheme = icon.scheme().toLower();
        // A relative path such as "icons/a.png" has neither host nor scheme, so the role returns
        // an empty QUrl.
        const bool web = icon.isValid() && !icon.host().isEmpty() &&
                         (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
        return web ? icon : QUrl();
    }
    case UsdtRole:
        return m.value == kUsdtPayType;
    case SelectedRole:
        return m_selected && *m_selected == m.value;
    default:
        return {};
    }
}

QHash<int, QByteArray> PayMethodListModel::roleNames() const {
    return {{LabelRole, "label"},
            {ValueRole, "payType"},
            {IconRole, "iconUrl"},
            {UsdtRole, "usdt"},
            {SelectedRole, "selected"}};
}

// --- PaymentSheetViewModel ---------------------------------------------------------

PaymentSheetViewModel::PaymentSheetViewModel(PurchaseSeams seams,
                                             QPointer<PaymentStatusDialogModel> statusDialog, QObject *parent)
    : QObject(parent), m_seams(std::move(seams)), m_statusDialog(std::move(statusDialog)),
      m_methods(new PayMethodListModel(this)) {}

PaymentSheetViewModel::~PaymentSheetViewModel() {
    *m_alive = false;
}

void PaymentSheetViewModel::setOpen(bool open) {
    if (open == m_open) return;
    m_open = open;
    Q_EMIT openChanged();
}

void PaymentSheetViewModel::openFor(Plan plan, std::function<void()> onSuccess) {
    // A new sheet: whatever the previous one remembered goes with it.
    ++m_generation;
    m_plan = std::move(plan);
    m_onSuccess = std::move(onSuccess);
    m_selected.reset();
    m_checkout.reset();
    m_orderOutcomeUnknown = false;
    m_processing = false;
    m_methods->setSelectedValue(std::nullopt);
    m_methods->setMethods({});
    // Set directly rather than through setOpen, which would stay silent if a sheet were already
    // open; here a replaced sheet announces itself too.
    m_open = true;
    Q_EMIT openChanged();
    // The task runs up to its first wait within this call, so m_loading is set and the reset state
    // announced before openFor returns.
    detach(loadPayMethods(m_generation), QStringLiteral("Loading the payment methods failed"));
}

void PaymentSheetViewModel::dismiss() {
    if (!m_open) return;
    ++m_generation;
    m_processing = false;
    // An outdated load returns without touching the flags, so they have to be cleared here.
    m_loading = false;
    setOpen(false);
    emitState();
}

void PaymentSheetViewModel::retry() {
    if (!m_open || m_loading || m_processing) return;
    // The generation stays the same because it is still the same sheet; the check above keeps two
    // loads from running side by side.
    detach(loadPayMethods(m_generation), QStringLiteral("Loading the payment methods failed"));
}

void PaymentSheetViewModel::select(int row) {
    if (!m_open || m_processing || row < 0 || row >= m_methods->count()) return;
    // A copy of the method, so the choice does not depend on the list's storage.
    m_selected = m_methods->methods()[std::size_t(row)];
    m_methods->setSelectedValue(m_selected->value);
    emitState();
}

void PaymentSheetViewModel::confirm() {
    if (!m_open || !m_selected || m_processing || m_loading) return;
    // Set before the first wait: a second press finds the sheet busy.
    m_processing = true;
    emitState();
    detach(confirmPayment(m_generation), QStringLiteral("Payment failed"));
}

QCoro::Task<> PaymentSheetViewModel::loadPayMethods(qint64 generation) {
    // Held by the coroutine itself, because members cannot be reached once the view model is
    // destroyed.
    const auto alive = m_alive;
    m_loading = true;
    m_loadFailed = false;
    emitState();
    const QString price = m_plan.price;
    try {
        auto loading = m_seams.payMethods();
        std::vector<PayMethodConfig> offered = co_await std::move(loading);
        // The flag comes first: stillOpen needs a living object.
        if (!*alive || !stillOpen(generation)) co_return;
        std::vector<PayMethodConfig> shown = availablePaymentMethods(price, offered);
        m_selected.reset();
        // A single method is chosen at once, so confirm works without a tap; with two or more the
        // user has to pick. An earlier choice was dropped above because its method may no longer
        // be offered.
        if (shown.size() == 1) m_selected = shown.front();
        m_methods->setMethods(std::move(shown));
        // Follows setMethods so that the selection change is reported for the new rows, not the
        // old ones.
        m_methods->setSelectedValue(m_selected ? std::optional<qint64>(m_selected->value) : std::nullopt);
        m_loading = false;
        emitState();
    } catch (...) {
        const auto error = std::current_exception();
        commonPrint().logError(QStringLiteral("获取支付方式配置失败"), error);
        if (!*alive || !stillOpen(generation)) co_return;
        m_loading = false;
        m_loadFailed = true;
        emitState();
    }
}

QCoro::Task<> PaymentSheetViewModel::confirmPayment(qint64 generation) {
    // What is needed after a wait is copied first, since the view model may be gone by then.
    // Reading m_selected is valid because confirm has checked it and the task starts inside that
    // call.
    const auto alive = m_alive;
    const PayMethodConfig method = *m_selected;
    const Plan plan = m_plan;
    const std::function<void()> onSuccess = m_onSuccess;
    const PurchaseSeams seams = m_seams;
    const QPointer<PaymentStatusDialogModel> statusDialog = m_statusDialog;
    try {
        auto checking = seams.isLoggedIn();
        const bool signedIn = co_await std::move(checking);
        if (!signedIn) {
            if (*alive && stillOpen(generation)) seams.notify(QStringLiteral("请先登录后再支付"));
        } else if (*alive && stillOpen(generation)) {
            // Thrown before any order is created, so the handler below shows the text and nothing
            // is sent. The flag lasts until openFor resets it.
            if (m_orderOutcomeUnknown) throw FormatError(kOutcomeUnknown);
            std::optional<PaymentCheckout> checkout;
            // An order is reused only for its own pay type. If type 1 got an order but the
            // checkout did not open, confirming type 1 again takes that order; switching to type 2
            // creates a new one, which replaces it in m_checkout.
            if (m_checkout && m_checkout->payType == method.value) checkout = m_checkout->checkout;
            if (!checkout) {
                Json data;
                try {
                    auto creating = seams.createPlanOrder(method.value, plan.planId);
                    data = co_await std::move(creating);
                } catch (...) {
                    const auto error = std::current_exception();
                    // The order may exist: this sheet never sends it again.
                    if (*alive && outcomeUnknown(error)) m_orderOutcomeUnknown = true;
                    throw;
                }
                // If the sheet was closed while the order was being created, its checkout is not
                // opened.
                if (!*alive || !stillOpen(generation)) co_return;
                checkout = PaymentCheckout::fromResponse(data, method.value);
                // Remembered before the checkout is opened, so a failed opening can be tried again
                // without a second order.
                m_checkout = Remembered{*checkout, method.value};
            }
            PaymentManager *manager = seams.paymentManager();
            if (!manager) throw StateError("no payment manager");
            // Shared by the four callbacks, which may run long after this coroutine and the sheet
            // have ended; none of them captures this. The cancel hook keeps a plain pointer, so
            // the manager has to outlive the presentation.
            auto presentation = std::make_shared<PaymentPollingPresentation>(
                statusDialog, checkout->orderType == PaymentOrderType::usdtPlan,
                [manager] { manager->cancelPolling(); });
            PaymentManager::Callbacks callbacks;
            callbacks.onPollingStarted = [presentation] { presentation->show(); };
            callbacks.onSuccess = [presentation, onSuccess] {
                // The status dialog closes before the caller's handler runs.
                presentation->close();
                if (onSuccess) onSuccess();
            };
            callbacks.onFailure = [presentation] {
                presentation->close();
                presentation->notify(appText(kUnpaidNotice));
            };
            callbacks.onTimeout = [presentation] {
                presentation->close();
                presentation->notify(appText(kTimedOutNotice));
            };
            auto starting = manager->startPayment(checkout->orderNo, checkout->orderType, checkout->payUrl,
                                                  std::move(callbacks));
            // True means that the checkout was opened, not that it was paid; the payment's result
            // arrives through the callbacks.
            const bool opened = co_await std::move(starting);
            if (!opened) throw FormatError(kCannotOpen);
            if (*alive && stillOpen(generation)) {
                // The checkout is open; the poller carries on without the sheet.
                ++m_generation;
                // Cleared here because the raised generation makes the closing block of this
                // method pass over the sheet.
                m_processing = false;
                setOpen(false);
                emitState();
            }
        }
    } catch (...) {
        const auto error = std::current_exception();
        commonPrint().logError(QStringLiteral("支付失败"), error);
        if (*alive && stillOpen(generation)) {
            const std::optional<QString> own = formatMessage(error);
            // An unknown outcome outranks the failure's own text, and that outranks the general
            // one. A missing payment manager, for example, ends in kUnavailable.
            const QString text = outcomeUnknown(error) ? kOutcomeUnknown : own.value_or(kUnavailable);
            Q_EMIT failed(appText(text));
        }
    }
    // Reached when the user is not signed in or a failure was reported: the sheet stays open and
    // can be confirmed again.
    if (*alive && stillOpen(generation)) {
        m_processing = false;
        emitState();
    }
}

} // namespace mv

#pragma once
#include <QObject>

namespace mv::test {

/// The plans page, the payment-method sheet and the payment status dialog,
/// driven through their view-models with recording seams on the manual clock.
class PurchaseViewModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    /// The card figures: whole gigabytes rounded, unit price per GiB, an unreadable price as 0.
    void planFigures_data();
    void planFigures();
    /// Cards in ascending price order, an unreadable price first.
    void planOrder();
    /// Loading, failure with retry, empty and the cards, from the plans on sale.
    void planListStates();
    /// Signed out: "请先登录", no sheet, no request.
    void signedOutRefusal();
    /// The methods for a price (Alipay hidden above 500), the only method preselected.
    void methodsForPrice_data();
    void methodsForPrice();
    /// The whole purchase in order: sign-in check, order, checkout, the
    /// dialog on return, paid, dialog closed, "购买成功", the refreshes, the
    /// page's action; and once more with the page closed before the answer.
    void purchaseInOrder_data();
    void purchaseInOrder();
    /// Failed and timed-out orders: dialog closed, the orange notice, no refresh.
    void unhappyOutcomes_data();
    void unhappyOutcomes();
    /// "稍后查看" stops the checks: a late paid answer changes nothing.
    void checkLaterStopsPolling();
    /// A checkout link that is not a web link is never handed to the browser;
    /// pressing again reuses the order; another method creates a new one.
    void refusedCheckoutLink_data();
    void refusedCheckoutLink();
    /// The order's reply was lost: the user is told to check, no second order is sent.
    void lostOrderReplyNotResent();
    /// What the sheet shows for failed orders, and a sheet closed while ordering.
    void orderFailures_data();
    void orderFailures();
    void sheetClosedWhileOrdering();
    /// The status dialog: shown once, an old showing never closes a newer
    /// one, and without a dialog the outcomes still run.
    void statusDialogShowings();
};

} // namespace mv::test

#pragma once
// The plans page: the plans on sale as price-ordered cards with their
// loading, failure and empty states, and the purchase of one plan through
// the payment-method sheet. The page's caller may give an action to run
// after a confirmed purchase (`setSuccessPayAction`, before opening the
// page); it runs only while the page that took the purchase is still open,
// while the account and its plans are refreshed in any case.
#include "providers/cell_view_model.h"
#include "views/purchase/payment_sheet_view_model.h"
#include "views/purchase/payment_status_dialog.h"
#include "views/purchase/plan_offer.h"
#include "views/purchase/purchase_seams.h"
#include "views/root/view_services.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace mv {

class VipPlansViewModel : public CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the application root")
    /// What the plan section shows; follows the plans on sale while the page is open.
    Q_PROPERTY(ListState listState READ listState NOTIFY listStateChanged)
    /// The plan cards in price order.
    Q_PROPERTY(mv::PlanCardListModel *plans READ plans CONSTANT)
    /// The payment-method sheet of a chosen plan.
    Q_PROPERTY(mv::PaymentSheetViewModel *sheet READ sheet CONSTANT)
    /// Whether the page is on screen.
    Q_PROPERTY(bool pageOpen READ pageOpen NOTIFY pageOpenChanged)

public:
    enum class ListState { Loading, Failed, Empty, Ready };
    Q_ENUM(ListState)

    /// `seams` replace some of `services` (tests).
    VipPlansViewModel(const ViewServices &services, PurchaseSeams seams,
                      QPointer<PaymentStatusDialogModel> statusDialog, QObject *parent = nullptr);
    ~VipPlansViewModel() override;

    /// The action to run after a purchase made on the next opening of the
    /// page (none: nothing beyond the refreshes). Set by whoever opens the page.
    void setSuccessPayAction(std::function<void()> action) { m_successPayAction = std::move(action); }

    ListState listState() const { return m_listState; }
    PlanCardListModel *plans() const { return m_plans; }
    PaymentSheetViewModel *sheet() const { return m_sheet; }
    bool pageOpen() const { return m_pageOpen; }

    /// "重试": the plans on sale are fetched again.
    Q_INVOKABLE void retry();
    /// A tap on a plan card or its price: signed out, "请先登录"; else the
    /// payment-method sheet for that plan.
    Q_INVOKABLE void choosePlan(qint64 planId);
    /// The page came on screen / went away.
    Q_INVOKABLE void pageOpened();
    Q_INVOKABLE void pageClosed();

Q_SIGNALS:
    void listStateChanged();
    void pageOpenChanged();

private:
    void setListState(ListState state);
    static QCoro::Task<> afterPurchase(QPointer<VipPlansViewModel> self, qint64 opening,
                                       std::function<void()> pageAction, PurchaseSeams seams);

    PurchaseSeams m_seams;
    PlanCardListModel *m_plans;
    PaymentSheetViewModel *m_sheet;
    ListState m_listState = ListState::Loading;
    std::function<void()> m_successPayAction;
    bool m_pageOpen = false;
    /// Counts the openings, so an action of an earlier opening never runs on a later one.
    qint64 m_opening = 0;
};

} // namespace mv

#pragma once
// What the root view shows, handed to Main.qml as its one required property:
// the navigator, the notice queue, the dialog queue and the view-models of
// the tabs and of the pages over them. The application root owns it; the
// screens' view-models arrive once the controller they talk to exists.
#include "state/status_notices.h"
#include "views/account/account_screens.h"
#include "views/feedback/feedback_model.h"
#include "views/home/home_view_model.h"
#include "views/invite/fill_invite_code_model.h"
#include "views/invite/invite_centre_model.h"
#include "views/nodes/node_selection_view_model.h"
#include "views/points/points_centre_model.h"
#include "views/purchase/payment_status_dialog.h"
#include "views/purchase/vip_plans_view_model.h"
#include "views/root/navigator.h"
#include "widgets/dialog_requests.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace mv {

struct ViewServices;

class RootViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root owns the root view-model.")
    Q_PROPERTY(mv::Navigator *navigator READ navigator CONSTANT)
    /// The notice queue; null when nobody shows notices (previews).
    Q_PROPERTY(mv::StatusNoticeModel *notices READ notices CONSTANT)
    /// The dialog queue; null when nobody asks for dialogs (previews).
    Q_PROPERTY(mv::DialogRequests *dialogs READ dialogs CONSTANT)
    /// The tabs and pages can be built (their view-models are all set).
    Q_PROPERTY(bool screensReady READ screensReady NOTIFY screensChanged)
    Q_PROPERTY(mv::HomeViewModel *home READ home NOTIFY screensChanged)
    Q_PROPERTY(mv::NodeSelectionViewModel *nodeSelection READ nodeSelection NOTIFY screensChanged)
    /// The account tab and the account and settings pages.
    Q_PROPERTY(mv::AccountScreens *account READ account NOTIFY screensChanged)
    /// The invitation and feedback pages (they need only the account state).
    Q_PROPERTY(mv::InviteCentreModel *inviteCentre READ inviteCentre CONSTANT)
    Q_PROPERTY(mv::FillInviteCodeModel *fillInviteCode READ fillInviteCode CONSTANT)
    Q_PROPERTY(mv::FeedbackModel *feedback READ feedback CONSTANT)
    /// The points centre (it needs only the account state).
    Q_PROPERTY(mv::PointsCentreModel *pointsCentre READ pointsCentre CONSTANT)
    Q_PROPERTY(mv::VipPlansViewModel *vipPlans READ vipPlans NOTIFY screensChanged)
    /// The payment status dialog over every page.
    Q_PROPERTY(mv::PaymentStatusDialogModel *paymentStatus READ paymentStatus CONSTANT)

public:
    /// The view-models the tabs and the pages over them show.
    struct Screens {
        HomeViewModel *home = nullptr;
        NodeSelectionViewModel *nodeSelection = nullptr;
        AccountScreens *account = nullptr;
        VipPlansViewModel *vipPlans = nullptr;
        bool operator==(const Screens &) const = default;
    };

    /// The invitation pages and the points centre are built at once with
    /// `services`.
    RootViewModel(const ViewServices &services, StatusNoticeModel *notices, DialogRequests *dialogs,
                  QObject *parent = nullptr);

    Navigator *navigator() { return &m_navigator; }
    StatusNoticeModel *notices() const { return m_notices; }
    DialogRequests *dialogs() const { return m_dialogs; }
    bool screensReady() const { return m_screens.home && m_screens.nodeSelection && m_screens.account; }
    HomeViewModel *home() const { return m_screens.home; }
    NodeSelectionViewModel *nodeSelection() const { return m_screens.nodeSelection; }
    AccountScreens *account() const { return m_screens.account; }
    InviteCentreModel *inviteCentre() const { return m_inviteCentre; }
    FillInviteCodeModel *fillInviteCode() const { return m_fillInviteCode; }
    FeedbackModel *feedback() const { return m_feedback; }
    PointsCentreModel *pointsCentre() const { return m_pointsCentre; }
    VipPlansViewModel *vipPlans() const { return m_screens.vipPlans; }
    PaymentStatusDialogModel *paymentStatus() { return &m_paymentStatus; }

    /// Hands the screens their view-models (owned by the caller, who clears
    /// them again before destroying them).
    void setScreens(Screens screens);

Q_SIGNALS:
    void screensChanged();

private:
    Navigator m_navigator;
    PaymentStatusDialogModel m_paymentStatus;
    QPointer<StatusNoticeModel> m_notices;
    QPointer<DialogRequests> m_dialogs;
    Screens m_screens;
    InviteCentreModel *m_inviteCentre;
    FillInviteCodeModel *m_fillInviteCode;
    FeedbackModel *m_feedback;
    PointsCentreModel *m_pointsCentre;
};

} // namespace mv

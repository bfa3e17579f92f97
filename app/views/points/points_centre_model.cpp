/*
 * Runs the points page from opening to a finished exchange. Opening starts a plan load that fills
 * two column models; choosing a plan freezes it with the current balance for a confirmation
 * dialog, and confirming starts the exchange. Both requests are coroutines that can outlast the
 * page, so they carry a guarded pointer and the number of the opening that started them. A late
 * answer is compared with that number before it touches the page's state.
 */
#include "views/points/points_centre_model.h"

#include "common/common_print.h"
#include "l10n/app_text.h"
#include "platform/detached.h"
#include "services/api_exception.h"
#include "services/user_service.h"
#include "state/account_data.h"
#include "state/global_user.h"
#include "views/root/navigator.h"
#include "views/root/view_services.h"

#include <algorithm>

namespace mv {

namespace {

constexpr double kBytesPerGiB = 1024.0 * 1024.0 * 1024.0;

// The source is a UTF-8 literal containing {value}, the name under which the parameter is passed.
QString pointsText(const char *source, const QVariant &value) {
    AppTextOptions options;
    options.params = {{QStringLiteral("value"), value}};
    return appText(QString::fromUtf8(source), options);
}

/// The snack bar of a failed points exchange.
QString exchangeFailureText(const std::exception_ptr &error) {
    // Rethrowing lets the catch clauses sort the stored exception by type. The pointer must not be
    // null.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.friendlyMessage();
    } catch (const ApiRequestFailure &f) {
        // Sent, but no answer came: the points may be spent already.
        if (f.outcomeUnknown())
            return appText(QStringLiteral("兑换结果未知，请先查看积分和套餐，确认未兑换后再重试"));
    } catch (...) {
    }
    // Reached by a request failure whose outcome is known and by exceptions of other types.
    return appText(QStringLiteral("兑换失败，请稍后重试"));
}

} // namespace

// --- Plan columns ----------------------------------------------------------------------

void PointsPlanListModel::setPlans(std::vector<PlanProduct> plans) {
    // Compared before the move, which leaves nothing reliable to count in the argument.
    const bool sameCount = plans.size() == m_plans.size();
    beginResetModel();
    m_plans = std::move(plans);
    endResetModel();
    if (!sameCount) Q_EMIT countChanged();
}

int PointsPlanListModel::rowCount(const QModelIndex &parent) const {
    // A flat list: rows have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_plans.size());
}

QVariant PointsPlanListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_plans.size())) return {};
    const PlanProduct &plan = m_plans[std::size_t(index.row())];
    switch (role) {
    case PlanIdRole:
        return plan.planId;
    case TitleRole:
        return PointsCentreModel::planTitle(plan);
    case PointsRole:
        return pointsText("{value}积分", plan.pointsPrice);
    case MatchRole:
        return pointsText("对应套餐充值：{value}", plan.planName);
    }
    return {};
}

QHash<int, QByteArray> PointsPlanListModel::roleNames() const {
    return {{PlanIdRole, "planId"}, {TitleRole, "title"}, {PointsRole, "points"}, {MatchRole, "match"}};
}

// --- Points centre ---------------------------------------------------------------------

PointsCentreModel::PointsCentreModel(const ViewServices &services, Navigator *navigator, QObject *parent)
    : CellViewModel(parent, &services.cells), m_account(&services.account), m_navigator(navigator),
      m_left(new PointsPlanListModel(this)), m_right(new PointsPlanListModel(this)),
      m_traffic(new TrafficExchangeCardModel(services, this)) {
    // setPlans() takes its argument by value, so m_plans is copied before being assigned back. The
    // resets make the views read their texts again in the new language.
    connect(&services.language, &LanguageNotifier::languageChanged, this, [this] {
        // The cards' and the dialog's texts are made when they are read.
        setPlans(m_plans);
        Q_EMIT confirmChanged();
    });
}

PointsCentreModel::~PointsCentreModel() = default;

// Plans without a positive points price are dropped. Equal prices keep their incoming order: 300,
// 0, 100 (A), 100 (B) becomes 100 (A), 100 (B), 300.
std::vector<PlanProduct> PointsCentreModel::exchangeablePlans(std::vector<PlanProduct> plans) {
    std::erase_if(plans, [](const PlanProduct &p) { return p.pointsPrice <= 0; });
    std::stable_sort(plans.begin(), plans.end(), [](const PlanProduct &a, const PlanProduct &b) {
        return a.pointsPrice < b.pointsPrice;
    });
    return plans;
}

// A plan with traffic is titled by its size: 107374182400 bytes divided by 1024³ gives "100GB".
// Below one byte the plan's own name is used.
QString PointsCentreModel::planTitle(const PlanProduct &plan) {
    if (plan.transferEnable < 1) return plan.planName;
    return QString::number(qRound64(double(plan.transferEnable) / kBytesPerGiB)) + QStringLiteral("GB");
}

void PointsCentreModel::pageOpened() {
    // A repeated call while shown must not restart the load or drop the chosen plan.
    if (m_shown) return;
    m_shown = true;
    // Gives this opening its own number, so an answer meant for an earlier one can be told apart
    // after a quick close and reopen.
    ++m_opening;
    setExchanging(false);
    m_chosen.reset();
    setPlans({});
    setListState(Loading);
    // A missing balance counts as 0, and an account change that leaves the points alone emits
    // nothing.
    follow(globalUserProvider, [this](const GlobalUserState &account) {
        const qint64 points = account.pointsBalance ? account.pointsBalance->points : 0;
        if (points == m_balance) return;
        m_balance = points;
        Q_EMIT balanceChanged();
    });
    m_traffic->activate();
    detach(loadPlans(QPointer<PointsCentreModel>(this), m_opening),
           QStringLiteral("Loading the points plans"));
}

void PointsCentreModel::pageClosed() {
    if (!m_shown) return;
    m_shown = false;
    // Advanced on closing as well, so requests still running no longer match. They are not
    // cancelled; their answers just stop reaching the page.
    ++m_opening;
    unfollowAll();
    m_traffic->deactivate();
    m_chosen.reset();
    setExchanging(false);
}

QCoro::Task<> PointsCentreModel::loadPlans(QPointer<PointsCentreModel> self, quint64 opening) {
    // Copied before the first suspension, after which self may be null.
    UserService *account = self->m_account;
    try {
        auto loading = account->getPlanList();
        std::vector<PlanProduct> plans = co_await std::move(loading);
        // The pointer is tested first, since isShown() can be called just on a living model.
        if (!self || !self->isShown(opening)) co_return;
        self->setPlans(exchangeablePlans(std::move(plans)));
    } catch (...) {
        // No message: the section then says there is nothing to exchange.
        LogErrorOptions quiet;
        quiet.logLevel = LogLevel::debug;
        commonPrint().logError(QStringLiteral("获取可兑换套餐失败"), std::current_exception(), quiet);
        if (!self || !self->isShown(opening)) co_return;
        self->setPlans({});
    }
    // Both outcomes arrive here after their check with no suspension in between, so self is still
    // valid.
    self->setListState(self->m_plans.empty() ? Empty : Ready);
}

void PointsCentreModel::setPlans(std::vector<PlanProduct> plans) {
    m_plans = std::move(plans);
    std::vector<PlanProduct> left, right;
    // Plans alternate between the columns, so the price order reads across and then down: five
    // plans give 1, 3, 5 on the left and 2, 4 on the right.
    for (std::size_t i = 0; i < m_plans.size(); ++i)
        (i % 2 == 0 ? left : right).push_back(m_plans[i]);
    m_left->setPlans(std::move(left));
    m_right->setPlans(std::move(right));
}

void PointsCentreModel::setListState(ListState state) {
    if (state == m_listState) return;
    m_listState = state;
    Q_EMIT listStateChanged();
}

void PointsCentreModel::setExchanging(bool v) {
    if (v == m_exchanging) return;
    m_exchanging = v;
    Q_EMIT exchangingChanged();
}

void PointsCentreModel::share() {
    // The navigator is optional, and without one the call does nothing.
    if (m_shown && m_navigator) m_navigator->open(PageRoutes::InviteCentre);
}

void PointsCentreModel::choosePlan(qint64 planId) {
    if (!m_shown || m_exchanging) return;
    const auto it = std::find_if(m_plans.begin(), m_plans.end(),
                                 [planId](const PlanProduct &p) { return p.planId == planId; });
    // The list may have been replaced since the card was drawn, so an unknown id is ignored.
    if (it == m_plans.end()) return;
    // The balance as it is now, when the dialog opens.
    const GlobalUserState account = cells().read(globalUserProvider);
    const qint64 balance = account.pointsBalance ? account.pointsBalance->points : 0;
    // m_chosen permits one exchange and is cleared when used or when the page closes, while
    // m_confirmPlan stays so the dialog's lines remain readable.
    m_chosen = *it;
    m_confirmPlan = *it;
    m_confirmBalance = balance;
    // A balance of 80 against a price of 100 sets the shortfall, which makes confirmExchange()
    // refuse.
    m_confirmShortfall = balance < it->pointsPrice;
    // Emitted before the request to open, so the dialog's texts are current when it appears.
    Q_EMIT confirmChanged();
    Q_EMIT confirmRequested();
}

QString PointsCentreModel::confirmPlanLine() const {
    return pointsText("套餐: {value}", planTitle(m_confirmPlan));
}

QString PointsCentreModel::confirmCostLine() const {
    return pointsText("需要: {value} 积分", m_confirmPlan.pointsPrice);
}

QString PointsCentreModel::confirmBalanceLine() const {
    return pointsText("当前积分: {value}", m_confirmBalance);
}

void PointsCentreModel::confirmExchange() {
    if (!m_shown || m_exchanging || !m_chosen || m_confirmShortfall) return;
    // Copied before the reset destroys it. With m_chosen empty and m_exchanging set, a second
    // press cannot spend the points twice.
    const PlanProduct plan = *m_chosen;
    m_chosen.reset();
    setExchanging(true);
    detach(runExchange(QPointer<PointsCentreModel>(this), m_opening, plan),
           QStringLiteral("Exchanging points"));
}

QCoro::Task<> PointsCentreModel::runExchange(QPointer<PointsCentreModel> self, quint64 opening,
                                             PlanProduct plan) {
    // The shared pointers are taken while the model surely exists and keep both notifiers alive if
    // it is destroyed during the request.
    std::shared_ptr<GlobalUser> user = self->cells().notifier(globalUserProvider);
    std::shared_ptr<MyPlansList> myPlans = self->cells().notifier(myPlansListProvider);
    UserService *account = self->m_account;
    try {
        auto exchanging = account->exchangePoints(plan.pointsPrice, plan.planId);
        co_await std::move(exchanging);
        // The plan gained reaches the subscription profile only after a new synchronisation.
        user->refreshSubscriptionInBackground(true);
        // The subscription refresh above comes before this check, so a completed exchange is
        // followed up even when the page has closed.
        if (!self || !self->isShown(opening)) co_return;
        self->setExchanging(false);
        // The pointer is a parameter and not a capture: a parameter lives in the coroutine frame,
        // while captures would die with the temporary lambda. Detaching also keeps a failed
        // refresh out of the catch below, which would report the exchange itself as failed.
        detach(
            [](std::shared_ptr<GlobalUser> u) -> QCoro::Task<> {
                auto refreshing = u->refreshPointsBalance();
                co_await std::move(refreshing);
            }(user),
            QStringLiteral("Refreshing the points balance"));
        detach(
            [](std::shared_ptr<MyPlansList> plans) -> QCoro::Task<> {
                auto refreshing = plans->refresh();
                co_await std::move(refreshing);
            }(myPlans),
            QStringLiteral("Refreshing the plans"));
        Q_EMIT self->toast(Success, appText(QStringLiteral("兑换成功！")));
    } catch (...) {
        const auto error = std::current_exception();
        commonPrint().logError(QStringLiteral("积分兑换失败"), error);
        // The failure is logged before this check, so it leaves a trace even without a page. An
        // answer from an older opening also must not clear the busy state of a newer one.
        if (!self || !self->isShown(opening)) co_return;
        self->setExchanging(false);
        // The busy state is already lifted, so a cancelled request ends without a message and
        // leaves the page usable.
        if (!isQuietCancellation(error)) Q_EMIT self->toast(Failure, exchangeFailureText(error));
    }
}

} // namespace mv

#pragma once
// The points centre: the points balance, the way to earn more (the invite
// centre), the traffic exchange card, and the plans that can be had for
// points with the exchange of one of them. The plans are loaded once per
// opening of the page; the balance follows the account state.
#include "models/account/plan.h"
#include "providers/cell_view_model.h"
#include "views/points/traffic_exchange_card_model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace mv {

class Navigator;
class UserService;
struct ViewServices;

/// One column of the plan grid. Each row: the plan's id, its title, "{n}积分"
/// and "对应套餐充值：{name}".
class PointsPlanListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the points centre")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { PlanIdRole = Qt::UserRole + 1, TitleRole, PointsRole, MatchRole };

    explicit PointsPlanListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setPlans(std::vector<PlanProduct> plans);
    const std::vector<PlanProduct> &plans() const { return m_plans; }
    int count() const { return int(m_plans.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<PlanProduct> m_plans;
};

class PointsCentreModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application root")
    /// The available points (0 when the account holds no balance).
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY balanceChanged)
    Q_PROPERTY(ListState listState READ listState NOTIFY listStateChanged)
    /// The plan grid: positions 0, 2, 4 … on the left, 1, 3, 5 … on the right.
    Q_PROPERTY(mv::PointsPlanListModel *leftPlans READ leftPlans CONSTANT)
    Q_PROPERTY(mv::PointsPlanListModel *rightPlans READ rightPlans CONSTANT)
    /// An exchange runs (the progress dialog is shown).
    Q_PROPERTY(bool exchanging READ exchanging NOTIFY exchangingChanged)
    /// The confirmation dialog's lines for the plan chosen last.
    Q_PROPERTY(QString confirmPlanLine READ confirmPlanLine NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmCostLine READ confirmCostLine NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmBalanceLine READ confirmBalanceLine NOTIFY confirmChanged)
    /// The balance is below the cost: the balance line in red, the shortfall
    /// line shown and "确认兑换" disabled.
    Q_PROPERTY(bool confirmShortfall READ confirmShortfall NOTIFY confirmChanged)
    Q_PROPERTY(mv::TrafficExchangeCardModel *traffic READ traffic CONSTANT)

public:
    enum ListState { Loading, Empty, Ready };
    Q_ENUM(ListState)
    /// The colour of a snack bar the page shows.
    enum Toast { Success, Failure };
    Q_ENUM(Toast)

    /// Keeps the cells and the account API of `services` and follows its
    /// language switches; a share opens the invite centre through `navigator`.
    explicit PointsCentreModel(const ViewServices &services, Navigator *navigator = nullptr,
                               QObject *parent = nullptr);
    ~PointsCentreModel() override;

    qint64 balance() const { return m_balance; }
    QString balanceText() const { return QString::number(m_balance); }
    ListState listState() const { return m_listState; }
    PointsPlanListModel *leftPlans() const { return m_left; }
    PointsPlanListModel *rightPlans() const { return m_right; }
    bool exchanging() const { return m_exchanging; }
    QString confirmPlanLine() const;
    QString confirmCostLine() const;
    QString confirmBalanceLine() const;
    bool confirmShortfall() const { return m_confirmShortfall; }
    TrafficExchangeCardModel *traffic() const { return m_traffic; }

    /// The plans that can be had for points, fewest points first (ties keep
    /// the backend's order).
    static std::vector<PlanProduct> exchangeablePlans(std::vector<PlanProduct> plans);
    /// A card's title: the traffic in whole GB ("100GB"), or the plan's name
    /// for a plan without a traffic figure.
    static QString planTitle(const PlanProduct &plan);

    /// The page came on screen: loads the plans afresh.
    Q_INVOKABLE void pageOpened();
    /// The page went away: late answers change nothing on it.
    Q_INVOKABLE void pageClosed();
    /// "去分享": the invite centre, without its share dialog.
    Q_INVOKABLE void share();
    /// A plan card: the confirmation dialog (`confirmRequested`).
    Q_INVOKABLE void choosePlan(qint64 planId);
    /// "确认兑换": exchanges the plan chosen last (not when points are short).
    Q_INVOKABLE void confirmExchange();

Q_SIGNALS:
    void balanceChanged();
    void listStateChanged();
    void exchangingChanged();
    void confirmRequested();
    void confirmChanged();
    /// A snack bar: `kind` is a Toast.
    void toast(int kind, const QString &text);

private:
    void setPlans(std::vector<PlanProduct> plans);
    void setListState(ListState state);
    void setExchanging(bool v);
    bool isShown(quint64 opening) const { return m_shown && m_opening == opening; }
    static QCoro::Task<> loadPlans(QPointer<PointsCentreModel> self, quint64 opening);
    static QCoro::Task<> runExchange(QPointer<PointsCentreModel> self, quint64 opening, PlanProduct plan);

    UserService *m_account;
    QPointer<Navigator> m_navigator;
    qint64 m_balance = 0;
    ListState m_listState = Loading;
    PointsPlanListModel *m_left;
    PointsPlanListModel *m_right;
    std::vector<PlanProduct> m_plans;
    bool m_exchanging = false;
    std::optional<PlanProduct> m_chosen;
    /// The plan and balance the confirmation shows.
    PlanProduct m_confirmPlan;
    qint64 m_confirmBalance = 0;
    bool m_confirmShortfall = false;
    TrafficExchangeCardModel *m_traffic;
    bool m_shown = false;
    quint64 m_opening = 0;
};

} // namespace mv

#pragma once
// The my-plans page's view-model: the plans list's state (loading, error,
// data), the number of plans, and the overview figures of the traffic
// summary; refreshing reloads the account records, then the plans.
#include "models/account/plan.h"
#include "models/account/user_info.h"
#include "providers/cell_view_model.h"
#include "views/account/traffic_summary.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace mv {

struct ViewServices;

class MyPlansModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The account screens create the page's view-model.")
    /// "loading", "error", "empty" or "overview".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(int planCount READ planCount NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(int remainingDays READ remainingDays NOTIFY changed)
    Q_PROPERTY(QString usageText READ usageText NOTIFY changed)
    Q_PROPERTY(double usageFraction READ usageFraction NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    /// Follows the services' cells.
    explicit MyPlansModel(const ViewServices &services, QObject *parent = nullptr);

    QString view() const;
    int planCount() const { return int(m_plans.size()); }
    QString remainingText() const;
    int remainingDays() const { return int(summary().remainingDays); }
    QString usageText() const;
    double usageFraction() const { return summary().usagePercent() / 100.0; }
    bool refreshing() const { return m_refreshing; }

    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void changed();
    void refreshingChanged();

private:
    TrafficSummary summary() const;
    static QCoro::Task<> runRefresh(QPointer<MyPlansModel> self);

    bool m_loading = true;
    bool m_failed = false;
    std::vector<UserPlan> m_plans;
    std::optional<UserSubscribeInfo> m_subscription;
    bool m_refreshing = false;
};

} // namespace mv

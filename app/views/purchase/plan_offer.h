#pragma once
// How the plans on sale are shown: ordered by price, each as a card with its
// traffic in whole gigabytes (or unlimited), the unit price per gigabyte and
// the price exactly as the backend wrote it.
#include "models/account/plan.h"
#include "views/models/row_list_model.h"

#include <QString>

#include <vector>

namespace mv {

/// A plan's price read as a number; 0 when the text is not a finite number.
double planPriceValue(const QString &price);

/// The plans in ascending order of price (unreadable prices count as 0).
std::vector<PlanProduct> sortPlansByPrice(std::vector<PlanProduct> plans);

/// The large figure of a limited plan: its traffic in whole gigabytes (GiB), rounded.
QString planTrafficFigure(qint64 transferEnable);

/// The badge of a limited plan: "￥" + price per gigabyte with two decimals + "/GB".
QString planUnitPrice(const QString &price, qint64 transferEnable);

/// The plan cards, in price order. Each row: the plan's id, name, figure
/// (empty for unlimited traffic), whether the traffic is unlimited, the days,
/// the unit price (empty for unlimited traffic) and the price text.
class PlanCardListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the plans page's view-model")

public:
    enum Role {
        PlanIdRole = Qt::UserRole + 1,
        NameRole,
        FigureRole,
        UnlimitedRole,
        DaysRole,
        UnitPriceRole,
        PriceRole
    };

    explicit PlanCardListModel(QObject *parent = nullptr);

    /// Shows `plans` in price order.
    void setPlans(std::vector<PlanProduct> plans);
    /// The plan shown with `planId`, if any.
    const PlanProduct *plan(qint64 planId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    static QList<int> changedRoles(const PlanProduct &shown, const PlanProduct &next);
    std::vector<PlanProduct> m_rows;
};

} // namespace mv

/*
 * Orders plans by numeric price and turns each into card texts. Prices stay text throughout;
 * planPriceValue parses them just for sorting and for the unit price, so the card can show the
 * original wording. A transferEnable of 0 means unlimited traffic, and data() then leaves the
 * figure and unit price empty instead of calling the two formatters.
 */
#include "views/purchase/plan_offer.h"

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

} // namespace

double planPriceValue(const QString &price) {
    bool ok = false;
    const double value = price.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

std::vector<PlanProduct> sortPlansByPrice(std::vector<PlanProduct> plans) {
    // Compares numbers, since as text "500.01" would come before "9.9". The stable sort keeps
    // equal prices in the order they arrived.
    std::stable_sort(plans.begin(), plans.end(), [](const PlanProduct &a, const PlanProduct &b) {
        return planPriceValue(a.price) < planPriceValue(b.price);
    });
    return plans;
}

QString planTrafficFigure(qint64 transferEnable) {
    // Half a gigabyte rounds up, as a price list is read.
    return QString::number(std::llround(double(transferEnable) / kGiB));
}

QString planUnitPrice(const QString &price, qint64 transferEnable) {
    const double gigabytes = double(transferEnable) / kGiB;
    // For example, "30" for 100 GiB gives 0.3 and the badge "￥0.30/GB". Zero traffic is kept out
    // of the division.
    double perGb = gigabytes > 0 ? planPriceValue(price) / gigabytes : 0.0;
    if (!std::isfinite(perGb)) perGb = 0.0;
    return QStringLiteral("￥") + QString::number(perGb, 'f', 2) + QStringLiteral("/GB");
}

PlanCardListModel::PlanCardListModel(QObject *parent) : RowListModel(parent) {}

void PlanCardListModel::setPlans(std::vector<PlanProduct> plans) {
    applyRows(
        m_rows, sortPlansByPrice(std::move(plans)),
        [](const PlanProduct &p) { return QString::number(p.planId); }, &changedRoles);
}

// The pointer leads into m_rows, so use it before the next setPlans.
const PlanProduct *PlanCardListModel::plan(qint64 planId) const {
    for (const PlanProduct &p : m_rows)
        if (p.planId == planId) return &p;
    return nullptr;
}

// Compares two versions of the plan with the same id. Roles computed from a field must be listed
// with it: traffic also decides the unlimited flag, and both traffic and price feed the unit
// price. A new derived role needs adding here too, or its card text goes stale.
QList<int> PlanCardListModel::changedRoles(const PlanProduct &shown, const PlanProduct &next) {
    QList<int> roles;
    if (shown.planName != next.planName) roles << NameRole;
    if (shown.transferEnable != next.transferEnable) roles << FigureRole << UnlimitedRole << UnitPriceRole;
    if (shown.durationDays != next.durationDays) roles << DaysRole;
    if (shown.price != next.price) roles << PriceRole << UnitPriceRole;
    return roles;
}

int PlanCardListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PlanCardListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const PlanProduct &p = m_rows[std::size_t(index.row())];
    const bool unlimited = p.transferEnable == 0;
    switch (role) {
    case PlanIdRole:
        return p.planId;
    case NameRole:
        return p.planName;
    case FigureRole:
        return unlimited ? QString() : planTrafficFigure(p.transferEnable);
    case UnlimitedRole:
        return unlimited;
    case DaysRole:
        return p.durationDays;
    case UnitPriceRole:
        return unlimited ? QString() : planUnitPrice(p.price, p.transferEnable);
    case PriceRole:
        return p.price;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlanCardListModel::roleNames() const {
    return {{PlanIdRole, "planId"},       {NameRole, "name"}, {FigureRole, "figure"},
            {UnlimitedRole, "unlimited"}, {DaysRole, "days"}, {UnitPriceRole, "unitPrice"},
            {PriceRole, "price"}};
}

} // namespace mv

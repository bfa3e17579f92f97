/*
 * Loads the reward records while the sheet is open and shows those within the chosen period. The
 * full set stays in m_all, so changing the period filters again without another load. Both new
 * data and a new period go through apply(), which fills the list model and picks the view.
 */
#include "views/invite/reward_records_model.h"

#include "common/clock.h"
#include "state/account_data.h"
#include "views/root/view_services.h"

namespace mv {

RewardRecordsModel::RewardRecordsModel(const ViewServices &services, QObject *parent)
    : CellViewModel(parent, &services.cells), m_records(new RewardRecordListModel(this)) {}

// The order must match the Period enum, because periodLabel() uses the enum value as the index.
QStringList RewardRecordsModel::periodLabels() {
    return {QStringLiteral("最近三月"), QStringLiteral("最近半年"), QStringLiteral("最近一年")};
}

void RewardRecordsModel::setPeriod(Period period) {
    if (period == m_period) return;
    m_period = period;
    Q_EMIT periodChanged();
    apply();
}

void RewardRecordsModel::sheetOpened() {
    unfollowAll();
    // Reset before setPeriod, since a changed period runs apply(), which would otherwise show
    // Empty for the cleared records.
    m_loaded = false;
    m_all.clear();
    setPeriod(LastThreeMonths);
    follow(rewardRecordsProvider, [this](const RewardRecords::State &state) {
        // Failures read as "no records"; a reload keeps what was shown.
        if (state.hasError()) {
            m_loaded = true;
            m_all.clear();
        } else if (state.value) {
            m_loaded = true;
            m_all = *state.value;
        }
        apply();
    });
}

void RewardRecordsModel::sheetClosed() {
    unfollowAll();
}

bool RewardRecordsModel::inPeriod(const QString &createdAt, Period period, const QDateTime &now) {
    QDateTime at = QDateTime::fromString(createdAt.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!at.isValid()) at = QDateTime::fromString(createdAt.trimmed(), Qt::ISODate);
    if (!at.isValid()) return true;
    // addMonths works on the local calendar and falls back to a month's last day: three months
    // before 31 May is the end of February. A record exactly on the limit is kept.
    const int months = period == LastThreeMonths ? 3 : period == LastHalfYear ? 6 : 12;
    return at >= now.toLocalTime().addMonths(-months);
}

void RewardRecordsModel::apply() {
    if (!m_loaded) {
        setView(Loading);
        return;
    }
    // Read once, so that all records are measured against the same moment.
    const QDateTime now = appClock().now();
    std::vector<RewardRecordItem> shown;
    for (const RewardRecordItem &r : m_all)
        if (inPeriod(r.createdAt, m_period, now)) shown.push_back(r);
    m_records->setRecords(std::move(shown));
    setView(m_records->rowCount() == 0 ? Empty : List);
}

void RewardRecordsModel::setView(View view) {
    if (view == m_view) return;
    m_view = view;
    Q_EMIT viewChanged();
}

} // namespace mv

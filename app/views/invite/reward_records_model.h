#pragma once
// The reward records sheet: the rewards the account received, loaded afresh
// each time the sheet opens, narrowed to the chosen period (the last three
// months when it opens). A failed load shows the same "no records" state as
// an empty list.
#include "providers/cell_view_model.h"
#include "views/invite/invite_lists.h"

#include <QDateTime>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace mv {

struct ViewServices;

class RewardRecordsModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the invite centre")
    Q_PROPERTY(View view READ view NOTIFY viewChanged)
    Q_PROPERTY(Period period READ period WRITE setPeriod NOTIFY periodChanged)
    /// The selected period's source text ("最近三月" …), for `L10n.lang.tr`.
    Q_PROPERTY(QString periodLabel READ periodLabel NOTIFY periodChanged)
    /// The period choices' source texts, in the picker's order.
    Q_PROPERTY(QStringList periodLabels READ periodLabels CONSTANT)
    Q_PROPERTY(mv::RewardRecordListModel *records READ records CONSTANT)

public:
    enum View { Loading, Empty, List };
    Q_ENUM(View)
    enum Period { LastThreeMonths, LastHalfYear, LastYear };
    Q_ENUM(Period)

    /// Follows the cells of `services`.
    explicit RewardRecordsModel(const ViewServices &services, QObject *parent = nullptr);

    View view() const { return m_view; }
    Period period() const { return m_period; }
    void setPeriod(Period period);
    QString periodLabel() const { return periodLabels().value(int(m_period)); }
    static QStringList periodLabels();
    RewardRecordListModel *records() const { return m_records; }

    /// The sheet opened: the period starts at the last three months and the
    /// records load afresh.
    Q_INVOKABLE void sheetOpened();
    /// The sheet closed: the records are let go.
    Q_INVOKABLE void sheetClosed();

    /// Whether a record made at `createdAt` (the backend's local
    /// "yyyy-MM-dd HH:mm:ss") lies in `period` before `now`. A time that
    /// does not read is kept rather than hidden.
    static bool inPeriod(const QString &createdAt, Period period, const QDateTime &now);

Q_SIGNALS:
    void viewChanged();
    void periodChanged();

private:
    void apply();
    void setView(View view);

    View m_view = Loading;
    Period m_period = LastThreeMonths;
    bool m_loaded = false;
    std::vector<RewardRecordItem> m_all;
    RewardRecordListModel *m_records;
};

} // namespace mv

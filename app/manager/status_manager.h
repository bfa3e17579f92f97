#pragma once
// Keeps the notice model told what the notice card and the loading chip
// depend on: whether the application is busy, whether the window has the
// narrow layout, and how far down the header reaches.
#include "providers/cell_container.h"

#include <QObject>
#include <QPointer>

#include <vector>

namespace mv {

class StatusNoticeModel;

class StatusManager : public QObject {
    Q_OBJECT

public:
    StatusManager(StatusNoticeModel &notices, CellContainer &cells);
    ~StatusManager() override;

private:
    void sync();

    QPointer<StatusNoticeModel> m_notices;
    CellContainer &m_cells;
    std::vector<Subscription> m_subscriptions;
};

} // namespace mv

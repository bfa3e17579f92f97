#pragma once
// The memory the program holds (and the core's, while it is connected),
// read every 2 s while `active`:
//
//   MemoryUsage { id: memory; active: card.visible }
//   MemoryInfoCard { amount: memory.amount; unit: memory.unit; onClicked: memory.collectGarbage() }
#include "common/clock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <memory>

namespace mv {

class MemoryUsage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(double bytes READ bytes NOTIFY bytesChanged)
    Q_PROPERTY(QString amount READ amount NOTIFY bytesChanged)
    Q_PROPERTY(QString unit READ unit NOTIFY bytesChanged)

public:
    static constexpr std::chrono::seconds kInterval{2};
    explicit MemoryUsage(QObject *parent = nullptr);
    ~MemoryUsage() override;

    bool active() const { return m_active; }
    void setActive(bool active);
    double bytes() const { return m_bytes; }
    QString amount() const;
    QString unit() const;

    /// Asks the core to free what it can.
    Q_INVOKABLE void collectGarbage();
    /// Resident bytes of this process; 0 when unknown.
    static qint64 ownResidentBytes();

Q_SIGNALS:
    void activeChanged();
    void bytesChanged();

private:
    QCoro::Task<> refresh();

    bool m_active = false;
    double m_bytes = 0;
    TimerHandle m_timer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace mv

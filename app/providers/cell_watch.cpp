/*
 * Binds a cell named in QML to the container and republishes its snapshots as properties. The
 * setters and componentComplete() lead to resubscribe(), which finds the binder for the name and
 * subscribes. Snapshots and binding failures alike go through apply(), the one place that changes
 * value, loading and error.
 */
#include "providers/cell_watch.h"

#include <QDebug>
#include <QJSValue>

namespace mv {

CellWatch::CellWatch(QObject *parent) : QObject(parent) {}

CellWatch::~CellWatch() = default;

void CellWatch::setCell(const QString &cell) {
    if (cell == m_cell) return;
    m_cell = cell;
    Q_EMIT cellChanged();
    resubscribe();
}

void CellWatch::setArg(const QVariant &value) {
    // Objects and lists written in QML arrive as script values.
    const QVariant arg = value.canConvert<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    if (arg == m_arg) return;
    m_arg = arg;
    Q_EMIT argChanged();
    resubscribe();
}

void CellWatch::componentComplete() {
    m_complete = true;
    resubscribe();
}

void CellWatch::resubscribe() {
    // Before completion the setters only store, so a watch given both cell and arg in QML binds
    // once, with both in place.
    if (!m_complete) return;
    m_subscription.close();
    // The old subscription is already closed here, so clearing the name stops updates while the
    // last snapshot stays readable.
    if (m_cell.isEmpty()) return;
    CellContainer *container = CellContainer::instance();
    const CellRegistry::Binder *binder = CellRegistry::find(m_cell);
    if (!container || !binder) {
        const QString why =
            container ? QStringLiteral("unknown state cell ") + m_cell : QStringLiteral("no state container");
        qWarning().noquote() << "CellWatch:" << why;
        apply({QVariant(), false, why});
        return;
    }
    try {
        // The first value arrives at once, inside this call.
        m_subscription = (*binder)(*container, m_arg, [this](CellSnapshot s) { apply(s); });
    } catch (const std::exception &e) {
        apply({QVariant(), false, QString::fromUtf8(e.what())});
    }
}

void CellWatch::apply(const CellSnapshot &snapshot) {
    // Compared before m_snapshot is overwritten; the signals wait until all three fields are
    // stored, so a handler never reads a half-updated state.
    const bool valueDiffers = snapshot.value != m_snapshot.value;
    const bool loadingDiffers = snapshot.loading != m_snapshot.loading;
    const bool errorDiffers = snapshot.error != m_snapshot.error;
    // A failure keeps the last value on screen.
    if (snapshot.error.isEmpty() || snapshot.value.isValid()) m_snapshot.value = snapshot.value;
    m_snapshot.loading = snapshot.loading;
    m_snapshot.error = snapshot.error;
    // If 5 is shown and an error arrives without a value, 5 stays, the second test fails and
    // valueChanged is not sent.
    if (valueDiffers && m_snapshot.value == snapshot.value) Q_EMIT valueChanged();
    if (loadingDiffers) Q_EMIT loadingChanged();
    if (errorDiffers) Q_EMIT errorChanged();
}

} // namespace mv

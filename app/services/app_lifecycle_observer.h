#pragma once
// Hears the application's lifecycle: when it returns to the foreground, a
// payment whose checkout page the user left for is checked again.
#include "common/service_slot.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace mv {

class PaymentManager;

enum class AppLifecycleState { detached, resumed, inactive, hidden, paused };
QString appLifecycleStateText(AppLifecycleState state);

class AppLifecycleObserver : public QObject {
    Q_OBJECT
public:
    /// `payments`: checked again when the application comes back.
    explicit AppLifecycleObserver(PaymentManager &payments) : m_payments(payments) {}

    /// Starts listening to the windowing system's application state; only
    /// the first call does.
    void initialize();
    bool isInitialized() const { return m_initialized; }

    /// One lifecycle change (the toolkit's, or a test's).
    void didChangeAppLifecycleState(AppLifecycleState state);

private:
    QCoro::Task<> onAppResumed();
    void onAppPaused();

    PaymentManager &m_payments;
    bool m_initialized = false;
};
/// The application context's observer.
AppLifecycleObserver &appLifecycleObserver();
MV_SERVICE_SLOT(AppLifecycleObserver);

} // namespace mv

/*
 * Turns Qt's application state changes into lifecycle states and acts on two of them: a return to
 * the foreground starts the payment manager's own resume work, a suspension is merely logged.
 * initialize() makes the connection and must run before Qt's changes are heard;
 * didChangeAppLifecycleState() can also be called directly, and is the one way in for `detached`,
 * which no Qt state maps to.
 */
#include "services/app_lifecycle_observer.h"

#include "common/common_print.h"
#include "platform/detached.h"
#include "services/payment_manager.h"

#include <QGuiApplication>

namespace mv {

MV_DEFINE_SERVICE_SLOT(AppLifecycleObserver)

QString appLifecycleStateText(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::detached:
        return QStringLiteral("AppLifecycleState.detached");
    case AppLifecycleState::resumed:
        return QStringLiteral("AppLifecycleState.resumed");
    case AppLifecycleState::inactive:
        return QStringLiteral("AppLifecycleState.inactive");
    case AppLifecycleState::hidden:
        return QStringLiteral("AppLifecycleState.hidden");
    case AppLifecycleState::paused:
        return QStringLiteral("AppLifecycleState.paused");
    }
    // Reached by a value outside the enumerators, for instance one cast from an integer; the
    // switch has no default, so a compiler can still warn about a new enumerator.
    return QStringLiteral("AppLifecycleState.detached");
}

AppLifecycleObserver &appLifecycleObserver() {
    return serviceSlot<AppLifecycleObserver>().require("AppLifecycleObserver");
}

void AppLifecycleObserver::initialize() {
    if (m_initialized) {
        commonPrint().log(QStringLiteral("AppLifecycleObserver 已经初始化"));
        return;
    }
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // `this` is the connection's context object, so Qt drops the connection when the observer
        // is destroyed.
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            switch (state) {
            case Qt::ApplicationActive:
                didChangeAppLifecycleState(AppLifecycleState::resumed);
                break;
            case Qt::ApplicationInactive:
                didChangeAppLifecycleState(AppLifecycleState::inactive);
                break;
            case Qt::ApplicationHidden:
                didChangeAppLifecycleState(AppLifecycleState::hidden);
                break;
            case Qt::ApplicationSuspended:
                didChangeAppLifecycleState(AppLifecycleState::paused);
                break;
            }
        });
    }
    m_initialized = true;
    commonPrint().log(QStringLiteral("AppLifecycleObserver 初始化成功"));
}

void AppLifecycleObserver::didChangeAppLifecycleState(AppLifecycleState state) {
    commonPrint().log(QStringLiteral("App生命周期变化: ") + appLifecycleStateText(state));
    // The resume work is a coroutine that this plain function cannot await, so it is detached with
    // a message for its failure.
    if (state == AppLifecycleState::resumed)
        detach(onAppResumed(), QStringLiteral("Payment status check failed"));
    else if (state == AppLifecycleState::paused)
        onAppPaused();
}

QCoro::Task<> AppLifecycleObserver::onAppResumed() {
    commonPrint().log(QStringLiteral("App回到前台"));
    auto resuming = m_payments.onAppResumed();
    co_await std::move(resuming);
}

void AppLifecycleObserver::onAppPaused() {
    commonPrint().log(QStringLiteral("App进入后台"));
}

} // namespace mv

#include "views/root/app_initializer.h"

#include "common/common_print.h"
#include "providers/runtime_cells.h"

namespace mv {

AppInitializer::AppInitializer(QObject *parent, CellContainer *container) : CellViewModel(parent, container) {
    follow(initProvider, [this](const bool &initialised) { onInitialised(initialised); });
    Clock &clock = appClock();
    m_checkTimer = clock.schedule(kCheckAfter, [this] { checkInitialization(); });
    m_deadlineTimer = clock.schedule(kDeadline, [this] { onDeadline(); });
}

// The timers are handles: destroying them cancels what is still pending.
AppInitializer::~AppInitializer() = default;

void AppInitializer::onInitialised(bool initialised) {
    const bool wasInitialised = m_initialised;
    m_initialised = initialised;
    // The first value is what the flag held when the splash appeared; only a
    // change to true counts as start-up reporting done (the 2 s check covers
    // a flag that was true already).
    if (!m_seenInitial) {
        m_seenInitial = true;
        return;
    }
    if (!initialised || wasInitialised || !m_splashShown) return;
    m_readyTimer = appClock().schedule(kReadyDelay, [this] {
        if (m_splashShown) hideSplash();
    });
}

void AppInitializer::checkInitialization() {
    if (m_initialised && m_splashShown) hideSplash();
}

void AppInitializer::onDeadline() {
    if (!m_splashShown) return;
    DiagnosticInfo info;
    info.cause = QStringLiteral("initialization_deadline_exceeded");
    info.component = QStringLiteral("application");
    info.errorCode = QStringLiteral("APP_INITIALIZATION_TIMEOUT");
    info.operation = QStringLiteral("initialize_app");
    info.schema = QStringLiteral("app_startup_v1");
    info.logLevel = LogLevel::warning;
    info.facts.set(QStringLiteral("timeout_ms"), QString::number(kDeadline.count()));
    commonPrint().logDiagnostic(QStringLiteral("App initialization timeout"), info);
    hideSplash();
}

void AppInitializer::hideSplash() {
    if (!m_splashShown) return;
    m_splashShown = false;
    m_readyTimer.cancel();
    m_checkTimer.cancel();
    m_deadlineTimer.cancel();
    Q_EMIT splashShownChanged();
}

} // namespace mv

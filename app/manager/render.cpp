/*
 * Withholds the window's frames by swallowing its update requests in an event filter, and freezes
 * animations with a driver whose clock leaves out paused time. A pause request travels through the
 * throttler and reaches doPause() after the delay, while a resume acts at once. Both end in
 * m_paused, which the event filter reads and which is passed on to the animation clock. The free
 * functions settle the render loop and the graphics backend at start-up, and defer work until a
 * first frame has been shown.
 */
#include "manager/render.h"

#include "common/common_print.h"
#include "utils/debouncer.h"

#include <QAnimationDriver>
#include <QBasicTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QTimerEvent>

namespace mv {

/// Drives the animations of the GUI thread in place of Qt's default timer:
/// a tick per frame interval while animations run and rendering is not
/// paused; no tick, and no time passing, while it is.
class Render::AnimationClock : public QAnimationDriver {
public:
    static constexpr int kFrameMs = 16;

    AnimationClock() { m_clock.start(); }
    ~AnimationClock() override { uninstall(); }

    // Shifts the clock so that animations continue where they stood. Paused at 1000 ms and resumed
    // at 4000 ms, m_pausedFor becomes 3000, so at 4500 ms elapsed() gives 1500. The early return
    // matters: a second pause would move m_pausedAt forward and let time jump.
    void setPaused(bool paused) {
        if (paused == m_paused) return;
        if (paused)
            m_pausedAt = m_clock.elapsed();
        else
            m_pausedFor += m_clock.elapsed() - m_pausedAt;
        m_paused = paused;
        syncTimer();
    }

    qint64 elapsed() const override { return (m_paused ? m_pausedAt : m_clock.elapsed()) - m_pausedFor; }

protected:
    void start() override {
        // The base call comes first because syncTimer() asks isRunning(), which it changes.
        QAnimationDriver::start();
        syncTimer();
    }
    void stop() override {
        QAnimationDriver::stop();
        syncTimer();
    }
    void timerEvent(QTimerEvent *event) override {
        if (event->timerId() == m_timer.timerId())
            advance();
        else
            QAnimationDriver::timerEvent(event);
    }

private:
    void syncTimer() {
        const bool tick = isRunning() && !m_paused;
        // A timer already running is left alone, since restarting it would postpone the next tick.
        if (tick && !m_timer.isActive())
            m_timer.start(kFrameMs, Qt::PreciseTimer, this);
        else if (!tick)
            m_timer.stop();
    }

    QElapsedTimer m_clock;
    QBasicTimer m_timer;
    bool m_paused = false;
    qint64 m_pausedAt = 0;
    qint64 m_pausedFor = 0;
};

Render::Render(QObject *parent) : QObject(parent) {}

Render::~Render() {
    // m_throttler stays null until the first pause(), so an object that never scheduled one does
    // not touch the throttler here.
    if (m_throttler && m_throttler->isOpen(FunctionTag::renderPause)) m_throttler->cancel();
    if (m_window) m_window->removeEventFilter(this);
}

void Render::setWindow(QWindow *window) {
    if (m_window == window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    if (m_window) m_window->installEventFilter(this);
    // The window's animations follow the pause from now on.
    if (m_window && !m_animations) {
        // Built with the first window and kept when the window changes. The current state is
        // handed over because a pause may have happened before there was a clock.
        m_animations = std::make_unique<AnimationClock>();
        m_animations->install();
        m_animations->setPaused(m_paused);
    }
}

void Render::pause() {
    // The delayed call can arrive after this object is gone; the guarded pointer is then null and
    // nothing happens.
    QPointer<Render> self(this);
    m_throttler = &throttler();
    m_throttler->call(
        FunctionTag::renderPause,
        [self] {
            if (self) self->doPause();
        },
        kPauseDelay);
}

void Render::resume() {
    throttler().cancel();
    doResume();
}

void Render::active() {
    // Resuming first drops a pause already scheduled; otherwise the new call would fall into the
    // old delay and the pause would come too early.
    resume();
    pause();
}

void Render::doPause() {
    if (m_paused) return;
    m_paused = true;
    if (m_animations) m_animations->setPaused(true);
    commonPrint().log(QStringLiteral("pause"));
    Q_EMIT pausedChanged();
}

void Render::doResume() {
    if (!m_paused) return;
    // Cleared before the update is requested, because the event filter drops update requests while
    // the flag is set. Those dropped during the pause are not repeated, so a new frame has to be
    // asked for.
    m_paused = false;
    if (m_animations) m_animations->setPaused(false);
    if (m_window) m_window->requestUpdate();
    commonPrint().log(QStringLiteral("resume"));
    Q_EMIT pausedChanged();
}

bool Render::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::UpdateRequest:
            // No frame while paused: the scene is neither polished, synchronised nor drawn.
            if (m_paused) return true;
            break;
        case QEvent::Enter:
        case QEvent::HoverEnter:
        case QEvent::MouseMove:
            // Pointer events resume only from an actual pause; a pause that is merely scheduled
            // still takes place. The event itself goes on to the window.
            if (m_paused) resume();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void useBasicRenderLoop() {
    if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "basic");
}

bool drawsInSoftware(const GraphicsEnvironment &environment) {
    if (environment.backendChosen) return false;
    const bool desktop = environment.platform == QLatin1String("xcb") ||
                         environment.platform.startsWith(QLatin1String("wayland"));
    if (!desktop) return false;
    return environment.softwareGlForced || !environment.gpuPresent;
}

GraphicsEnvironment readGraphicsEnvironment() {
    GraphicsEnvironment environment;
    environment.platform = QGuiApplication::platformName();
    environment.backendChosen =
        !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
    const QString forced = qEnvironmentVariable("LIBGL_ALWAYS_SOFTWARE").trimmed().toLower();
    const QString gallium = qEnvironmentVariable("GALLIUM_DRIVER").trimmed().toLower();
    // Values are trimmed and lower-cased first, so " True " forces software drawing while "0",
    // "false" and an empty value do not.
    environment.softwareGlForced =
        (!forced.isEmpty() && forced != QLatin1String("0") && forced != QLatin1String("false")) ||
        gallium == QLatin1String("llvmpipe") || gallium == QLatin1String("softpipe");
    // Device nodes are listed only with QDir::System. A missing directory gives an empty list and
    // so counts as no GPU.
    environment.gpuPresent =
        !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
    return environment;
}

void useSoftwareRendererWithoutGpu() {
    if (drawsInSoftware(readGraphicsEnvironment()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void runAfterFirstFrame(QQuickWindow &window, QObject *context, std::function<void()> fn) {
    // The handler needs its own connection to disconnect, but that exists only once connect() has
    // returned, hence the shared holder filled afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&window, &QQuickWindow::frameSwapped, context,
                                   [connection, context, fn = std::move(fn)] {
                                       QObject::disconnect(*connection);
                                       QTimer::singleShot(0, context, fn);
                                   });
}

MV_DEFINE_SERVICE_SLOT(Render)

Render &render() {
    return serviceSlot<Render>().require("render pause");
}

} // namespace mv

#pragma once
// Stops frame production while the window is hidden or minimised and starts
// it again. A pause is scheduled 5 s ahead (through the throttler, under the
// render-pause tag: further pauses within those 5 s change nothing); a
// resume cancels a scheduled pause. While paused, the window's update
// requests are dropped, so no frame is polished, synchronised or drawn, and
// the animations stand still: they are driven by a clock of the pause's own,
// which neither ticks nor counts time while paused, so a hidden window with a
// running animation costs no timer wake-ups. Frames come from
// update requests only with the scene graph's basic render loop, which the
// program therefore selects (`useBasicRenderLoop`); the threaded loop drives
// its frames from its render thread, out of the window's events.
#include "common/service_slot.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>

class QQuickWindow;

namespace mv {

class Throttler;

/// Selects the basic render loop unless QSG_RENDER_LOOP already names one;
/// call before the application object is built.
void useBasicRenderLoop();

/// What the choice of the scene graph's backend depends on, read from the
/// environment and the machine (`readGraphicsEnvironment`).
struct GraphicsEnvironment {
    QString platform;           ///< the windowing platform's name ("xcb", "wayland", …)
    bool backendChosen = false; ///< QT_QUICK_BACKEND or QSG_RHI_BACKEND names one
    bool softwareGlForced =
        false;               ///< Mesa told to render in software (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER)
    bool gpuPresent = false; ///< a render node under /dev/dri
};

/// Whether windows are drawn by Qt Quick's software renderer rather than
/// through OpenGL. Without a graphics device, OpenGL on a desktop is Mesa's
/// software rasteriser, which compiles a pipeline with LLVM for every kind of
/// item drawn and keeps the compiler's and the driver's state as long as the
/// window lives (tens of megabytes, and a full-window frame for every change);
/// the software renderer paints only what changed, with the same look. A
/// backend the user named is kept; platforms without windows of their own
/// (offscreen) already choose for themselves.
bool drawsInSoftware(const GraphicsEnvironment &environment);

/// The running process's environment; call after the application object is built.
GraphicsEnvironment readGraphicsEnvironment();

/// Selects the software renderer when `drawsInSoftware` says so; call after the
/// application object is built and before the first window.
void useSoftwareRendererWithoutGpu();

/// Runs `fn` once, on the event loop's turn after `window` has shown its
/// first frame (after that frame's own work); never once `context` is gone.
void runAfterFirstFrame(QQuickWindow &window, QObject *context, std::function<void()> fn);

class Render : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)

public:
    static constexpr std::chrono::milliseconds kPauseDelay{5000};

    explicit Render(QObject *parent = nullptr);
    ~Render() override;

    /// The window whose frames are paused; a pointer hover over it resumes.
    void setWindow(QWindow *window);
    QWindow *window() const { return m_window; }

    /// Pauses 5 s from the first of a burst of calls.
    Q_INVOKABLE void pause();
    /// Cancels a scheduled pause and resumes at once.
    Q_INVOKABLE void resume();
    /// Runs for 5 s more, then pauses again (a tray menu click).
    Q_INVOKABLE void active();

    bool paused() const { return m_paused; }

Q_SIGNALS:
    void pausedChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void doPause();
    void doResume();

    class AnimationClock;
    QPointer<QWindow> m_window;
    /// The throttler a pause was scheduled on (the context's; it outlives this).
    Throttler *m_throttler = nullptr;
    bool m_paused = false;
    std::unique_ptr<AnimationClock> m_animations;
};

/// The application context's instance.
Render &render();
MV_SERVICE_SLOT(Render);

} // namespace mv

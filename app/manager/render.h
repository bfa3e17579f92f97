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

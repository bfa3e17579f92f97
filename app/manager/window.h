#pragma once
// The one desktop window: size rules, close interception, show and hide with
// the rendering pause; and `WindowManager`, which keeps the stored geometry
// and the login item in step and turns window events into controller calls.
#include "common/service_slot.h"
#include "models/window_props.h"
#include "providers/cell_container.h"
#include "window_ext/window_ext_manager.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace mv {

class AutoLaunch;
class Debouncer;
class DesktopActions;
class Render;

class Window : public QObject {
    Q_OBJECT

public:
    explicit Window(Render *render = nullptr, QObject *parent = nullptr);
    ~Window() override;

    /// Size from the stored settings (680 by 580 when a side is not
    /// positive), minimum 380 by 400, the stored position not applied, no
    /// maximise button, and closing turned into a close request. The window
    /// is not shown here.
    void init(QWindow *window, const WindowProps &props);
    QWindow *window() const { return m_window; }

    /// Resumes rendering, shows the window and focuses it.
    void show();
    /// Schedules the rendering pause and hides the window.
    void hide();
    /// Ends the process with exit code 0.
    void close();
    /// Whether the window is visible (logged).
    bool isVisible() const;
    /// What the close button does: the window stays open and
    /// `closeRequested` is raised.
    void requestClose();

Q_SIGNALS:
    /// The close button (or the system) asked to close the window; it stays open.
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> m_window;
    Render *m_render;
};

/// The application context's window (absent in tools without a window).
MV_SERVICE_SLOT(Window);

/// Reacts to the window: reports its size to the views (at once and after
/// each resize), stores its position and size, pauses rendering
/// when it is minimised and resumes when it is restored or focused, turns a
/// close request into the back-or-exit decision, and registers the login
/// item 600 ms after its setting last changed.
class WindowManager : public QObject, public WindowExtListener {
    Q_OBJECT

public:
    struct Services {
        Window &window;
        Render *render = nullptr;
        WindowExtManager *ext = nullptr;
        CellContainer &cells;
        DesktopActions &actions;
        Debouncer &debouncer;
        /// The login item; none where the platform has none.
        AutoLaunch *autoLaunch = nullptr;
    };

    explicit WindowManager(Services services);
    ~WindowManager() override;

    /// A quit request of the system: the exit sequence.
    void onShouldTerminate() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// The window's size to the views (through the controller).
    void reportViewSize();
    void onMoved();
    void onResized();
    void onStateChanged(Qt::WindowState state);
    void onActiveChanged();

    Window &m_window;
    Render *m_render;
    WindowExtManager *m_ext;
    CellContainer &m_cells;
    DesktopActions &m_actions;
    Qt::WindowState m_lastState = Qt::WindowNoState;
    Subscription m_autoLaunch;
    QMetaObject::Connection m_close;
    QMetaObject::Connection m_state;
    QMetaObject::Connection m_active;
};

} // namespace mv

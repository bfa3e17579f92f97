/*
 * Wraps the one QWindow and turns its events into render control, stored geometry and controller
 * calls. Window does not own the QWindow: it watches it through an event filter, stops close
 * events and emits a signal instead, which WindowManager answers with the back-or-exit decision.
 * WindowManager puts a second filter on the same QWindow for moves and resizes. Window::init must
 * therefore run before WindowManager is constructed, because the constructor attaches to the
 * QWindow only if it is already set.
 */
#include "manager/window.h"

#include "common/common_print.h"
#include "manager/desktop_actions.h"
#include "manager/render.h"
#include "platform/auto_launch.h"
#include "platform/detached.h"
#include "providers/config_cells.h"
#include "utils/debouncer.h"

#include <QCoreApplication>
#include <QEvent>

namespace mv {

MV_DEFINE_SERVICE_SLOT(Window)

Window::Window(Render *render, QObject *parent) : QObject(parent), m_render(render) {}

Window::~Window() {
    // The QPointer turns null when the QWindow is destroyed first, so no dead object is touched.
    if (m_window) m_window->removeEventFilter(this);
}

void Window::init(QWindow *window, const WindowProps &props) {
    // A repeated call lets go of the earlier window first; passing null only detaches.
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    if (!m_window) return;
    const QSizeF size = props.size();
    m_window->setMinimumSize(QSize(int(WindowProps::kMinimumWidth), int(WindowProps::kMinimumHeight)));
    m_window->resize(size.toSize());
    // CustomizeWindowHint switches off the default decorations, so each wanted one is named. The
    // mask then removes a maximise button that the existing flags may have brought.
    m_window->setFlags((m_window->flags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint) &
                       ~Qt::WindowMaximizeButtonHint);
    m_window->installEventFilter(this);
    if (m_render) m_render->setWindow(m_window);
}

void Window::show() {
    // Comes before the null check, so rendering resumes even when no window is set.
    if (m_render) m_render->resume();
    if (!m_window) return;
    m_window->show();
    if (m_window->windowState() & Qt::WindowMinimized) m_window->showNormal();
    m_window->raise();
    // Raising changes only the stacking order; focus needs its own request, which the window
    // system may decline.
    m_window->requestActivate();
}

void Window::hide() {
    if (m_render) m_render->pause();
    if (m_window) m_window->hide();
}

void Window::close() {
    // Makes the running event loop return 0. It sends no close event, so closeRequested is not
    // raised.
    QCoreApplication::exit(0);
}

bool Window::isVisible() const {
    const bool visible = m_window && m_window->isVisible();
    commonPrint().log(QStringLiteral("window visible check: ") +
                      (visible ? QStringLiteral("true") : QStringLiteral("false")));
    return visible;
}

void Window::requestClose() {
    Q_EMIT closeRequested();
}

bool Window::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Close) {
        // The close button never closes: the back-or-exit decision does.
        event->ignore();
        requestClose();
        // Returning true keeps the event from the window itself, while ignore() above tells the
        // sender that the close was refused.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// --- WindowManager ---------------------------------------------------------------

WindowManager::WindowManager(Services services)
    : m_window(services.window), m_render(services.render), m_ext(services.ext), m_cells(services.cells),
      m_actions(services.actions) {
    if (m_ext) m_ext->addListener(this);
    m_close = connect(&m_window, &Window::closeRequested, this, [this] { m_actions.handleBackOrExit(); });
    if (QWindow *w = m_window.window()) {
        w->installEventFilter(this);
        // The first size is reported by hand, since a window that already has its size may send no
        // further resize event.
        reportViewSize();
        // Read before connecting, so that a window minimised at this point is recognised when it
        // is restored.
        m_lastState = w->windowState();
        m_state = connect(w, &QWindow::windowStateChanged, this, &WindowManager::onStateChanged);
        m_active = connect(w, &QWindow::activeChanged, this, &WindowManager::onActiveChanged);
    }
    m_autoLaunch = m_cells.listen<AppSettingProps, bool>(
        appSettingProvider.select([](const AppSettingProps &a) { return a.autoLaunch; }),
        [&debouncer = services.debouncer, launch = services.autoLaunch](const bool *, const bool &wanted) {
            if (!launch) return;
            debouncer.call(
                FunctionTag::autoLaunch,
                [launch, wanted] {
                    detach(launch->updateStatus(wanted), QStringLiteral("Auto launch update failed"));
                },
                std::chrono::milliseconds(600));
        });
}

WindowManager::~WindowManager() {
    if (m_ext) m_ext->removeListener(this);
    // Reads the window through the Window reference, so the Window object must outlive this
    // manager.
    if (QWindow *w = m_window.window()) w->removeEventFilter(this);
}

bool WindowManager::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window.window()) {
        if (event->type() == QEvent::Move)
            onMoved();
        else if (event->type() == QEvent::Resize)
            onResized();
    }
    // Returns false, so every event travels on. Qt runs the filter installed last first, so a
    // close event passes here before Window's filter stops it.
    return QObject::eventFilter(watched, event);
}

void WindowManager::onShouldTerminate() {
    m_actions.handleExit();
}

void WindowManager::onMoved() {
    QWindow *w = m_window.window();
    // Positions of a hidden window are not stored, so they cannot overwrite the last one the user
    // saw.
    if (!w || !w->isVisible()) return;
    const QPoint pos = w->position();
    // Changes only two fields of the current value: position (120, 40) stores left 120 and top 40.
    m_cells.notifier(windowSettingProvider)->updateState([pos](WindowProps p) {
        p.top = pos.y();
        p.left = pos.x();
        return p;
    });
}

void WindowManager::reportViewSize() {
    QWindow *w = m_window.window();
    if (!w) return;
    m_actions.updateViewSize(ViewSize{double(w->width()), double(w->height())});
}

void WindowManager::onResized() {
    // The views get the size even while the window is hidden; only the stored size depends on
    // visibility.
    reportViewSize();
    QWindow *w = m_window.window();
    if (!w || !w->isVisible()) return;
    const QSize size = w->size();
    m_cells.notifier(windowSettingProvider)->updateState([size](WindowProps p) {
        p.width = size.width();
        p.height = size.height();
        return p;
    });
}

void WindowManager::onStateChanged(Qt::WindowState state) {
    // Stores the new state and yields the old one in a single step. Minimised to normal resumes
    // rendering, while normal to maximised matches neither branch.
    const Qt::WindowState previous = std::exchange(m_lastState, state);
    if (state == Qt::WindowMinimized) {
        m_actions.savePreferencesDebounce();
        commonPrint().log(QStringLiteral("minimize"));
        if (m_render) m_render->pause();
    } else if (previous == Qt::WindowMinimized) {
        commonPrint().log(QStringLiteral("restore"));
        if (m_render) m_render->resume();
    }
}

void WindowManager::onActiveChanged() {
    QWindow *w = m_window.window();
    // The signal fires on losing focus as well; only gaining it goes further.
    if (!w || !w->isActive()) return;
    commonPrint().log(QStringLiteral("focus"));
    if (m_render) m_render->resume();
}

} // namespace mv

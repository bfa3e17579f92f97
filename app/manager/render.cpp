#include "manager/render.h"

#include "common/common_print.h"
#include "utils/debouncer.h"

#include <QEvent>

namespace mv {

Render::Render(QObject *parent) : QObject(parent) {}

Render::~Render() {
    if (auto *t = serviceSlot<Throttler>().get(); t && t->isOpen(FunctionTag::renderPause)) t->cancel();
    if (m_window) m_window->removeEventFilter(this);
}

void Render::setWindow(QWindow *window) {
    if (m_window == window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    if (m_window) m_window->installEventFilter(this);
}

void Render::pause() {
    QPointer<Render> self(this);
    throttler().call(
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
    resume();
    pause();
}

void Render::doPause() {
    if (m_paused) return;
    m_paused = true;
    commonPrint().log(QStringLiteral("pause"));
    Q_EMIT pausedChanged();
}

void Render::doResume() {
    if (!m_paused) return;
    m_paused = false;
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

MV_DEFINE_SERVICE_SLOT(Render)

Render &render() {
    return serviceSlot<Render>().require("render pause");
}

} // namespace mv

#include "manager/memory_relief.h"

#include "common/common_print.h"
#include "manager/render.h"

#include <QPixmapCache>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mv {

namespace {

/// The engine of the scene the window shows (a QQuickView's own, else the
/// engine of the first item in it).
QQmlEngine *engineOf(QQuickWindow &window) {
    if (auto *view = qobject_cast<QQuickView *>(&window)) return view->engine();
    if (QQmlEngine *engine = qmlEngine(&window)) return engine;
    const auto items = window.contentItem()->childItems();
    for (QQuickItem *item : items)
        if (QQmlEngine *engine = qmlEngine(item)) return engine;
    return nullptr;
}

} // namespace

void useSmallTextureAtlas() {
    for (const char *side : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"})
        if (!qEnvironmentVariableIsSet(side)) qputenv(side, "512");
}

MemoryRelief::MemoryRelief(QQuickWindow &window, Render &render, QObject *parent)
    : QObject(parent), m_window(&window), m_render(render) {
    connect(&m_render, &Render::pausedChanged, this, &MemoryRelief::onPausedChanged);
    // Shown again: the next time it is hidden, it gives back again.
    connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible) m_releasedWhileHidden = false;
    });
}

MemoryRelief::~MemoryRelief() = default;

void MemoryRelief::onPausedChanged() {
    // Only a window hidden in the tray: a minimised one is still the user's
    // to bring back with its taskbar preview.
    if (!m_render.paused() || !m_window || m_window->isVisible() || m_releasedWhileHidden) return;
    m_releasedWhileHidden = true;
    release();
}

void MemoryRelief::release() {
    if (!m_window) return;
    if (QQmlEngine *engine = engineOf(*m_window)) {
        // The script side of the pages closed since the last collection
        // first: it holds their components, which the trim then drops.
        engine->collectGarbage();
        engine->trimComponentCache();
    }
    // The renderer's cached buffers and the unreferenced pictures of the
    // image provider cache.
    m_window->releaseResources();
    QPixmapCache::clear();
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    ++m_releases;
    commonPrint().log(QStringLiteral("memory released"));
    Q_EMIT released();
}

} // namespace mv

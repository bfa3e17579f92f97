#include "manager/memory_relief.h"

#include "common/common_print.h"
#include "manager/render.h"

#include <QFile>
#include <QPixmapCache>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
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

/// Whether a mapped file's path names a font file.
bool isFontFile(QByteArrayView path) {
    const QByteArray lower = path.toByteArray().toLower();
    return lower.endsWith(".ttf") || lower.endsWith(".ttc") || lower.endsWith(".otf") ||
           lower.endsWith(".otc");
}

/// One mapping of /proc/self/smaps: its address range, whether it can be
/// written, the file it maps (device and inode, and its path) and how much
/// of it is resident and how much is private copies (relocated data, never
/// the file's).
struct Mapping {
    quintptr start = 0;
    quintptr end = 0;
    bool writable = false;
    QByteArray file; // "device inode", empty for an anonymous mapping
    QByteArray path;
    qint64 residentKb = 0;
    qint64 anonymousKb = 0;
};

QList<Mapping> mappings() {
    QList<Mapping> result;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return result;
    // Line by line: the whole file is about a megabyte with the graphics
    // driver loaded, and what it took would stay in the heap.
    char line[4096];
    qint64 length = 0;
    while ((length = smaps.readLine(line, sizeof line)) > 0) {
        const QByteArrayView text(line, length);
        const bool resident = text.startsWith("Rss:");
        if (resident || text.startsWith("Anonymous:")) {
            if (result.isEmpty()) continue;
            const qint64 kb = std::strtoll(line + text.indexOf(':') + 1, nullptr, 10);
            (resident ? result.last().residentKb : result.last().anonymousKb) = kb;
            continue;
        }
        // A mapping's first line: "start-end perms offset device inode [path]".
        unsigned long long start = 0, end = 0, offset = 0, inode = 0;
        char perms[5] = {}, device[32] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%llx-%llx %4s %llx %31s %llu%n", &start, &end, perms, &offset, device, &inode,
                        &pathAt) != 6)
            continue;
        Mapping mapping;
        mapping.start = quintptr(start);
        mapping.end = quintptr(end);
        mapping.writable = perms[1] == 'w';
        if (inode != 0) mapping.file = QByteArray(device) + ' ' + QByteArray::number(inode);
        mapping.path = text.sliced(pathAt).trimmed().toByteArray();
        result.append(mapping);
    }
    return result;
}

/// The read-only mappings of the file that holds this code (the program
/// itself, or the library the tests load), its code and constant data,
/// left out: any with private copies in it (the relocated constants), which
/// the file does not hold.
QList<Mapping> ownCodeMappings() {
    const QList<Mapping> all = mappings();
    const auto here = reinterpret_cast<quintptr>(&mappings);
    QByteArray own;
    for (const Mapping &mapping : all)
        if (here >= mapping.start && here < mapping.end) own = mapping.file;
    QList<Mapping> result;
    if (own.isEmpty()) return result;
    for (const Mapping &mapping : all)
        if (mapping.file == own && !mapping.writable && mapping.anonymousKb == 0) result.append(mapping);
    return result;
}

/// The mappings whose pages are all their file's own: read-only, of a file
/// (not a device), none of them a private copy. Dropping such a page loses
/// nothing: touching it again maps the file's page back.
QList<Mapping> cleanFileMappings() {
    QList<Mapping> clean = mappings();
    clean.removeIf([](const Mapping &mapping) {
        return mapping.writable || mapping.anonymousKb != 0 || mapping.file.isEmpty() ||
               mapping.path.startsWith("/dev/");
    });
    return clean;
}

/// The mappings of font files in this process.
QList<Mapping> fontFileMappings() {
    QList<Mapping> fonts = mappings();
    fonts.removeIf([](const Mapping &mapping) { return !isFontFile(mapping.path); });
    return fonts;
}

/// The resident kilobytes of the mappings together.
qint64 residentKb(const QList<Mapping> &mappings) {
    qint64 total = 0;
    for (const Mapping &mapping : mappings)
        total += mapping.residentKb;
    return total;
}

} // namespace

qint64 ownCodeResidentKb() {
    return residentKb(ownCodeMappings());
}

qint64 cleanFilePagesResidentKb() {
    return residentKb(cleanFileMappings());
}

void releaseCleanFilePages() {
#if defined(Q_OS_LINUX)
    // Only the files' own pages, never written: they stay in the page cache
    // (shared with every other process that maps them) and come back from it
    // at the next call or read that needs them. The font files' pages are
    // also paged out: the system reclaims the ones no other process maps
    // (the Chinese faces' layout tables, read whole when a face opens), and
    // they are read again from the file when a glyph is next drawn.
    for (const Mapping &mapping : cleanFileMappings()) {
        void *const at = reinterpret_cast<void *>(mapping.start);
        const size_t length = mapping.end - mapping.start;
#if defined(MADV_PAGEOUT)
        if (isFontFile(mapping.path)) ::madvise(at, length, MADV_PAGEOUT);
#endif
        ::madvise(at, length, MADV_DONTNEED);
    }
#endif
}

qint64 fontFilesResidentKb() {
    return residentKb(fontFileMappings());
}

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
    releaseCleanFilePages();
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    ++m_releases;
    commonPrint().log(QStringLiteral("memory released"));
    Q_EMIT released();
}

} // namespace mv

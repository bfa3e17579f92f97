#pragma once
// Gives memory back while the window sits hidden in the tray. Once the
// rendering pause has begun for a hidden window (5 s after it was hidden),
// what only drawing needs is let go: the scene graph's cached resources and
// the picture caches (QQuickWindow::releaseResources), the script objects
// of closed pages (a garbage collection), the compiled components no page
// uses any more (the engine's component cache is trimmed), the pixmap
// cache, the pages of the font files read for the glyphs drawn and of the
// code of the client and its libraries; then the
// heap's free pages are returned to the system. Once per
// hidden spell. Showing the window again rebuilds whatever a frame needs, as
// the first frame did.
#include <QObject>
#include <QPointer>

class QQuickWindow;

namespace mv {

class Render;

/// The scene graph packs small pictures into shared textures sized after the
/// window (1024 by 1024 pixels for the default window, 4 MB, the first one
/// made for the first icon); the screens' small pictures fill a fraction of
/// one, so they are made 512 by 512 (larger pictures get textures of their
/// own, as before). Call before
/// the application object is built; a size set in QSG_ATLAS_WIDTH or
/// QSG_ATLAS_HEIGHT is kept.
void useSmallTextureAtlas();

/// The resident size of the font files' mappings, in kB (from
/// /proc/self/smaps; 0 where it cannot be read). The Chinese fonts are large
/// files whose layout tables are read whole when a face is opened: about
/// 12 MB resident for the regular and bold faces.
qint64 fontFilesResidentKb();

/// Hands back the resident pages of every file this process maps read-only
/// and never wrote: the code and constant data of the client and of the
/// libraries (the toolkit's among them), the font files (paged out as well,
/// so that pages no other process maps are reclaimed), the caches read from
/// files. Everything start-up and the pages shown so far ran stays
/// mapped until then, 40 MB and more; a hidden window runs little of it.
/// The pages stay in the system's page cache and are mapped again when next
/// touched. Relocated constants (private copies, not the file's) and shared
/// writable mappings are kept. Linux only; elsewhere it does nothing.
void releaseCleanFilePages();
/// The resident size of those mappings, in kB.
qint64 cleanFilePagesResidentKb();
/// The resident size of the client's own code and constant data (the program
/// file's, or the library's the tests load, read-only mappings), in kB.
qint64 ownCodeResidentKb();

class MemoryRelief : public QObject {
    Q_OBJECT

public:
    MemoryRelief(QQuickWindow &window, Render &render, QObject *parent = nullptr);
    ~MemoryRelief() override;

    /// Lets go of what the hidden window holds for drawing (see above).
    void release();
    /// How many times the release ran (diagnostics and tests).
    int releases() const { return m_releases; }

Q_SIGNALS:
    void released();

private:
    void onPausedChanged();

    QPointer<QQuickWindow> m_window;
    Render &m_render;
    int m_releases = 0;
    /// Released since the window was last shown (a pause after a tray
    /// click while it stays hidden has nothing more to give back).
    bool m_releasedWhileHidden = false;
};

} // namespace mv

#include "manager_fakes.h"
#include "manager_tests.h"
#include "support/drain.h"
#include "support/manual_clock.h"
#include "utils/debouncer.h"

#include "manager/memory_relief.h"
#include "manager/render.h"
#include "manager/window.h"
#include "providers/config_cells.h"
#include "window_ext/window_ext_manager.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <memory>

using namespace mv;
using namespace mv::test;
using namespace std::chrono_literals;

void RenderTest::softwareRendererOnlyWithoutGpu_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("backendChosen");
    QTest::addColumn<bool>("softwareGlForced");
    QTest::addColumn<bool>("gpuPresent");
    QTest::addColumn<bool>("software");
    // platform, a backend named by the user, Mesa forced to software, a render node → software renderer
    QTest::newRow("X display without a device") << "xcb" << false << false << false << true;
    QTest::newRow("X display with a device") << "xcb" << false << false << true << false;
    QTest::newRow("Mesa told to rasterise in software") << "xcb" << false << true << true << true;
    QTest::newRow("Wayland without a device") << "wayland-egl" << false << false << false << true;
    QTest::newRow("Wayland with a device") << "wayland" << false << false << true << false;
    QTest::newRow("the user's backend is kept") << "xcb" << true << true << false << false;
    QTest::newRow("offscreen chooses for itself") << "offscreen" << false << false << false << false;
    QTest::newRow("unknown platform left alone") << "eglfs" << false << false << false << false;
}

void RenderTest::softwareRendererOnlyWithoutGpu() {
    QFETCH(QString, platform);
    QFETCH(bool, backendChosen);
    QFETCH(bool, softwareGlForced);
    QFETCH(bool, gpuPresent);
    QFETCH(bool, software);
    GraphicsEnvironment environment;
    environment.platform = platform;
    environment.backendChosen = backendChosen;
    environment.softwareGlForced = softwareGlForced;
    environment.gpuPresent = gpuPresent;
    QCOMPARE(drawsInSoftware(environment), software);

    // What the process reads of itself: a backend named in the environment
    // is the user's choice, and Mesa's switch is read as Mesa reads it.
    const QByteArray savedBackend = qgetenv("QT_QUICK_BACKEND");
    const QByteArray savedForced = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "false");
    const GraphicsEnvironment read = readGraphicsEnvironment();
    QVERIFY(read.backendChosen);
    QVERIFY(!read.softwareGlForced);
    QCOMPARE(read.platform, QGuiApplication::platformName());
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QVERIFY(readGraphicsEnvironment().softwareGlForced);
    for (const auto &[name, value] :
         {std::pair{"QT_QUICK_BACKEND", savedBackend}, {"LIBGL_ALWAYS_SOFTWARE", savedForced}})
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
}

void RenderTest::pauseIsThrottledAndResumeCancels() {
    ManualClockScope time;
    Render render;
    QSignalSpy changes(&render, &Render::pausedChanged);
    render.resume(); // nothing to resume: no change
    QCOMPARE(changes.count(), 0);
    render.pause();
    time.clock.advance(3s);
    render.pause(); // within the first window: changes nothing
    QVERIFY(!render.paused());
    time.clock.advance(2s);
    QVERIFY(render.paused()); // 5 s after the first call
    QCOMPARE(changes.count(), 1);
    render.resume();
    QVERIFY(!render.paused());

    // Hidden and shown again within 5 s: never paused.
    render.pause();
    time.clock.advance(4s);
    render.resume();
    time.clock.advance(10s);
    QVERIFY(!render.paused());

    // A tray click: on for 5 s more, then paused again.
    render.pause();
    time.clock.advance(5s);
    QVERIFY(render.paused());
    render.active();
    QVERIFY(!render.paused());
    time.clock.advance(5s);
    QVERIFY(render.paused());
    render.resume();
    QCOMPARE(changes.count(), 6);
}

namespace {

/// A window whose content animates for ever, and the frames it produced.
struct AnimatedWindow {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::atomic<int> frames{0};

    AnimatedWindow() {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n"
                          "Window { width: 200; height: 200\n"
                          "  Rectangle { width: 60; height: 60; color: 'red'\n"
                          "    RotationAnimation on rotation { from: 0; to: 360; duration: 800;"
                          " loops: Animation.Infinite } } }\n",
                          QUrl());
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (window)
            QObject::connect(
                window.get(), &QQuickWindow::frameSwapped, window.get(), [this] { ++frames; },
                Qt::DirectConnection);
    }
    /// Frames produced within `ms` of real time.
    /// Real time on purpose: the render loop's frames follow the display,
    /// not the clock seam, and their absence over a stretch is the subject.
    int framesWithin(int ms) {
        QTest::qWait(100); // a frame under way may still land
        const int before = frames;
        QTest::qWait(ms);
        return frames - before;
    }
    /// The animated square's angle.
    double angle() const {
        const auto items = window->contentItem()->childItems();
        return items.isEmpty() ? -1 : items.first()->rotation();
    }
};

} // namespace

void RenderTest::noFramesWhilePaused() {
    ManualClockScope time;
    AnimatedWindow w;
    QVERIFY(w.window);
    Render render;
    Window window(&render);
    window.init(w.window.get(), WindowProps{});
    window.show();
    if (!QTest::qWaitFor([&] { return w.frames > 3; }, 5000))
        QSKIP("this platform produces no frames for a window");

    // Paused while the window stays on screen: the animation asks for
    // frames, none is produced.
    render.pause();
    QVERIFY(w.framesWithin(300) > 0); // the first 5 s still render
    time.clock.advance(5s);
    QVERIFY(render.paused());
    // The animation stands still too: no frames and no ticks.
    const double stillAt = w.angle();
    QCOMPARE(w.framesWithin(500), 0);
    QCOMPARE(w.angle(), stillAt);
    render.resume();
    QVERIFY(w.framesWithin(300) > 0);
    QVERIFY(w.angle() != stillAt);

    // Hidden: paused 5 s later; shown: frames again at once.
    window.hide();
    time.clock.advance(5s);
    QVERIFY(render.paused());
    QCOMPARE(w.framesWithin(300), 0);
    window.show();
    QVERIFY(!render.paused());
    QTRY_VERIFY(w.frames > 0 && w.framesWithin(300) > 0);
}

void RenderTest::windowRules() {
    RecordingActions actions;
    auto &cells = cellContainer();
    cells.notifier(windowSettingProvider)->setValue(WindowProps{});
    QWindow qwindow;
    Render render;
    Window window(&render);
    window.init(&qwindow, WindowProps{});
    QCOMPARE(qwindow.size(), QSize(680, 580));
    QCOMPARE(qwindow.minimumSize(), QSize(380, 400));
    QVERIFY(!(qwindow.flags() & Qt::WindowMaximizeButtonHint));
    WindowProps stored;
    stored.width = 900;
    stored.height = 700;
    stored.top = 40;
    stored.left = 50;
    QWindow other;
    window.init(&other, stored);
    QCOMPARE(other.size(), QSize(900, 700));
    QCOMPARE(other.position(), QPoint(0, 0)); // the stored position is not applied
    window.init(&qwindow, WindowProps{});

    WindowManager manager({window, &render, nullptr, cells, actions, debouncer()});
    // The views hear the size the window starts with, before it is shown.
    QCOMPARE(actions.viewSizes, (std::vector<ViewSize>{{680, 580}}));
    window.show();
    QTRY_VERIFY(qwindow.isVisible());
    QVERIFY(window.isVisible());

    // The close button never closes the window.
    QCloseEvent close;
    QCoreApplication::sendEvent(&qwindow, &close);
    QVERIFY(!close.isAccepted());
    QVERIFY(qwindow.isVisible());
    QCOMPARE(actions.calls, QStringList({QStringLiteral("handleBackOrExit")}));

    // Resizing changes only width and height.
    // The geometry events of showing come first.
    QVERIFY(QTest::qWaitForWindowExposed(&qwindow));
    test::drainPendingWork();
    cells.notifier(windowSettingProvider)->setValue(stored);
    qwindow.resize(500, 450);
    QTRY_COMPARE(cells.read(windowSettingProvider).width, 500.0);
    QCOMPARE(actions.viewSizes.back(), (ViewSize{500, 450}));
    const WindowProps after = cells.read(windowSettingProvider);
    QCOMPARE(after.height, 450.0);
    QCOMPARE(after.top, std::optional<double>(40));
    QCOMPARE(after.left, std::optional<double>(50));

    // Minimised: a debounced save and the pause; restored: resumed. (An X
    // server without a window manager does not minimise.)
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        window.hide();
        render.resume();
        return;
    }
    ManualClockScope time;
    qwindow.setWindowStates(Qt::WindowMinimized);
    QTRY_VERIFY(actions.calls.contains(QStringLiteral("savePreferencesDebounce")));
    time.clock.advance(5s);
    QVERIFY(render.paused());
    qwindow.setWindowStates(Qt::WindowNoState);
    QTRY_VERIFY(!render.paused());
    window.hide();
    QVERIFY(!qwindow.isVisible());
    render.resume();
}

namespace {
struct OrderListener : WindowExtListener {
    QString name;
    QStringList *log = nullptr;
    void onShouldTerminate() override { *log << name + QStringLiteral(" terminate"); }
    void onTaskbarCreated() override { *log << name + QStringLiteral(" taskbar"); }
};
} // namespace

void RenderTest::windowExtensionMessages() {
    WindowExtManager ext;
    QStringList log;
    OrderListener a, b;
    a.name = QStringLiteral("a");
    b.name = QStringLiteral("b");
    a.log = b.log = &log;
    ext.addListener(&a);
    ext.addListener(&b);
    QVERIFY(!ext.handleMethodCall(QStringLiteral("shouldTerminate")).isValid());
    QVERIFY(!ext.handleMethodCall(QStringLiteral("taskbarCreated")).isValid());
    QVERIFY(!ext.handleMethodCall(QStringLiteral("somethingElse")).isValid());
    QCOMPARE(log, QStringList({QStringLiteral("a terminate"), QStringLiteral("b terminate"),
                               QStringLiteral("a taskbar"), QStringLiteral("b taskbar")}));
    ext.removeListener(&a);
    ext.removeListener(&b);

    // The window manager answers a quit request with the exit sequence; on
    // Linux a SIGTERM is that request.
    RecordingActions actions;
    QWindow qwindow;
    Window window;
    window.init(&qwindow, WindowProps{});
    {
        WindowManager manager({window, nullptr, &ext, cellContainer(), actions, debouncer()});
        QVERIFY(ext.watchTerminationSignals());
        std::raise(SIGTERM);
        QTRY_COMPARE(actions.calls, QStringList({QStringLiteral("handleExit")}));
    }
    ext.handleMethodCall(QStringLiteral("shouldTerminate")); // the manager is gone: no call
    QCOMPARE(actions.calls.size(), 1);
}

namespace {

/// The width of a picture shown from `url` (the image cache's copy, if it has one).
int pictureWidth(QQmlEngine &engine, const QUrl &url) {
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nImage { source: \"" + url.toString().toUtf8() + "\" }\n", QUrl());
    std::unique_ptr<QObject> image(component.create());
    return image ? image->property("implicitWidth").toInt() : -1;
}

void savePicture(const QString &path, int side) {
    QImage picture(side, side, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(path));
}

} // namespace

void RenderTest::hiddenWindowGivesMemoryBack() {
    ManualClockScope time;
    AnimatedWindow w;
    QVERIFY(w.window);
    QQmlEngine &engine = w.engine;
    Render render;
    Window window(&render);
    window.init(w.window.get(), WindowProps{});
    MemoryRelief relief(*w.window, render);
    QSignalSpy released(&relief, &MemoryRelief::released);

    // A picture of a page that was open and is closed again: the image
    // cache keeps it (a second showing does not read the file again).
    QTemporaryDir dir;
    const QString picturePath = dir.filePath(QStringLiteral("picture.png"));
    savePicture(picturePath, 10);
    const QUrl pictureUrl = QUrl::fromLocalFile(picturePath);
    QCOMPARE(pictureWidth(engine, pictureUrl), 10);
    savePicture(picturePath, 20);
    QCOMPARE(pictureWidth(engine, pictureUrl), 10);
    QPixmap drawn(8, 8);
    drawn.fill(Qt::blue);
    QVERIFY(QPixmapCache::insert(QStringLiteral("drawn"), drawn));
    // An object only the script side held, no longer reachable.
    QPointer<QObject> scriptOwned = new QObject;
    QJSEngine::setObjectOwnership(scriptOwned, QJSEngine::JavaScriptOwnership);
    engine.newQObject(scriptOwned);

    // Text drawn: the font's file is mapped and its pages read.
    QImage text(96, 24, QImage::Format_ARGB32);
    text.fill(Qt::white);
    QPainter(&text).drawText(4, 16, QStringLiteral("Marovane 123"));
    QVERIFY(fontFilesResidentKb() > 0);
    // The client's own code has run: its pages are mapped.
    const qint64 ownCodeBefore = ownCodeResidentKb();
    QVERIFY(ownCodeBefore > 0);
    // So has the toolkit's: the libraries' code is most of the files' pages.
    const qint64 filePagesBefore = cleanFilePagesResidentKb();
    QVERIFY(filePagesBefore > ownCodeBefore + fontFilesResidentKb());

    // Shown, or paused while still on screen (minimised): nothing is released.
    window.show();
    render.pause();
    time.clock.advance(5s);
    QVERIFY(render.paused());
    render.resume();
    QCOMPARE(released.count(), 0);

    // Hidden: released once the rendering pause begins, not before.
    window.hide();
    time.clock.advance(4s);
    QCOMPARE(released.count(), 0);
    time.clock.advance(1s);
    QVERIFY(render.paused());
    QCOMPARE(released.count(), 1);
    QCOMPARE(relief.releases(), 1);
    // The font files' pages went back to the system.
    QCOMPARE(fontFilesResidentKb(), 0);
    // So did the pages of the client's own code (what ran since came back).
    QVERIFY(ownCodeResidentKb() < ownCodeBefore);
    // And the libraries' pages: what the test has run since is a fraction.
    QVERIFY2(
        cleanFilePagesResidentKb() < filePagesBefore / 2,
        qPrintable(QStringLiteral("%1 kB of %2 kB").arg(cleanFilePagesResidentKb()).arg(filePagesBefore)));
    // The cached pictures were let go (the file is read again) and the
    // unreachable script object collected.
    QCOMPARE(pictureWidth(engine, pictureUrl), 20);
    QPixmap found;
    QVERIFY(!QPixmapCache::find(QStringLiteral("drawn"), &found));
    QTRY_VERIFY(scriptOwned.isNull());
    // Paused again while it stays hidden (after a tray click): nothing more
    // is released.
    render.active();
    time.clock.advance(5s);
    QVERIFY(render.paused());
    QCOMPARE(released.count(), 1);

    // Shown again: the scene is whole and draws.
    const int framesBefore = w.frames;
    window.show();
    QVERIFY(!render.paused());
    QCOMPARE(w.window->contentItem()->childItems().size(), 1);
    if (QGuiApplication::platformName() != QLatin1String("offscreen") || framesBefore > 0)
        QTRY_VERIFY(w.frames > framesBefore);
    // Hidden once more: released again.
    window.hide();
    time.clock.advance(5s);
    QCOMPARE(released.count(), 2);
    render.resume();
}

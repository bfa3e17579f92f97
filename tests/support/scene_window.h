#pragma once
// A window built from QML text that imports the app module, driven like a
// user: items found by objectName, clicked, keys pressed, text typed; waits
// that end once the screen has settled; and, with MAROVANE_SCREENSHOT_DIR
// set, pictures of it in each language and colour scheme asked for (the
// window's `darkMode` property, where it has one, sets Ui.dark).
#include "l10n/l10n.h"
#include "support/named_items.h"
#include "support/screen_settle.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

/// Waits until the scene settles; fails the test (saying what still moves) when it does not.
#define MV_SETTLE(scene)                                                                                     \
    do {                                                                                                     \
        QString mvWhyUnsettled;                                                                              \
        QVERIFY2((scene).settle(&mvWhyUnsettled), qPrintable(mvWhyUnsettled));                               \
    } while (false)

namespace mv::test {

/// Chinese and English, light and dark.
inline const QList<std::pair<QString, bool>> kLooks{{QStringLiteral("zh_CN"), false},
                                                    {QStringLiteral("en"), false},
                                                    {QStringLiteral("zh_CN"), true},
                                                    {QStringLiteral("en"), true}};
/// Chinese light and English dark.
inline const QList<std::pair<QString, bool>> kTwoLooks{{QStringLiteral("zh_CN"), false},
                                                       {QStringLiteral("en"), true}};

class SceneWindow {
public:
    /// An item or object by objectName: QObject children first, then the
    /// item tree (views and repeaters do not parent their delegates).
    template<class T = QQuickItem> T *find(const QString &name) const {
        if (!window) return nullptr;
        if (auto *found = window->findChild<T *>(name)) return found;
        const auto all = findAll(name);
        for (auto *item : all)
            if (auto *t = qobject_cast<T *>(item)) return t;
        return nullptr;
    }
    QObject *object(const QString &name) const { return find<QObject>(name); }
    QQuickItem *item(const QString &name) const { return find<QQuickItem>(name); }
    QList<QQuickItem *> findAll(const QString &name) const {
        QList<QQuickItem *> out;
        if (window) collectNamed(window->contentItem(), name, out);
        return out;
    }
    bool shown(const QString &name) const {
        QObject *o = object(name);
        return o && o->property("visible").toBool() &&
               (!qobject_cast<QQuickItem *>(o) || qobject_cast<QQuickItem *>(o)->isVisible());
    }

    static QPoint centre(QQuickItem *item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    /// Clicks the middle of an item once pending layouts are done.
    void click(QQuickItem *target) const {
        QVERIFY(target);
        drainPendingWork();
        QVERIFY2(waitForFrame(window.get()), "no frame was drawn");
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(target));
    }
    void click(const QString &name) const {
        QQuickItem *target = item(name);
        QVERIFY2(target, qPrintable(name));
        click(target);
    }
    void clickAt(QPoint p) const { QTest::mouseClick(window.get(), Qt::LeftButton, {}, p); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) const { QTest::keyClick(window.get(), k, m); }
    /// Types Latin-1 text key by key.
    void type(const QString &text) const {
        for (const QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
    }

    /// Waits until nothing on the screen moves by itself and a frame shows it.
    bool settle(QString *why = nullptr) const { return waitUntilStill(window.get(), why); }
    /// Resizes the window and lets it settle at the new size.
    void resize(QSize size) const {
        QString why;
        QVERIFY2(resizeWindow(window.get(), size, &why), qPrintable(why));
    }
    /// Applies a language and a colour scheme and lets the screen settle.
    void applyLook(const QString &lang, bool dark) const {
        l10n().applySetting(lang);
        window->setProperty("darkMode", dark);
        QString why;
        QVERIFY2(settle(&why), qPrintable(why));
    }
    /// Saves the window as `dir`/`file` once it has settled.
    void save(const QString &file) const {
        const QString dir = qEnvironmentVariable("MAROVANE_SCREENSHOT_DIR");
        QDir().mkpath(dir);
        QString why;
        QVERIFY2(settle(&why), qPrintable(file + QStringLiteral(": ") + why));
        QVERIFY2(window->grabWindow().save(dir + QLatin1Char('/') + file), qPrintable(file));
    }
    static bool shooting() { return !qEnvironmentVariable("MAROVANE_SCREENSHOT_DIR").isEmpty(); }

    /// Saves the window in each language and scheme asked for, at its size,
    /// then goes back to Chinese and light.
    void shoot(const QString &name, const QList<std::pair<QString, bool>> &looks) const {
        if (!shooting()) return;
        for (const auto &[lang, dark] : looks) {
            applyLook(lang, dark);
            if (QTest::currentTestFailed()) return;
            save(QStringLiteral("%1-%2-%3.png")
                     .arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"), lang.left(2)));
            if (QTest::currentTestFailed()) return;
        }
        applyLook(QStringLiteral("zh_CN"), false);
    }
    /// The same at the small and large window sizes (light, Chinese and one other language).
    void shootSizes(const QString &name, const QString &other) const {
        if (!shooting()) return;
        const QSize before = window->size();
        for (const QSize size : {QSize(500, 450), QSize(1280, 800)}) {
            resize(size);
            if (QTest::currentTestFailed()) return;
            shoot(QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()),
                  {{QStringLiteral("zh_CN"), false}, {other, size.width() > 1000}});
            if (QTest::currentTestFailed()) return;
        }
        resize(before);
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QString error;
    bool ready = false;

protected:
    /// Builds the window from `qml` (its root a Window) and waits until it
    /// is shown and takes the keys.
    void build(const QByteArray &qml, const QUrl &url, const QVariantMap &properties = {}) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(qml, url);
        if (!component.isReady()) {
            error = component.errorString();
            return;
        }
        window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(properties)));
        error = component.errorString();
        if (!window) return;
        window->requestActivate();
        ready = QTest::qWaitForWindowExposed(window.get());
        // Keys reach the focused item only once the window is active; on
        // an X server that takes a moment after the window is shown.
        if (ready) static_cast<void>(QTest::qWaitForWindowActive(window.get(), 3000));
    }
};

} // namespace mv::test

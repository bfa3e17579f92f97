/*
 * Generates a small QML scene around one page, shows it, and drives it with simulated mouse and
 * key events. The constructor reports through error, window and ready; a test must check these
 * first, because the helpers use window without testing it. The lookup in object() serves the
 * clicks, visibility checks and scrolling. Taking screenshots changes the application's language
 * and the scene's colour scheme.
 */
#pragma once
// A window holding one page of the app, its view-model handed in as the
// page's required property "page": clicks and keys by object name, and
// screenshots in each language and colour scheme (with
// MAROVANE_SCREENSHOT_DIR set).
#include "l10n/l10n.h"
#include "support/named_items.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace mv::test {

/// Chinese and English, light and dark.
inline const QList<std::pair<QString, bool>> kLooks{{QStringLiteral("zh_CN"), false},
                                                    {QStringLiteral("en"), false},
                                                    {QStringLiteral("zh_CN"), true},
                                                    {QStringLiteral("en"), true}};
/// Chinese light and English dark.
inline const QList<std::pair<QString, bool>> kTwoLooks{{QStringLiteral("zh_CN"), false},
                                                       {QStringLiteral("en"), true}};

/// A window holding one page, its view-model handed in as a required property.
class PageWindow {
public:
    /// `more`: other view-models the page requires, by property name.
    PageWindow(const QByteArray &page, QObject *model, QSize size = {680, 580},
               const QMap<QString, QObject *> &more = {}) {
        // Lets the engine find modules such as Marovane.App among the compiled-in resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        QByteArray declared;
        QByteArray handed;
        QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(model)}};
        // Each extra model needs two pieces of QML: a key "store" declares the window property
        // store and adds "store: window.store" to the page. Keys must therefore be valid QML names
        // and match properties of the page.
        for (auto it = more.begin(); it != more.end(); ++it) {
            const QByteArray name = it.key().toUtf8();
            declared += " required property QtObject " + name + "\n";
            handed += "; " + name + ": window." + name;
            properties.insert(it.key(), QVariant::fromValue(it.value()));
        }
        const QByteArray qml =
            "import QtQuick\nimport QtQuick.Window\nimport Marovane.App\nWindow {\n id: window\n"
            " required property QtObject model\n" +
            declared +
            " property bool darkMode: false\n onDarkModeChanged: Ui.dark = darkMode\n visible: true\n "
            "width: " +
            QByteArray::number(size.width()) + "; height: " + QByteArray::number(size.height()) + "\n " +
            page + " { id: page; objectName: \"page\"; anchors.fill: parent; page: window.model" + handed +
            " }\n}\n";
        component.setData(qml, QUrl(QStringLiteral("qrc:/page_window/Scene.qml")));
        if (!component.isReady()) {
            error = component.errorString();
            return;
        }
        // Required properties must have their values at creation, so they are passed along here;
        // setting them afterwards would be too late and creation would fail.
        window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(properties)));
        error = component.errorString();
        if (window) {
            window->requestActivate();
            ready = QTest::qWaitForWindowExposed(window.get());
            // Key events need an active window. The result is not kept, so ready only says that
            // the window was exposed.
            if (ready) QTest::qWaitForWindowActive(window.get(), 3000);
            pageItem = window->findChild<QQuickItem *>(QStringLiteral("page"));
        }
    }

    QObject *object(const QString &name) const {
        // findChild() follows QObject parents, which may miss items created by delegates; the
        // second search walks the visual tree from the content item. If several items share the
        // name, the first found is returned.
        if (auto *found = window->findChild<QObject *>(name)) return found;
        QList<QQuickItem *> all;
        collectNamed(window->contentItem(), name, all);
        return all.isEmpty() ? nullptr : all.first();
    }
    QQuickItem *item(const QString &name) const { return qobject_cast<QQuickItem *>(object(name)); }
    bool shown(const QString &name) const {
        QObject *o = object(name);
        // Objects that are not items, such as popups, count by their visible property alone. An
        // item scrolled out of view still counts as shown.
        return o && o->property("visible").toBool() &&
               (!qobject_cast<QQuickItem *>(o) || qobject_cast<QQuickItem *>(o)->isVisible());
    }
    void click(const QString &name) const {
        QQuickItem *target = item(name);
        // A failed check records the failure and leaves only this method, so the calling test goes
        // on.
        QVERIFY2(target, qPrintable(name));
        QTest::qWait(30);
        // Aims at the centre: an item of 100 by 40 placed at (20, 10) in the scene is clicked at
        // (70, 30). An item outside the window must be scrolled into view first.
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, at);
    }
    void key(Qt::Key k) const { QTest::keyClick(window.get(), k); }
    void type(const QString &text) const {
        // Characters beyond Latin-1 turn into 0 here, so pass plain ASCII text.
        for (const QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
    }
    void opened() const { QMetaObject::invokeMethod(pageItem, "opened"); }
    /// Scrolls the flickable `name` to its end.
    void scrollToEnd(const QString &name) const {
        QObject *f = object(name);
        QVERIFY2(f, qPrintable(name));
        // Content 900 high in a view of 580 scrolls to 320. The lower bound of 0 keeps short
        // content from being pushed to a negative offset.
        f->setProperty("contentY", std::max(0.0, f->property("contentHeight").toDouble() -
                                                     f->property("height").toDouble()));
        QTest::qWait(50);
    }

    /// Saves the window in each language and scheme asked for, at its size.
    void shoot(const QString &name, const QList<std::pair<QString, bool>> &looks) const {
        const QString dir = qEnvironmentVariable("MAROVANE_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        for (const auto &[lang, dark] : looks) {
            l10n().applySetting(lang);
            window->setProperty("darkMode", dark);
            // Turns the event loop so that the new texts and colours are drawn before the window
            // is grabbed.
            QTest::qWait(350);
            // For example, name "home" with dark and zh_CN gives home-dark-zh.png. Two languages
            // that share their first two letters would overwrite each other's picture.
            const QString file =
                QStringLiteral("%1/%2-%3-%4.png")
                    .arg(dir, name, dark ? QStringLiteral("dark") : QStringLiteral("light"), lang.left(2));
            QVERIFY2(window->grabWindow().save(file), qPrintable(file));
        }
        // Goes back to Chinese and light whatever was set before the call, so a test running in
        // another language must set it again.
        l10n().applySetting(QStringLiteral("zh_CN"));
        window->setProperty("darkMode", false);
        QTest::qWait(100);
    }
    /// The same at the small and large window sizes (light, Chinese and one other language).
    void shootSizes(const QString &name, const QString &other) {
        // Checked here as well as in shoot(), to skip the resizing and its waits when no pictures
        // are wanted.
        if (qEnvironmentVariable("MAROVANE_SCREENSHOT_DIR").isEmpty()) return;
        const QSize before = window->size();
        for (const QSize size : {QSize(500, 450), QSize(1280, 800)}) {
            window->resize(size);
            QTest::qWait(200);
            // Puts the size into the name, as in home-500x450. The other language is taken in
            // light at 500 wide but in dark at 1280, while Chinese stays light at both.
            shoot(QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()),
                  {{QStringLiteral("zh_CN"), false}, {other, size.width() > 1000}});
        }
        window->resize(before);
        QTest::qWait(200);
    }

    // Must be declared before window: members are destroyed in reverse order, so the scene goes
    // while its engine still exists.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    // Belongs to the window's scene, so it is not deleted here; stays null when the scene could
    // not be created.
    QQuickItem *pageItem = nullptr;
    QString error;
    bool ready = false;
};

} // namespace mv::test

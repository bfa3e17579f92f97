#pragma once
// Builds a window from QML text that imports the app module, and drives it
// like a user: find items by objectName, click them, press keys, type.
#include "support/named_items.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace mv::test {

class QmlScene {
public:
    /// `properties`: the window's required properties (declared in `body`).
    explicit QmlScene(const QByteArray &body, QSize size = {800, 600}, const QVariantMap &properties = {}) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        const QByteArray qml = "import QtQuick\nimport QtQuick.Controls.Basic\nimport QtQuick.Window\n"
                               "import Marovane.App\nWindow {\n id: window\n width: " +
                               QByteArray::number(size.width()) +
                               "; height: " + QByteArray::number(size.height()) + "\n visible: true\n" +
                               body + "\n}\n";
        component.setData(qml, QUrl(QStringLiteral("qrc:/tst_widgets/Scene.qml")));
        window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(properties)));
        error = component.errorString();
        if (window) {
            window->requestActivate();
            ready = QTest::qWaitForWindowExposed(window.get());
            // Keys reach the focused item only once the window is active; on
            // an X server that takes a moment after the window is shown.
            if (ready) QTest::qWaitForWindowActive(window.get(), 3000);
        }
    }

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
    QList<QQuickItem *> findAll(const QString &name) const {
        QList<QQuickItem *> out;
        if (window) collectNamed(window->contentItem(), name, out);
        return out;
    }

    static QPoint centre(QQuickItem *item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    /// Clicks the middle of an item once pending layouts are done.
    void click(QQuickItem *item) const {
        QTest::qWait(30);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(item));
    }
    void clickAt(QPoint p) const { QTest::mouseClick(window.get(), Qt::LeftButton, {}, p); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) const { QTest::keyClick(window.get(), k, m); }
    /// Types Latin-1 text key by key.
    void type(const QString &text) const {
        for (const QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QString error;
    bool ready = false;
};

} // namespace mv::test

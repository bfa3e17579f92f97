#pragma once
// Builds a window from QML text that imports the app module, and drives it
// like a user: find items by objectName, click them, press keys, type.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace mv::test {

class QmlScene {
public:
    explicit QmlScene(const QByteArray &body, QSize size = {800, 600}) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        const QByteArray qml = "import QtQuick\nimport QtQuick.Controls.Basic\nimport QtQuick.Window\n"
                               "import Marovane.App\nWindow {\n id: window\n width: " +
                               QByteArray::number(size.width()) +
                               "; height: " + QByteArray::number(size.height()) + "\n visible: true\n" +
                               body + "\n}\n";
        component.setData(qml, QUrl(QStringLiteral("qrc:/tst_widgets/Scene.qml")));
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        error = component.errorString();
        if (window) {
            window->requestActivate();
            ready = QTest::qWaitForWindowExposed(window.get());
        }
    }

    template<class T = QQuickItem> T *find(const QString &name) const {
        return window ? window->findChild<T *>(name) : nullptr;
    }
    QObject *object(const QString &name) const { return find<QObject>(name); }

    static QPoint centre(QQuickItem *item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void click(QQuickItem *item) const { QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(item)); }
    void clickAt(QPoint p) const { QTest::mouseClick(window.get(), Qt::LeftButton, {}, p); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) const { QTest::keyClick(window.get(), k, m); }
    void type(const QString &text) const { QTest::keyClicks(window.get(), text); }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QString error;
    bool ready = false;
};

} // namespace mv::test

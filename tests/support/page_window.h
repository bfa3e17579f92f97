#pragma once
// A window holding one page of the app, its view-model handed in as the
// page's required property "page": clicks and keys by object name, and
// screenshots in each language and colour scheme (with
// MAROVANE_SCREENSHOT_DIR set).
#include "support/scene_window.h"

namespace mv::test {

/// A window holding one page, its view-model handed in as a required property.
class PageWindow : public SceneWindow {
public:
    PageWindow(const QByteArray &page, QObject *model, QSize size = {680, 580}) {
        const QByteArray qml =
            "import QtQuick\nimport QtQuick.Window\nimport Marovane.App\nWindow {\n id: window\n"
            " required property QtObject model\n property bool darkMode: false\n"
            " onDarkModeChanged: Ui.dark = darkMode\n visible: true\n width: " +
            QByteArray::number(size.width()) + "; height: " + QByteArray::number(size.height()) + "\n " +
            page + " { id: page; objectName: \"page\"; anchors.fill: parent; page: window.model }\n}\n";
        build(qml, QUrl(QStringLiteral("qrc:/page_window/Scene.qml")),
              {{QStringLiteral("model"), QVariant::fromValue(model)}});
        if (window) pageItem = window->findChild<QQuickItem *>(QStringLiteral("page"));
    }

    void opened() const { QMetaObject::invokeMethod(pageItem, "opened"); }
    /// Scrolls the flickable `name` to its end.
    void scrollToEnd(const QString &name) const {
        QObject *f = object(name);
        QVERIFY2(f, qPrintable(name));
        scrollTo(name,
                 std::max(0.0, f->property("contentHeight").toDouble() - f->property("height").toDouble()));
    }
    /// Scrolls the flickable `name` to `y` and lets the screen settle there.
    void scrollTo(const QString &name, qreal y) const {
        QObject *f = object(name);
        QVERIFY2(f, qPrintable(name));
        f->setProperty("contentY", y);
        QString why;
        QVERIFY2(settle(&why), qPrintable(why));
    }

    QQuickItem *pageItem = nullptr;
};

} // namespace mv::test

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
    /// `more`: other view-models the page requires, by property name.
    PageWindow(const QByteArray &page, QObject *model, QSize size = {680, 580},
               const QMap<QString, QObject *> &more = {}) {
        QByteArray declared;
        QByteArray handed;
        QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(model)}};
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
        build(qml, QUrl(QStringLiteral("qrc:/page_window/Scene.qml")), properties);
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

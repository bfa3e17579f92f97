// The yardstick of the start-up benchmark: a bare Qt Quick window with one
// rectangle and one line of text, reporting like the client's start-up probe
// ("first-frame", then "rss-kb N" a second later) and ending.
#include "shell/startup_probe.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    QQuickWindow view;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle { anchors.fill: parent; color: \"#f5f5f5\"\n"
                      "  Text { anchors.centerIn: parent; text: \"Hello\" } }\n",
                      QUrl());
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) return 1;
    root->setParentItem(view.contentItem());
    mv::watchStartupProbe(view, [] { QCoreApplication::exit(0); });
    view.resize(680, 580);
    view.show();
    return app.exec();
}

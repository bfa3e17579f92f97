// The yardstick of the start-up benchmark: a bare Qt Quick window with one
// rectangle and one line of text, reporting like the client's start-up probe
// ("first-frame", then "rss-kb N" a second later) and ending.
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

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
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [connection] {
        QObject::disconnect(*connection);
        std::printf("first-frame\n");
        std::fflush(stdout);
        QTimer::singleShot(1000, [] {
            QFile status(QStringLiteral("/proc/self/status"));
            qint64 rss = 0;
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray &line : status.readAll().split('\n'))
                    if (line.startsWith("VmRSS:"))
                        rss = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            std::printf("rss-kb %lld\n", static_cast<long long>(rss));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
    view.resize(680, 580);
    view.show();
    return app.exec();
}

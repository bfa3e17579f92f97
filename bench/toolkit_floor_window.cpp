// The second yardstick of the start-up benchmark: the bare window plus only
// the toolkit pieces the client cannot start without, and nothing of the
// client itself. A widgets application (the tray menu is a widget), Qt Quick
// Controls on screen, one HTTPS request (TLS for the backend) and one
// keychain read (the stored session). Reports like the client's start-up
// probe ("first-frame", then "rss-kb N" a second later) and ends.
#include "shell/startup_probe.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <qt6keychain/keychain.h>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QQuickWindow view;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\n"
                      "Rectangle { anchors.fill: parent; color: \"#f5f5f5\"\n"
                      "  Text { anchors.centerIn: parent; text: \"Hello\" }\n"
                      "  ColumnLayout { Button { text: \"Go\" } TextField {} Switch {} "
                      "ComboBox { model: 3 } Popup {} } }\n",
                      QUrl());
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) return 1;
    root->setParentItem(view.contentItem());

    QNetworkAccessManager network;
    // Nobody answers there; the request only brings TLS up.
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:9/"))));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    auto *read = new QKeychain::ReadPasswordJob(QStringLiteral("toolkit-floor"));
    read->setKey(QStringLiteral("session"));
    read->start();

    mv::watchStartupProbe(view, [] { QCoreApplication::exit(0); });
    view.resize(680, 580);
    view.show();
    return app.exec();
}

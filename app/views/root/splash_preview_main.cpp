// The splash screen, rendered for a look or a screenshot (docs/screens/).
//
//     marovane-splash-preview [--dark] [--lang zh_CN|en|ja|ru]
//                             [--width 680] [--height 580] [--screenshot out.png]
#include "widgets/preview_host.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cstdio>

// Shows the splash screen in its own window, built from a small inline QML document, and
// optionally saves a screenshot and quits. The options must be added before the parser runs, and
// the view must be prepared before its engine compiles the component. A missing context or a
// failed build ends the program with code 1.
int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Marovane"));
    app.setOrganizationName(QStringLiteral("MarovaneSplashPreview"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The splash screen."));
    parser.addHelpOption();
    // The main window's default size.
    const mv::preview::ViewOptions options(680, 580);
    options.addTo(parser);
    parser.process(app);

    // Held until main returns, so it outlives the view declared after it.
    const auto context = mv::preview::privateContext(parser.value(options.lang));
    if (!context) return 1;

    QQuickView view;
    mv::preview::prepareView(view, QStringLiteral("Marovane splash"));
    QQmlComponent component(view.engine());
    component.setData(QByteArrayLiteral(R"(
import QtQuick
import Marovane.App
Item {
    property bool darkScheme: false
    Component.onCompleted: Ui.dark = darkScheme
    SplashScreen { anchors.fill: parent }
}
)"),
                      QUrl(QStringLiteral("qrc:/Marovane/App/SplashPreview.qml")));
    // Initial properties are set before Component.onCompleted runs, so Ui.dark receives the
    // command line's choice and not the default false.
    auto *root = qobject_cast<QQuickItem *>(
        component.createWithInitialProperties({{QStringLiteral("darkScheme"), parser.isSet(options.dark)}}));
    // Null when the QML failed to compile or its root is no QQuickItem.
    if (!root) {
        for (const auto &e : component.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    // The item already exists, so the view gets it together with its component and needs no source
    // address.
    view.setContent(QUrl(), &component, root);
    view.resize(options.size(parser));
    view.show();

    // The entrance (fade and grow) is over after 900 ms.
    if (parser.isSet(options.screenshot))
        mv::preview::screenshotThenQuit(view, parser.value(options.screenshot), 1500);
    return app.exec();
}

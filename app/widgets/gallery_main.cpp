// The widget gallery: every shared widget in its states, in a window of its own.
//
//     marovane-gallery --gallery [--dark] [--lang zh_CN|en] [--scale 1.2]
//                      [--open dialog|options|sheet|list|add|message|link]
//                      [--screenshot out.png] [--width 1000] [--height 1180]
//
// With --screenshot the window is rendered once the entrance animations are
// over, saved, and the program ends.
#include "widgets/preview_host.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Marovane"));
    app.setOrganizationName(QStringLiteral("MarovaneGallery"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The shared widgets of the client, in their states."));
    parser.addHelpOption();
    const QCommandLineOption gallery(QStringLiteral("gallery"), QStringLiteral("Show the widget gallery."));
    const QCommandLineOption scale(QStringLiteral("scale"), QStringLiteral("Text scale, 0.8 to 1.4."),
                                   QStringLiteral("factor"), QStringLiteral("1.0"));
    const QCommandLineOption open(QStringLiteral("open"), QStringLiteral("Dialog or sheet to open."),
                                  QStringLiteral("name"));
    const mv::preview::ViewOptions options(1000, 1180);
    options.addTo(parser);
    parser.addOptions({gallery, scale, open});
    parser.process(app);

    // A private home: looking at the widgets never touches the user's files.
    const auto context = mv::preview::privateContext(parser.value(options.lang));
    if (!context) return 1;

    QQuickView view;
    mv::preview::prepareView(view, QStringLiteral("Marovane widgets"));
    if (!mv::preview::loadInto(view, QUrl(QStringLiteral("qrc:/Marovane/App/Gallery.qml")),
                               {{QStringLiteral("openOnStart"), parser.value(open)},
                                {QStringLiteral("darkScheme"), parser.isSet(options.dark)},
                                {QStringLiteral("textScale"), parser.value(scale).toDouble()}}))
        return 1;
    view.resize(options.size(parser));
    view.show();

    if (parser.isSet(options.screenshot))
        mv::preview::screenshotThenQuit(view, parser.value(options.screenshot), 1500);
    return app.exec();
}

// The home tab in one of its states, rendered for a look or a screenshot.
//
//     marovane-home-preview [--state disconnected|connecting|connected|notice|announcement]
//                           [--dark] [--lang zh_CN|en] [--scale 1.4]
//                           [--width 900] [--height 600] [--banner] [--screenshot out.png]
#include "widgets/preview_host.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Marovane"));
    app.setOrganizationName(QStringLiteral("MarovaneHomePreview"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The home tab in one of its states."));
    parser.addHelpOption();
    const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("State to show."),
                                   QStringLiteral("name"), QStringLiteral("disconnected"));
    const QCommandLineOption dark(QStringLiteral("dark"), QStringLiteral("Dark colour scheme."));
    const QCommandLineOption lang(QStringLiteral("lang"), QStringLiteral("Language (zh_CN, en, ru)."),
                                  QStringLiteral("code"), QStringLiteral("zh_CN"));
    const QCommandLineOption scale(QStringLiteral("scale"), QStringLiteral("Text scale, 0.8 to 1.4."),
                                   QStringLiteral("factor"), QStringLiteral("1.0"));
    const QCommandLineOption shot(QStringLiteral("screenshot"), QStringLiteral("Render to a PNG and quit."),
                                  QStringLiteral("file"));
    const QCommandLineOption width(QStringLiteral("width"), QStringLiteral("Window width."),
                                   QStringLiteral("px"), QStringLiteral("900"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("Window height."),
                                    QStringLiteral("px"), QStringLiteral("600"));
    const QCommandLineOption banner(QStringLiteral("banner"), QStringLiteral("Show the advertising banner."));
    parser.addOptions({state, dark, lang, scale, shot, width, height, banner});
    parser.process(app);

    // A private home: a look at the tab never touches the user's files.
    const auto context = mv::preview::privateContext(parser.value(lang));
    if (!context) return 1;

    QQuickView view;
    mv::preview::prepareView(view, QStringLiteral("Marovane home"));
    if (!mv::preview::loadInto(view, QUrl(QStringLiteral("qrc:/Marovane/App/HomePreview.qml")),
                               {{QStringLiteral("previewState"), parser.value(state)},
                                {QStringLiteral("darkScheme"), parser.isSet(dark)},
                                {QStringLiteral("textScale"), parser.value(scale).toDouble()},
                                {QStringLiteral("withBanner"), parser.isSet(banner)}}))
        return 1;
    view.resize(parser.value(width).toInt(), parser.value(height).toInt());
    view.show();

    if (parser.isSet(shot)) mv::preview::screenshotThenQuit(view, parser.value(shot), 1200);
    return app.exec();
}

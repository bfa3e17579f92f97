// The home tab in one of its states, rendered for a look or a screenshot.
//
//     marovane-home-preview [--state disconnected|connecting|connected|notice|announcement]
//                           [--dark] [--lang zh_CN|en] [--scale 1.4]
//                           [--width 900] [--height 600] [--banner] [--tab 2]
//                           [--notice 流量已用完，请购买流量包 …] [--loading]
//                           [--screenshot out.png]
//
// The notice state raises the plan gate's notice; each --notice is another
// source text queued after it (or in its place in other states), and
// --loading shows the loading chip of the narrow layout below the card.
#include "controller/controller_notices.h"
#include "state/status_notices.h"
#include "widgets/preview_host.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QKeyEvent>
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
    const QCommandLineOption scale(QStringLiteral("scale"), QStringLiteral("Text scale, 0.8 to 1.4."),
                                   QStringLiteral("factor"), QStringLiteral("1.0"));
    const mv::preview::ViewOptions options(900, 600);
    const QCommandLineOption banner(QStringLiteral("banner"), QStringLiteral("Show the advertising banner."));
    const QCommandLineOption tabs(QStringLiteral("tab"),
                                  QStringLiteral("Press Tab this many times once shown (keyboard focus)."),
                                  QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption notice(QStringLiteral("notice"),
                                    QStringLiteral("A notice to raise (a source text)."),
                                    QStringLiteral("text"));
    const QCommandLineOption loading(QStringLiteral("loading"), QStringLiteral("Show the loading chip."));
    options.addTo(parser);
    parser.addOptions({state, scale, banner, tabs, notice, loading});
    parser.process(app);

    // A private home: a look at the tab never touches the user's files.
    const auto context = mv::preview::privateContext(parser.value(options.lang));
    if (!context) return 1;

    mv::StatusNoticeModel notices;
    notices.setLoadingState(parser.isSet(loading), true);
    QQuickView view;
    mv::preview::prepareView(view, QStringLiteral("Marovane home"));
    if (!mv::preview::loadInto(view, QUrl(QStringLiteral("qrc:/Marovane/App/HomePreview.qml")),
                               {{QStringLiteral("previewState"), parser.value(state)},
                                {QStringLiteral("darkScheme"), parser.isSet(options.dark)},
                                {QStringLiteral("textScale"), parser.value(scale).toDouble()},
                                {QStringLiteral("withBanner"), parser.isSet(banner)},
                                {QStringLiteral("notices"), QVariant::fromValue(&notices)}}))
        return 1;
    if (parser.value(state) == u"notice") notices.message(mv::ControllerNotices::usedUp);
    for (const QString &text : parser.values(notice))
        notices.message(text);
    view.resize(options.size(parser));
    view.show();
    const int presses = parser.value(tabs).toInt();
    if (presses > 0) view.requestActivate();
    QTimer::singleShot(600, &view, [&view, presses] {
        for (int i = 0; i < presses; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
            QGuiApplication::sendEvent(&view, &press);
            QGuiApplication::sendEvent(&view, &release);
        }
    });

    if (parser.isSet(options.screenshot))
        mv::preview::screenshotThenQuit(view, parser.value(options.screenshot), 1200);
    return app.exec();
}

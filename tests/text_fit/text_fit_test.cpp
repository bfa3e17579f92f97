// Every screen the root can show, in each language and at the small, default
// and large window sizes, checked for texts that do not fit their box: the
// home and account tabs of a signed-in client (the real program against the
// fake backend) and every page of the root's routes, so a new page is checked
// as soon as it has a route.
#include "text_fit_check.h"
#include "text_fit_tests.h"

#include "../e2e/e2e_client.h"
#include "l10n/l10n.h"
#include "providers/account_cells.h"
#include "providers/cell_container.h"
#include "state/global_user.h"
#include "support/launch.h"
#include "support/screen_settle.h"
#include "views/root/app_root.h"
#include "views/root/navigator.h"
#include "views/root/page_route.h"

#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace mv::test {

namespace {

// Tests textFitProblems first on one-text QML scenes whose verdict is known, then uses it on the
// real window of a signed-in client. The language slots all end in checkScreens, which gets the
// client from signedInClient, walks the tabs and routes once per window size and text scale, and
// gathers the findings so that one run reports them together. Client and fake backend are shared
// by the language slots, so a run must leave the text scale and language as the next one expects
// them. cleanupTestCase releases both.
struct Size {
    const char *name;
    QSize size;
};
// checkScreens picks these by index, so a new size must also be added to its list of passes.
const Size kSizes[] = {{"small", {500, 450}}, {"default", {680, 580}}, {"large", {1280, 800}}};

/// The engine's Ui singleton (the widgets' look: text scale, colours).
QObject *uiOf(QQuickWindow &window) {
    // The window's content item is not made by QML, so the engine is taken from its first child.
    // value(0) gives null where a plain index would assert on an empty list.
    QQmlEngine *engine = qmlEngine(window.contentItem()->childItems().value(0));
    // A negative id means that no such type is registered. uiOf then returns null, which
    // checkScreens turns into a failure.
    const int type = qmlTypeId("Marovane.App", 1, 0, "Ui");
    return engine && type >= 0 ? engine->singletonInstance<QObject *>(type) : nullptr;
}

/// Lets the window lay out and draw what changed, a page's entrance included.
void settle(QQuickWindow &window) {
    QString why;
    QVERIFY2(waitUntilStill(&window, &why), qPrintable(why));
}

} // namespace

// Defined here and not in the header, where the client and the backend are only forward declared:
// unique_ptr needs the complete types to delete them.
TextFitTest::TextFitTest() = default;
TextFitTest::~TextFitTest() = default;

// Each row is the source of one Text, placed in a 300 by 200 item by the test. `fits` says whether
// the checker must stay silent about it.
void TextFitTest::checkerFindsTextsThatDoNotFit_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("fits");
    QTest::newRow("short label") << QByteArray("Text { width: 200; text: \"Connect\" }") << true;
    QTest::newRow("label wider than its box")
        << QByteArray("Text { width: 40; text: \"Автоподключение\" }") << false;
    // What an elided text paints does lie inside its box, so comparing widths alone would pass
    // this row.
    QTest::newRow("elided label")
        << QByteArray("Text { width: 60; elide: Text.ElideRight; text: \"Tap to connect\" }") << false;
    // Same width and elide mode as the row before. The declared property is what turns the verdict
    // round.
    QTest::newRow("elided outside text declared so")
        << QByteArray("Text { property bool elidesByDesign: true; width: 60; elide: Text.ElideRight; "
                      "text: \"HK-01 Premium IPLC\" }")
        << true;
    // Text.Wrap breaks inside a word only when the word alone is wider than the line, as these 15
    // letters are at 60 pixels.
    QTest::newRow("word broken by Wrap")
        << QByteArray("Text { width: 60; wrapMode: Text.Wrap; text: \"Автоподключение\" }") << false;
    QTest::newRow("words wrapped between them")
        << QByteArray(
               "Text { width: 120; wrapMode: Text.Wrap; text: \"tap to connect to the fastest node\" }")
        << true;
    // Chinese has no spaces and may break between characters. A checker that took the whole run
    // for one word would report it wrongly.
    QTest::newRow("Chinese wrapped between characters")
        << QByteArray("Text { width: 40; wrapMode: Text.Wrap; text: \"点击连线以连接最快的节点\" }") << true;
    // Every word fits into 80 pixels, but the six together need more than the one line allowed.
    QTest::newRow("over its line limit")
        << QByteArray("Text { width: 80; wrapMode: Text.WordWrap; maximumLineCount: 1; "
                      "text: \"one two three four five six\" }")
        << false;
    // The font may shrink down to 4 pixels to fit the width of 40, so the size to judge is the one
    // in use after shrinking.
    QTest::newRow("shrinks to fit by design")
        << QByteArray("Text { width: 40; height: 20; fontSizeMode: Text.HorizontalFit; minimumPixelSize: 4; "
                      "text: \"Disconnecting\" }")
        << true;
    QTest::newRow("hidden text") << QByteArray("Text { visible: false; width: 10; text: \"Disconnecting\" }")
                                 << true;
}

void TextFitTest::checkerFindsTextsThatDoNotFit() {
    QFETCH(QByteArray, text);
    QFETCH(bool, fits);
    // Declared before the component and the scene, so that it is destroyed after both.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nItem { width: 300; height: 200\n" + text + "\n}\n", QUrl());
    // create() returns null when the row's QML does not compile. The component's error then
    // becomes the failure message.
    std::unique_ptr<QObject> scene(component.create());
    QVERIFY2(scene, qPrintable(component.errorString()));
    auto *item = qobject_cast<QQuickItem *>(scene.get());
    const QStringList problems = textFitProblems(item, QRectF(0, 0, 300, 200));
    // Checks both directions: a fitting row must give an empty list, any other row at least one
    // problem.
    QVERIFY2(problems.isEmpty() == fits, qPrintable(problems.join(u'\n')));
}

void TextFitTest::chineseScreensFitTheirTexts() {
    checkScreens("zh_CN");
}
void TextFitTest::englishScreensFitTheirTexts() {
    checkScreens("en");
}
void TextFitTest::japaneseScreensFitTheirTexts() {
    checkScreens("ja");
}
void TextFitTest::russianScreensFitTheirTexts() {
    checkScreens("ru");
}

// Runs after the last test function. The client goes first because it was built on a reference to
// the backend; `fail` in signedInClient keeps the same order.
void TextFitTest::cleanupTestCase() {
    m_client.reset();
    m_fake.reset();
}

// An existing client counts as signed in, because every failure below resets it. `why` is written
// only on failure.
bool TextFitTest::signedInClient(QString *why) {
    if (m_client) return true;
    const auto fail = [&](const QString &reason) {
        // The next language starts afresh instead of using a client that is not signed in.
        m_client.reset();
        m_fake.reset();
        *why = reason;
        return false;
    };
    m_fake = std::make_unique<FakeBackendProcess>();
    QString error;
    if (!m_fake->start(&error)) return fail(error);
    m_client = std::make_unique<E2eClient>(*m_fake);
    if (!m_client->waitReady())
        return fail(QStringLiteral("the splash never gave way to the tab navigation"));
    auto user = cellContainer().notifier(globalUserProvider);
    // Signs in through the user notifier instead of the login form. The call only starts the work;
    // the wait below lets it finish.
    auto signingIn =
        launch(user->login(FakeBackendProcess::demoAccount(), FakeBackendProcess::demoPassword()));
    if (!m_client->until([&] { return signingIn.done(); }))
        return fail(QStringLiteral("the sign-in never ended"));
    // The error is looked at first, so get() is reached only by a sign-in that ended without one.
    // A plain false result is a failure too.
    if (*signingIn.error || !signingIn.get())
        return fail(QStringLiteral("the demo account's sign-in failed"));
    // A finished sign-in does not yet mean that the user's record is there, so this is a wait of
    // its own.
    if (!m_client->until([&] { return user->value().userInfo.has_value(); }))
        return fail(QStringLiteral("the account's records never loaded"));
    // The condition never holds, so this waits out the full limit. Its result is ignored on
    // purpose.
    m_client->until([] { return false; }, 1500); // the start-up dialogs come and go
    return true;
}

void TextFitTest::checkScreens(const char *language) {
    // Skips before signedInClient, so no backend or client is started on other platforms.
    if (QGuiApplication::platformName() != u"xcb") QSKIP("renders the real window (the Xvfb pass)");
    QString why;
    QVERIFY2(signedInClient(&why), qPrintable(why));
    E2eClient &client = *m_client;
    QQuickWindow &window = client.window();
    Navigator &navigator = client.root()->navigator();
    const QMetaEnum routes = QMetaEnum::fromType<PageRoutes::Route>();
    QStringList problems;
    // Settles before measuring, since a page still moving in would be judged at a passing
    // position. The prefix `where` tells the same text apart on different screens.
    const auto look = [&](const QString &where) {
        settle(window);
        const QRectF area(0, 0, window.width(), window.height());
        for (const QString &line : textFitProblems(window.contentItem(), area))
            problems << where + QStringLiteral(": ") + line;
    };
    QObject *ui = uiOf(window);
    QVERIFY(ui);
    // The language at each size, then at the largest text scale.
    struct Pass {
        Size size;
        double textScale;
    };
    // The last pass repeats the default size with larger text. It has its own name so that its
    // findings are not mixed up with those of the second pass.
    const QList<Pass> passes = {
        {kSizes[0], 1.0}, {kSizes[1], 1.0}, {kSizes[2], 1.0}, {{"default, text 1.4", {680, 580}}, 1.4}};
    l10n().applySetting(QString::fromLatin1(language));
    for (const Pass &pass : passes) {
        const Size &size = pass.size;
        // Set in every pass, before the resize, so that the layout that gets checked uses both new
        // values.
        ui->setProperty("textScale", pass.textScale);
        QString unsized;
        QVERIFY2(resizeWindow(&window, size.size, &unsized), qPrintable(unsized));
        const QString at = QStringLiteral("%1 %2").arg(QLatin1String(language), QLatin1String(size.name));
        for (int tab : {0, 1}) {
            client.dismissHomeDialogs();
            // A page left open would cover the tab bar, so the window goes back to the tabs and
            // comes to rest before the click.
            navigator.popToTabs();
            settle(window);
            QVERIFY(client.click(QStringLiteral("tabItem%1").arg(tab)));
            look(at + (tab == 0 ? QStringLiteral(" home tab") : QStringLiteral(" account tab")));
        }
        // The routes come from the enum's meta-object, so a new enumerator is visited without a
        // change here. None names no page and is passed over.
        for (int i = 0; i < routes.keyCount(); ++i) {
            const auto route = PageRoutes::Route(routes.value(i));
            if (route == PageRoutes::None) continue;
            client.dismissHomeDialogs();
            navigator.open(route);
            look(at + QStringLiteral(" page ") + QLatin1String(routes.key(i)));
            // Goes back after each page, so that the next one opens over the tabs and not on top
            // of this page.
            navigator.popToTabs();
        }
    }
    // The next language uses the same client and would otherwise start with text at 1.4.
    ui->setProperty("textScale", 1.0);
    l10n().applySetting(QStringLiteral("zh_CN"));
    // Lines carry language, size and screen, so this merges only equal findings on one screen,
    // such as repeated rows of a list. The count below is of what remains.
    problems.removeDuplicates();
    // The failure message gives only the number, so the findings are printed first.
    for (const QString &problem : problems)
        qWarning().noquote() << problem;
    QVERIFY2(problems.isEmpty(),
             qPrintable(QStringLiteral("%1 texts do not fit (listed above)").arg(problems.size())));
}

} // namespace mv::test

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_text_fit_tests.cpp"

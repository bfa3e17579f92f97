/*
 * Loads HomeTab into a real window over a HomeViewModel and checks what appears on screen; the
 * AdPicture cases run on tables of steps with no window. Both window tests build a HomeRig, create
 * the scene from inline QML with the view model as its required property, wait for exposure, then
 * drive the view model and look items up by objectName. Two kinds of time meet here: the test
 * moves the rig's clock by hand, while rendering, picture loading and fades need the real event
 * loop, hence the QTRY waits. The window is declared after the rig and the engine, so it is
 * destroyed before them.
 */
#include "app_context.h"
#include "home_rig.h"
#include "home_tests.h"
#include "views/root/view_services.h"

#include "l10n/l10n.h"
#include "platform/completer.h"
#include "views/home/ad_picture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <atomic>

using namespace mv;
using namespace mv::test;
using namespace std::chrono_literals;

namespace {

// Depth-first search of the visual tree (childItems, not QObject children), with root itself as a
// candidate and the first match winning. A null root gives nullptr, so the result of one lookup
// can be passed straight into the next.
QQuickItem *findItem(QQuickItem *root, const QString &name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name)) return found;
    return nullptr;
}

} // namespace

// Walks one window through its states in sequence: idle tab, announcement, keyboard focus, popup
// ad. Each stage leaves the screen free for the next, so the popup is held back until the
// announcement has closed and the focus checks are over.
void HomeTabQmlTest::tabShowsStatesAndAnnouncementAsPlainText() {
    l10n().applySetting(QStringLiteral("zh_CN"));
    HomeRig home(QStringLiteral("live"));
    AnnouncementItem shown;
    // A title of spaces only counts as no title: the dialog is expected to show 系统公告 instead.
    shown.title = QStringLiteral("  ");
    // Markup on purpose. Rendered as rich text it would turn bold and ask for the image; the test
    // wants these very characters on screen.
    shown.content = QStringLiteral("<b>维护</b><img src=\"http://127.0.0.1:1/x.png\">");
    shown.version = 2;
    shown.updatedAt = QStringLiteral("2026-03-01 08:00");
    HomeStartup::Steps steps;
    steps.checkUpdate = []() -> QCoro::Task<> { co_return; };
    steps.refreshSubscriptionInBackground = [] {};
    // The user data refresh answers false here, yet the announcement is still expected and no
    // notice may appear.
    steps.refreshUserData = []() -> QCoro::Task<bool> { co_return false; };
    steps.refreshPlans = []() -> QCoro::Task<bool> { co_return true; };
    steps.getCurrentAnnouncement = [shown]() -> QCoro::Task<CurrentAnnouncementResult> {
        co_return CurrentAnnouncementResult{true, shown};
    };
    steps.hasRead = [](qint64) -> QCoro::Task<bool> { co_return false; };
    steps.markReadLocally = [](qint64) -> QCoro::Task<> { co_return; };
    steps.markAnnouncementRead = [](qint64 v) -> QCoro::Task<AnnouncementReadResult> {
        co_return AnnouncementReadResult{true, v};
    };
    // The popup ad waits until the test lets it come; its picture's address
    // refuses connections, so the picture fails.
    Completer<bool> popupGate;
    // The spaces around the name must be gone from the popup's title, while the address must come
    // through unchanged.
    AdItem popupAd;
    popupAd.adName = QStringLiteral("  新年特惠  ");
    popupAd.fileUrl = QStringLiteral("http://127.0.0.1:1/ad.png");
    steps.fetchPopupAds = [popupGate, popupAd]() -> QCoro::Task<std::vector<AdItem>> {
        // Copies of a Completer share one state: completing popupGate further down resumes the
        // coroutine that waits on this copy.
        Completer<bool> gate = popupGate;
        co_await gate;
        co_return std::vector<AdItem>{popupAd};
    };
    home.showTab();
    // The earlier view model goes before its replacement is built, so the two never work on the
    // one controller at the same time. The replacement takes the steps and seams set up here.
    home.vm.reset();
    HomeSeams seams;
    // The seams hold home by reference, which works because the view model that keeps them is
    // itself owned by home. Without a user in the rig the account is a default, empty state.
    seams.account = [&home] { return home.rig.user.value_or(GlobalUserState{}); };
    seams.notify = [&home](const QString &text, const QVariantMap &) { home.notices << text; };
    seams.ensureSubscribeUrl = [](bool) -> QCoro::Task<bool> { co_return true; };
    seams.ads = []() -> AdService * { return nullptr; };
    home.vm = std::make_unique<HomeViewModel>(*home.rig.controller, AppContext::current()->viewServices(),
                                              seams, steps);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The URL only names the inline source, as the base for relative paths and in error messages;
    // no such resource has to exist.
    component.setData(
        "import QtQuick\nimport QtQuick.Window\nimport Marovane.App\n"
        "Window { id: w; width: 380; height: 400; visible: true; required property HomeViewModel vm\n"
        "HomeTab { anchors.fill: parent; vm: w.vm } }",
        QUrl(QStringLiteral("qrc:/tst_home/Scene.qml")));
    // vm is a required property, so it has to be given at creation; setting it afterwards would be
    // too late and creation would fail. The cast also gives null if the root is not a window, and
    // the check below then prints the component's errors.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
        component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(home.vm.get())}})));
    QVERIFY2(window, qPrintable(component.errorString()));
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem *root = window->contentItem();

    QQuickItem *label = findItem(root, QStringLiteral("connectLabel"));
    QVERIFY(label);
    QCOMPARE(label->property("text").toString(), QStringLiteral("点击连线"));
    // At the minimum window size the page scrolls instead of squeezing the button below 150.
    QVERIFY(findItem(root, QStringLiteral("connectButton"))->width() >= 150);
    QCOMPARE(findItem(root, QStringLiteral("planText"))->property("text").toString(),
             QStringLiteral("购买流量包.高速畅玩"));
    // The status card is one row of its own height: no traffic figures under it.
    QQuickItem *card = findItem(root, QStringLiteral("statusCard"));
    QVERIFY(card);
    QCOMPARE(card->height(), 56.0); // at text scale 1
    QVERIFY(!findItem(card, QStringLiteral("trafficRow")));

    // The first frame starts the sequence; the announcement shows, as plain text.
    home.time->clock.runDue();
    // Work that signing in puts on the rig's clock comes too late for the first runDue, hence the
    // second one.
    home.vm->startup().setSignedIn(true);
    home.time->clock.runDue();
    QTRY_VERIFY(home.vm->announcementOpen());
    QTRY_VERIFY(findItem(root, QStringLiteral("announcementContent")) ||
                window->findChild<QObject *>(QStringLiteral("announcementContent")));
    // The dialog's content may hang in the QObject tree or only in the visual tree, so both are
    // searched. The visual search starts at the content item's parent where there is one, to take
    // in its siblings as well.
    QObject *content = window->findChild<QObject *>(QStringLiteral("announcementContent"));
    if (!content)
        content = findItem(window->contentItem()->parentItem() ? window->contentItem()->parentItem() : root,
                           QStringLiteral("announcementContent"));
    QVERIFY(content);
    QCOMPARE(content->property("text").toString(), shown.content);
    QCOMPARE(content->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(home.vm->announcementTitle(), QStringLiteral("系统公告"));

    home.vm->confirmAnnouncement();
    QTRY_VERIFY(!home.vm->announcementOpen());
    // The fake read steps all succeed, so closing the announcement must leave no message behind.
    QVERIFY(home.notices.isEmpty());

    // The kit's focus ring goes round the connect button while the keyboard
    // has put the focus there (not after a closed dialog gave it back), and
    // leaves with the focus.
    QQuickItem *button = findItem(root, QStringLiteral("connectButton"));
    QQuickItem *ring = findItem(button, QStringLiteral("focusRing"));
    QVERIFY(ring);
    QVERIFY(!ring->isVisible());
    // An item gets active focus only in an active window; without this the ring would never show.
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The focus reason matters: the ring answers to focus that came by keyboard, and
    // TabFocusReason makes this call count as that.
    button->forceActiveFocus(Qt::TabFocusReason);
    QTRY_VERIFY(ring->isVisible());
    QTest::keyClick(window.get(), Qt::Key_Tab);
    QTRY_VERIFY(!button->hasActiveFocus());
    // No waiting here: once the button has lost the focus, the ring must already be gone.
    QVERIFY(!ring->isVisible());

    // The popup ad opens on the placeholder while its picture loads; the
    // picture fails, so the designed card shows, titled with the ad's name.
    popupGate.complete(true);
    QTRY_VERIFY(home.vm->popupOpen());
    QCOMPARE(home.vm->popupImage(), popupAd.fileUrl);
    QCOMPARE(home.vm->popupTitle(), QStringLiteral("新年特惠"));
    // The refused connection is reported through the event loop, so the look reaches Card only
    // after some turns of it.
    QTRY_COMPARE(home.vm->popupLook(), AdLooks::Card);
    QQuickItem *overlay = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : root;
    QQuickItem *popupCard = findItem(overlay, QStringLiteral("popupCard"));
    QVERIFY(popupCard);
    QTRY_VERIFY(popupCard->isVisible());
    QVERIFY(popupCard->height() > 100);
    QCOMPARE(findItem(popupCard, QStringLiteral("popupCardTitle"))->property("text").toString(),
             QStringLiteral("新年特惠"));
    // The picture item is still there, only hidden; findItem must find it for this line to work.
    QVERIFY(!findItem(overlay, QStringLiteral("popupPicture"))->isVisible());
    home.vm->closePopup();
    QTRY_VERIFY(!popupCard->isVisible());
    // Closing clears the address but leaves the look at Card, so nothing flips back to the loading
    // placeholder.
    QCOMPARE(home.vm->popupLook(), AdLooks::Card);
    QVERIFY(home.vm->popupImage().isEmpty());
}

// Counts the frames the window swaps to show that a connected tab is still between clock ticks. An
// animation left running, even an invisible one that keeps asking for updates, would show up as
// extra frames.
void HomeTabQmlTest::connectedTabDrawsOnlyForItsClock() {
    l10n().applySetting(QStringLiteral("zh_CN"));
    HomeRig home(QStringLiteral("live"));
    QVERIFY(home.startCore());
    ConnectFlow &flow = *home.vm->connection();

    // Counted on the render thread; outlives the window.
    std::atomic<int> frames{0};
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport QtQuick.Window\nimport Marovane.App\n"
        "Window { id: w; width: 680; height: 580; visible: true; required property HomeViewModel vm\n"
        "HomeTab { anchors.fill: parent; vm: w.vm } }",
        QUrl(QStringLiteral("qrc:/tst_home/Idle.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
        component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(home.vm.get())}})));
    QVERIFY2(window, qPrintable(component.errorString()));
    // With a threaded render loop frameSwapped comes from the render thread. The direct connection
    // counts it right there, which is why the counter is atomic; a queued call would count late,
    // when the GUI thread gets to it.
    QObject::connect(
        window.get(), &QQuickWindow::frameSwapped, window.get(), [&frames] { ++frames; },
        Qt::DirectConnection);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Where no frame is ever drawn, the checks for zero frames would pass without proving
    // anything, so the test is skipped.
    if (!QTest::qWaitFor([&] { return frames > 0; }, 5000))
        QSKIP("this platform produces no frames for a window");

    // Connected through the button's flow: the ring turns, then fades.
    flow.tap();
    QVERIFY(home.pumpUntil([&] { return flow.status() == ConnectFlow::Connected; }));
    QVERIFY(flow.showRunningTime());
    QQuickItem *clock = findItem(window->contentItem(), QStringLiteral("runningTime"));
    QVERIFY(clock);
    // Frames drawn while the clock stands still for `ms` of real time.
    const auto framesWhileStill = [&frames](int ms) {
        const int before = frames;
        QTest::qWait(ms); // real time: counts the frames the window draws by itself meanwhile
        return frames - before;
    };
    // The toast of the connection goes (after a second of real time) and the
    // fades settle; after that the screen is still.
    QQuickItem *toast = findItem(window->contentItem(), QStringLiteral("toastBar"));
    QVERIFY(toast);
    QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 10000);
    // Waits for one span of 500 ms without a frame, for at most 20 spans, about 10 s. The longer
    // span of 1500 ms after it catches a repaint that comes only once a second and could slip
    // between two short ones.
    bool settled = false;
    for (int span = 0; span < 20 && !settled; ++span)
        settled = framesWhileStill(500) == 0;
    QVERIFY(settled);
    QCOMPARE(framesWhileStill(1500), 0);

    // Each second of the clock changes the running time, and draws for it alone.
    for (int tick = 0; tick < 3; ++tick) {
        const QString shown = clock->property("text").toString();
        // Taken before the clock moves, so the frame caused by the tick itself is counted.
        const int before = frames;
        home.time->clock.advance(1s);
        // The text must have changed by the time advance returns; only the drawing is waited for.
        QVERIFY(clock->property("text").toString() != shown);
        QTRY_VERIFY(frames > before);
        QCOMPARE(framesWhileStill(600), 0);
        // A tick may cost two frames, not more: from 40, a count of 41 or 42 passes and 43 fails.
        QVERIFY2(frames - before <= 2, qPrintable(QString::number(frames - before)));
    }
    // Less than a second changes no digit, and draws nothing.
    const QString shown = clock->property("text").toString();
    const int before = frames;
    home.time->clock.advance(400ms);
    QCOMPARE(clock->property("text").toString(), shown);
    QCOMPARE(framesWhileStill(600), 0);
    // framesWhileStill starts counting only when called; this wider difference also covers a frame
    // drawn during the advance itself.
    QCOMPARE(frames - before, 0);
}

// The changes column is the number of calls that returned true, meaning the look changed. A fresh
// AdPicture already stands at Card, so showing an empty address counts 0.
void HomeTabQmlTest::adPictureLooks_data() {
    // Steps: "show <url>" or "done <url> ok|failed", applied in order.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("look");
    QTest::addColumn<int>("changes");
    const QString a = QStringLiteral("https://a/1.png");
    QTest::newRow("no address: the card") << QStringList{"show "} << int(AdLooks::Card) << 0;
    QTest::newRow("an address: loading") << QStringList{"show " + a} << int(AdLooks::Loading) << 1;
    QTest::newRow("loaded: the picture")
        << QStringList{"show " + a, "done " + a + " ok"} << int(AdLooks::Picture) << 2;
    QTest::newRow("failed: back to the card")
        << QStringList{"show " + a, "done " + a + " failed"} << int(AdLooks::Card) << 2;
    QTest::newRow("an answer about another address changes nothing")
        << QStringList{"show " + a, "done https://b/2.png failed"} << int(AdLooks::Loading) << 1;
    // Loading, then Card, makes 2; the repeated address returns false, so a failed picture is not
    // tried again just because the same ad is shown once more.
    QTest::newRow("the same address again keeps the failed card")
        << QStringList{"show " + a, "done " + a + " failed", "show " + a} << int(AdLooks::Card) << 2;
    QTest::newRow("a new address after a failure loads again")
        << QStringList{"show " + a, "done " + a + " failed", "show https://b/2.png"} << int(AdLooks::Loading)
        << 3;
    // Three changes: Loading, Picture, then Card again once the address is empty.
    QTest::newRow("the address withdrawn: the card")
        << QStringList{"show " + a, "done " + a + " ok", "show "} << int(AdLooks::Card) << 3;
    // The failure comes when its address is no longer the current one, so the count stays at the 2
    // from showing and withdrawing it.
    QTest::newRow("a late failure of the withdrawn address")
        << QStringList{"show " + a, "show ", "done " + a + " failed"} << int(AdLooks::Card) << 2;
}

// Replays the steps of one row on a fresh AdPicture, then compares the final look and the number
// of reported changes.
void HomeTabQmlTest::adPictureLooks() {
    QFETCH(QStringList, steps);
    QFETCH(int, look);
    QFETCH(int, changes);
    AdPicture picture;
    int changed = 0;
    for (const QString &step : steps) {
        // Splitting at spaces means an address must not contain one. "show " gives "show" and an
        // empty second part, which is how a row withdraws the address.
        const QStringList parts = step.split(u' ');
        if (parts[0] == u"show")
            changed += picture.show(parts.value(1)) ? 1 : 0;
        else
            changed += picture.finished(parts.value(1), parts.value(2) == u"ok") ? 1 : 0;
    }
    QCOMPARE(int(picture.look()), look);
    QCOMPARE(changed, changes);
}

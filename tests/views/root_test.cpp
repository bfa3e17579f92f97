/*
 * Drives the splash timer, the QML root scene, the whole application root and the network
 * interface classifier, and checks what shows on the outside. The timing test runs AppInitializer
 * alone on a hand-moved clock; the scene tests load Main.qml through RootScreens, which stubs the
 * home page's outside calls; the AppRoot tests start a core process from TESSARA_CORE_PATH and
 * wait in real time. For the splash and scene tests the lever is the shared initProvider cell: it
 * is false while the scene loads, then true, and 500 ms on the manual clock bring up the tabs.
 * Page transitions run on a separate clock, SteppedAnimations, which ManualClock does not move.
 */
#include "app_context.h"
#include "views/root/view_services.h"
#include "views_tests.h"

#include "../controller/controller_rig.h"
#include "common/common_print.h"
#include "core/core_service.h"
#include "l10n/l10n.h"
#include "manager/window.h"
#include "platform/preferences.h"
#include "platform/system.h"
#include "providers/config_cells.h"
#include "providers/proxy_selectors.h"
#include "providers/runtime_cells.h"
#include "state/global_state.h"
#include "support/diagnostic_sink.h"
#include "support/drain.h"
#include "support/manual_clock.h"
#include "support/processes.h"
#include "support/test_context.h"
#include "views/account/account_screens.h"
#include "views/nodes/node_selection_view_model.h"
#include "views/root/app_initializer.h"
#include "views/root/app_root.h"
#include "views/root/connectivity.h"
#include "views/root/root_view_model.h"
#include "widgets/theme_manager.h"
#include "widgets/ui.h"

#include <QAnimationDriver>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <cmath>
#include <csignal>

using namespace mv;
using namespace std::chrono_literals;

namespace {

// Looks at the content alone, not the title. The cast matters because QCOMPARE wants the same type
// on both sides and the expected number is an int column.
int countTimeouts(const std::vector<ErrorLogEvent> &events) {
    return int(std::count_if(events.begin(), events.end(), [](const ErrorLogEvent &e) {
        return e.content.contains(QStringLiteral("APP_INITIALIZATION_TIMEOUT"));
    }));
}

// Searches the content as well as the title, and the match is case-sensitive. An empty text would
// match the first event there is.
bool anyTitled(const std::vector<ErrorLogEvent> &events, const QString &text) {
    return std::any_of(events.begin(), events.end(), [&](const ErrorLogEvent &e) {
        return e.title.contains(text) || e.content.contains(text);
    });
}

// Writes the shared cell directly, in place of the start-up code. An initializer that already
// exists sees a change; one built afterwards finds the value in place, which leads to different
// timing (see the rows of splashTimings).
void setInitialised(bool value) {
    cellContainer().notifier(initProvider)->setValue(value);
}

/// The stand-in core, told how to misbehave through the environment it inherits.
struct CoreFaults {
    // Must be constructed before the core is launched, since a child process takes its environment
    // at launch. An empty argument removes the variable, so a value left in the shell cannot reach
    // a test that wants a well-behaved core.
    explicit CoreFaults(const QByteArray &faults) {
        if (faults.isEmpty())
            qunsetenv("TESSARA_CORE_FAULTS");
        else
            qputenv("TESSARA_CORE_FAULTS", faults);
    }
    // Clears the variable rather than restoring an earlier value, so a setting made outside the
    // test run does not survive the first use of this struct.
    ~CoreFaults() { qunsetenv("TESSARA_CORE_FAULTS"); }
};

using test::childProcesses;

/// The item named `name` in the visual tree under `item` (delegates included).
QQuickItem *findItem(QQuickItem *item, const QString &name) {
    // Lets a caller pass on the result of a lookup that found nothing; the nested search then
    // yields null too.
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    // Follows visual parentage, whereas findChild follows QObject ownership, which items made by a
    // view or repeater need not share. The walk is depth first, so with duplicate names the first
    // one in child order wins.
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name)) return found;
    return nullptr;
}

/// What the root view shows, over a controller of its own: a quiet home
/// view-model (no backend, no ads, no start-up dialogs), the node page's
/// view-model and the navigator, as the application root hands them over.
struct RootScreens {
    // Builds the parts in the order they need one another: the home view-model takes the
    // controller, the account screens take the home's node check, and the root view-model gets its
    // pointers last, when the objects behind them exist. The notify seam captures this, so the
    // object must stay where it was built.
    RootScreens() {
        HomeSeams seams;
        seams.account = [] { return test::ControllerRig::validAccount(); };
        seams.notify = [this](const QString &text, const QVariantMap &) { notices << text; };
        // The coroutine lambdas here capture nothing on purpose: a coroutine reaches captures
        // through its closure object, which may be gone by the time it resumes.
        seams.ensureSubscribeUrl = [](bool) -> QCoro::Task<bool> { co_return true; };
        seams.ads = []() -> AdService * { return nullptr; };
        HomeStartup::Steps steps;
        steps.checkUpdate = []() -> QCoro::Task<> { co_return; };
        steps.refreshSubscriptionInBackground = [] {};
        steps.refreshUserData = []() -> QCoro::Task<bool> { co_return false; };
        steps.refreshPlans = []() -> QCoro::Task<bool> { co_return true; };
        steps.getCurrentAnnouncement = []() -> QCoro::Task<CurrentAnnouncementResult> {
            co_return CurrentAnnouncementResult{};
        };
        steps.fetchPopupAds = []() -> QCoro::Task<std::vector<AdItem>> { co_return std::vector<AdItem>{}; };
        home = std::make_unique<HomeViewModel>(*rig.controller, AppContext::current()->viewServices(), seams,
                                               steps);
        home->setNavigator(screens.navigator());
        nodePage.setNavigator(screens.navigator());
        account =
            std::make_unique<AccountScreens>(AppContext::current()->viewServices(), *screens.navigator(),
                                             *rig.controller, home->nodeCheck(), QStringLiteral("1.0.0"));
        nodePage.setPlansPage(&plansPage);
        screens.setScreens({home.get(), &nodePage, account.get(), &plansPage});
    }
    // Members are destroyed in reverse order, so plansPage, account, nodePage and home go before
    // screens. Clearing the pointers first keeps screens from holding dangling ones meanwhile. The
    // tests declare their view after this struct, so the QML scene is already gone by then.
    ~RootScreens() { screens.setScreens({}); }

    /// Loads Main.qml into `view` with these screens.
    bool load(QQuickView &view) {
        // Lets the engine find the QML modules that are compiled into the resources.
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(680, 580);
        // Has to come before setSource, which creates the root object with these values;
        // properties given later would miss its creation.
        view.setInitialProperties({{QStringLiteral("screens"), QVariant::fromValue(&screens)}});
        view.setSource(QUrl(QStringLiteral("qrc:/Marovane/App/Main.qml")));
        // A resource URL loads synchronously, so the status is final here. Printing the errors
        // puts the QML message next to the bare failed check in the test's output.
        if (view.status() != QQuickView::Ready) qWarning() << view.errors();
        return view.status() == QQuickView::Ready;
    }

    /// Loads the screens into `view` at `size`, lets start-up finish on the
    /// test's clock and returns the tab navigation once it shows (none when
    /// the load or the wait failed).
    QQuickItem *showTabs(QQuickView &view, test::ManualClock &clock, QSize size = QSize(680, 580)) {
        // False before loading and true after it, so that the initializer sees a change and the
        // splash ends 500 ms later. Were the cell true from the start, the splash would stay until
        // its 2 s check and the 500 ms below would not be enough.
        setInitialised(false);
        if (!load(view)) return nullptr;
        view.resize(size);
        setInitialised(true);
        clock.advance(500ms);
        QQuickItem *tabs = nullptr;
        // The manual clock fires the timer, but the tabs may be built in a later turn of the event
        // loop, so this spins the real loop until they are found or the wait runs out.
        const bool shown = QTest::qWaitFor([&] {
            tabs = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("tabNavigation"));
            return tabs != nullptr;
        });
        return shown ? tabs : nullptr;
    }

    // Declared first so that it is destroyed last: the home view-model and the account screens are
    // both built over its controller.
    test::ControllerRig rig;
    QStringList notices;
    // Stands before the page view-models because they use its navigator and payment status, and so
    // must not outlive it.
    RootViewModel screens{AppContext::current()->viewServices(), nullptr, nullptr};
    // Held by pointer, as is account, because it can be built only in the constructor's body, once
    // the seams are filled in.
    std::unique_ptr<HomeViewModel> home;
    NodeSelectionViewModel nodePage{AppContext::current()->viewServices()};
    std::unique_ptr<AccountScreens> account;
    VipPlansViewModel plansPage{AppContext::current()->viewServices(), PurchaseSeams{},
                                screens.paymentStatus()};
};

/// The window's animations on a clock the test moves: `step` advances every
/// running animation by exactly that much, and nothing moves in between. An
/// endless animation keeps the clock running throughout, so that Qt never
/// stops it and starts it again on its own time.
class SteppedAnimations : public QAnimationDriver {
public:
    SteppedAnimations() {
        // Installed before the endless animation starts, so that this animation is already timed
        // by elapsed() below. The event loop turn at the end lets it join the animation timer.
        install();
        m_keepRunning.setStartValue(0.0);
        m_keepRunning.setEndValue(1.0);
        m_keepRunning.setDuration(1000);
        // A loop count of -1 repeats without end.
        m_keepRunning.setLoopCount(-1);
        m_keepRunning.start();
        QCoreApplication::processEvents();
    }
    ~SteppedAnimations() override {
        m_keepRunning.stop();
        uninstall();
    }
    // Qt reads animation time from here. Returning the hand-kept total makes the result
    // independent of how long the machine takes between steps.
    qint64 elapsed() const override { return m_now; }
    void step(std::chrono::milliseconds by) {
        // Animations started since the last step join the timer a turn or
        // two of the event loop later.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        // The total moves before advance(), which has the animations read it through elapsed();
        // the other way round they would lag one step behind. Steps of 100, 80 and 30 ms therefore
        // show an animation at 100, 180 and 210 ms.
        m_now += by.count();
        advance();
    }

private:
    qint64 m_now = 0;
    QVariantAnimation m_keepRunning;
};

/// With MAROVANE_SCREENSHOT_DIR set, saves the tabs, a page coming in
/// (100 ms into its transition), the page, and the page going (100 ms into
/// that) as "route-<state>-<look>-<lang>-<w>x<h>.png", in the light, dark and
/// pure black looks and in Chinese, English and Russian.
void shootRoutes(QQuickView &view, Navigator &navigator, SteppedAnimations &animations) {
    // Without the variable this returns at once, so an ordinary run writes no files. A failed
    // check in here leaves this helper alone: the failure is recorded, but the calling test
    // carries on after the call.
    const QString dir = qEnvironmentVariable("MAROVANE_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    // A QML singleton exists once per engine, so it must come from this view's engine; another
    // instance would recolour nothing in this window.
    auto *ui = view.engine()->singletonInstance<Ui *>(qmlTypeId("Marovane.App", 1, 0, "Ui"));
    QVERIFY(ui);
    const struct {
        const char *name;
        bool dark;
        bool pureBlack;
    } looks[] = {{"light", false, false}, {"dark", true, false}, {"black", true, true}};
    // Three languages, three looks and four states make 36 pictures for each window size.
    for (const char *lang : {"zh_CN", "en", "ru"}) {
        l10n().applySetting(QString::fromLatin1(lang));
        for (const auto &look : looks) {
            ui->setDark(look.dark);
            ui->setPureBlack(look.pureBlack);
            const auto shoot = [&](const char *state) {
                // The language is cut to two letters, so zh_CN gives "zh": the dark look half-open
                // in a 500 by 450 window becomes route-opening-dark-zh-500x450.png.
                const QString file =
                    QStringLiteral("%1/route-%2-%3-%4-%5x%6.png")
                        .arg(dir, QLatin1String(state), QLatin1String(look.name), QLatin1String(lang).left(2))
                        .arg(view.width())
                        .arg(view.height());
                // A failure returns from the lambda, not from the loop, so the remaining pictures
                // are still attempted.
                QVERIFY2(view.grabWindow().save(file), qPrintable(file));
            };
            animations.step(300ms); // the colours' own transitions
            shoot("tabs");
            navigator.open(PageRoutes::NodeSelection);
            animations.step(100ms);
            shoot("opening");
            // With the 100 ms before it this makes 400 ms, past the end of both the slide and the
            // fade, so the next picture shows the page at rest.
            animations.step(300ms);
            shoot("page");
            navigator.close();
            animations.step(100ms);
            shoot("closing");
            // Finishes the closing transition before the look changes, so the next round starts
            // from tabs at rest.
            animations.step(300ms);
        }
    }
    // The language is shared beyond this view, so it is set back to a fixed value along with the
    // light look.
    l10n().applySetting(QStringLiteral("zh_CN"));
    ui->setDark(false);
    ui->setPureBlack(false);
}

} // namespace

// --- The splash's timing -------------------------------------------------------------

void AppRootTest::splashTimings_data() {
    QTest::addColumn<int>("readyAtMs"); // -1: never
    QTest::addColumn<bool>("readyAtStart");
    QTest::addColumn<int>("goneAtMs");
    QTest::addColumn<int>("timeouts");
    // Three things can end the splash and the earliest wins: 500 ms after readiness arrives, a
    // check at 2 s that ends it if ready, and the deadline at 8 s. Ready at 1800 would mean 2300,
    // so the check at 2000 comes first; ready at 7800 would mean 8300, so the deadline at 8000
    // comes first and is still logged as a timeout.
    QTest::newRow("ready after 300 ms: gone 500 ms later") << 300 << false << 800 << 0;
    QTest::newRow("ready after 5 s: gone at 5.5 s") << 5000 << false << 5500 << 0;
    QTest::newRow("ready after 1.8 s: the 2 s check ends it") << 1800 << false << 2000 << 0;
    // Here -1 means that no change arrives later, not that start-up is unready. With the cell
    // already true there is no change to start the 500 ms delay, which leaves the 2 s check.
    QTest::newRow("ready before the splash: the 2 s check") << -1 << true << 2000 << 0;
    QTest::newRow("never ready: the 8 s deadline") << -1 << false << 8000 << 1;
    QTest::newRow("ready after 7.8 s: the deadline comes first") << 7800 << false << 8000 << 1;
}

void AppRootTest::splashTimings() {
    QFETCH(int, readyAtMs);
    QFETCH(bool, readyAtStart);
    QFETCH(int, goneAtMs);
    QFETCH(int, timeouts);
    test::TestContext context;
    // In force before the initializer exists, so that the initializer's timers are set on this
    // clock, with its construction as time zero.
    test::ManualClockScope time;
    test::DiagnosticSink sink;
    setInitialised(readyAtStart);
    AppInitializer initializer;
    QSignalSpy changes(&initializer, &AppInitializer::splashShownChanged);

    int now = 0;
    // Turns a time since the start into a step from the present one: after 300, advanceTo(799)
    // moves the clock by 499 ms. Times must not go backwards.
    auto advanceTo = [&](int ms) {
        time.clock.advance(std::chrono::milliseconds(ms - now));
        now = ms;
    };
    // Skipped for -1, where readiness does not change during the run. Otherwise the splash must
    // still be up at the moment readiness arrives.
    if (readyAtMs >= 0 && readyAtMs < goneAtMs) {
        advanceTo(readyAtMs);
        QVERIFY(initializer.splashShown());
        setInitialised(true);
    }
    // One millisecond before and then exactly on time: the pair pins the end to the millisecond,
    // for example shown at 799 and gone at 800.
    advanceTo(goneAtMs - 1);
    QVERIFY2(initializer.splashShown(), "the splash went too early");
    advanceTo(goneAtMs);
    QVERIFY2(!initializer.splashShown(), "the splash stayed");
    QCOMPARE(changes.count(), 1);
    // Later start-up news and later timers change nothing.
    setInitialised(true);
    // Well past both the 2 s check and the 8 s deadline, so a timer that was left running would
    // show up as a second change or as an unexpected timeout entry.
    advanceTo(20000);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(countTimeouts(sink.events), timeouts);
    if (timeouts) {
        // The count compared just above is 1 in this branch, so the search finds an entry and the
        // iterator can be dereferenced.
        const auto it = std::find_if(sink.events.begin(), sink.events.end(), [](const ErrorLogEvent &e) {
            return e.content.contains(QStringLiteral("APP_INITIALIZATION_TIMEOUT"));
        });
        QCOMPARE(it->level, LogLevel::warning);
        QVERIFY(it->content.contains(QStringLiteral("8000")));
        QVERIFY(it->content.contains(QStringLiteral("initialization_deadline_exceeded")));
    }
}

// --- The root view -------------------------------------------------------------------

void AppRootTest::rootShowsSplashThenTabs() {
    RootScreens screens;
    // In place before the scene loads, so that the splash's timing runs on it.
    test::ManualClockScope time;
    setInitialised(false);
    QQuickView view;
    QVERIFY(screens.load(view));
    QVERIFY(view.rootObject()->findChild<QQuickItem *>(QStringLiteral("splashScreen")));
    QVERIFY(!view.rootObject()->findChild<QQuickItem *>(QStringLiteral("tabNavigation")));

    setInitialised(true);
    time.clock.advance(500ms);
    QTRY_VERIFY(view.rootObject()->findChild<QQuickItem *>(QStringLiteral("tabNavigation")));
    // Polled separately from the tabs, so the two need not swap in the same turn of the event
    // loop.
    QTRY_VERIFY(!view.rootObject()->findChild<QQuickItem *>(QStringLiteral("splashScreen")));

    // The bar switches tabs. The account tab is built when first shown,
    // filling the stack as the home tab does; from then on both stay alive.
    auto *tabs = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("tabNavigation"));
    auto *stack = tabs->findChild<QQuickItem *>(QStringLiteral("tabStack"));
    auto *home = tabs->findChild<QQuickItem *>(QStringLiteral("homeTab"));
    QVERIFY(stack && home);
    QVERIFY(!tabs->findChild<QQuickItem *>(QStringLiteral("accountTab")));
    QCOMPARE(stack->property("currentIndex").toInt(), 0);
    // The checks so far read the object tree and need no window on screen; the mouse clicks below
    // do.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Clicks the middle of the item. Scene coordinates serve as window coordinates here, since the
    // scene fills the view from its top left corner.
    const auto clickTab = [&](const QString &name) {
        auto *item = findItem(tabs, name);
        QVERIFY(item);
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    };
    clickTab(QStringLiteral("tabItem1"));
    QTRY_COMPARE(stack->property("currentIndex").toInt(), 1);
    // A QPointer turns null when its item is destroyed, so the check after switching back can tell
    // a tab that was kept and hidden from one that was thrown away.
    QPointer<QQuickItem> account = tabs->findChild<QQuickItem *>(QStringLiteral("accountTab"));
    QVERIFY(account);
    QTRY_VERIFY(account->isVisible());
    QCOMPARE(account->size(), home->size());
    clickTab(QStringLiteral("tabItem0"));
    QTRY_COMPARE(stack->property("currentIndex").toInt(), 0);
    QVERIFY(account && !account->isVisible());
    QCOMPARE(home->parentItem(), stack);
}

void AppRootTest::tabBarByKeyboard() {
    RootScreens screens;
    test::ManualClockScope time;
    QQuickView view;
    QQuickItem *tabs = screens.showTabs(view, time.clock);
    QVERIFY(tabs);
    auto *stack = findItem(tabs, QStringLiteral("tabStack"));
    auto *homeItem = findItem(tabs, QStringLiteral("tabItem0"));
    auto *accountItem = findItem(tabs, QStringLiteral("tabItem1"));
    QVERIFY(stack && homeItem && accountItem);
    view.show();
    // Key events and active focus need the window to be active; being exposed is enough for the
    // mouse tests but not here.
    view.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // Looks at direct children alone, so a ring belonging to some deeper control is not mistaken
    // for the tab's own.
    const auto ringOf = [](QQuickItem *item) -> QQuickItem * {
        const auto children = item->childItems();
        for (auto *child : children)
            if (child->objectName() == QLatin1String("focusRing")) return child;
        return nullptr;
    };
    // Existence comes first because the next line dereferences both results.
    QVERIFY(ringOf(homeItem) && ringOf(accountItem));
    QVERIFY(!ringOf(homeItem)->isVisible() && !ringOf(accountItem)->isVisible());

    // Tab walks the home tab's controls and then reaches the bar.
    QQuickItem *focused = nullptr;
    // Focus goes round in a circle, so without a limit the loop would not end if the bar were
    // unreachable. How many stops the home tab has does not matter as long as the bar comes within
    // 60 presses.
    for (int presses = 0; presses < 60 && !focused; ++presses) {
        QTest::keyClick(&view, Qt::Key_Tab);
        if (homeItem->hasActiveFocus())
            focused = homeItem;
        else if (accountItem->hasActiveFocus())
            focused = accountItem;
    }
    QVERIFY2(focused, "Tab never reached the tab bar");
    QVERIFY2(ringOf(focused)->isVisible(), "the focused tab shows no ring");
    // Tab may arrive at either item. From home one more press moves on to account, so in both
    // cases the account item has the focus afterwards, and the Enter check relies on that.
    if (focused == homeItem) {
        QTest::keyClick(&view, Qt::Key_Tab);
        QTRY_VERIFY(accountItem->hasActiveFocus());
        QVERIFY(ringOf(accountItem)->isVisible());
        QVERIFY(!ringOf(homeItem)->isVisible());
    }
    // Enter opens the focused tab, Space too.
    QTest::keyClick(&view, Qt::Key_Return);
    QTRY_COMPARE(stack->property("currentIndex").toInt(), 1);
    // Shift+Tab arrives in Qt as Key_Backtab with Shift held. It goes back to the home item, so
    // Space has a different tab to open.
    QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(homeItem->hasActiveFocus());
    QTest::keyClick(&view, Qt::Key_Space);
    QTRY_COMPARE(stack->property("currentIndex").toInt(), 0);

    // Ctrl+2 and Ctrl+1 switch tabs wherever the focus is.
    QTest::keyClick(&view, Qt::Key_2, Qt::ControlModifier);
    QTRY_COMPARE(stack->property("currentIndex").toInt(), 1);
    QTest::keyClick(&view, Qt::Key_1, Qt::ControlModifier);
    QTRY_COMPARE(stack->property("currentIndex").toInt(), 0);
    // Not while a page lies over the tabs.
    screens.screens.navigator()->open(PageRoutes::NodeSelection);
    // Waits until the page counts as open; pressing the shortcut sooner would test the tabs
    // without a page over them.
    QTRY_COMPARE(tabs->property("openPage").toString().isEmpty(), false);
    QTest::keyClick(&view, Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(stack->property("currentIndex").toInt(), 0);
}

void AppRootTest::homeLinksOpenPagesOverTheTabs() {
    RootScreens screens;
    test::ManualClockScope time;
    setInitialised(false);
    // One selector group with a single proxy, set before the scene loads, gives the node page a
    // list to show when it opens.
    Group group;
    group.name = QStringLiteral("节点选择");
    group.type = GroupType::Selector;
    group.all = {Proxy{QStringLiteral("香港 01"), QStringLiteral("Socks5"), std::nullopt}};
    cellContainer().notifier(groupsProvider)->setValue(std::vector<Group>{group});
    NodeSelectionViewModel &nodePage = screens.nodePage;
    Navigator &navigator = *screens.screens.navigator();
    QQuickView view;
    QVERIFY(screens.load(view));
    setInitialised(true);
    time.clock.advance(500ms);
    QTRY_VERIFY(view.rootObject()->findChild<QQuickItem *>(QStringLiteral("tabNavigation")));
    auto *tabs = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("tabNavigation"));
    auto *home = findItem(tabs, QStringLiteral("homeTab"));
    auto *cart = findItem(tabs, QStringLiteral("homeCart"));
    auto *stack = findItem(tabs, QStringLiteral("pageStack"));
    QVERIFY(home && cart && stack);
    view.show();
    view.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // Gives the focus a known starting place, so that the checks after closing can tell that it
    // came back here and not to some other control.
    cart->forceActiveFocus();
    QVERIFY(cart->hasActiveFocus());
    auto openPage = [&] { return tabs->property("openPage").toString(); };
    // Climbs from the focused item to its ancestors, because the page may give the focus to any
    // control inside it. With nothing focused the loop does not run and the answer is false.
    auto focusIn = [&](const QString &pageName) {
        for (QQuickItem *item = view.activeFocusItem(); item; item = item->parentItem())
            if (item->objectName() == pageName) return true;
        return false;
    };

    // Each link opens its page over the tabs through the navigator and moves
    // the focus into it; Escape closes it and gives the focus back to the link.
    QSignalSpy opened(&navigator, &Navigator::openRequested);
    const struct {
        std::function<void()> tap;
        PageRoutes::Route route;
        QString page;
    } links[] = {
        {[&] { screens.home->statusCardTap(); }, PageRoutes::NodeSelection,
         QStringLiteral("nodeSelectionPage")},
        {[&] { screens.home->openPlansPage(); }, PageRoutes::VipPlans, QStringLiteral("vipPlansPage")}};
    for (const auto &link : links) {
        // The spy gathers signals across the whole test, so it is emptied for the count of 1 below
        // to mean this link alone.
        opened.clear();
        link.tap();
        QTRY_COMPARE(openPage(), link.page);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).value<PageRoutes::Route>(), link.route);
        QCOMPARE(tabs->property("topRoute").toInt(), int(link.route));
        // The tabs are themselves the bottom entry of the stack: depth 1 is the tabs alone, 2 is
        // one page over them.
        QCOMPARE(stack->property("depth").toInt(), 2);
        QTRY_VERIFY2(focusIn(link.page), qPrintable(link.page));
        // Asking again for the page on top changes nothing.
        navigator.open(link.route);
        QCOMPARE(stack->property("depth").toInt(), 2);
        QTest::keyClick(&view, Qt::Key_Escape);
        QTRY_COMPARE(openPage(), QString());
        QCOMPARE(tabs->property("topRoute").toInt(), int(PageRoutes::None));
        QTRY_VERIFY2(cart->hasActiveFocus(), qPrintable(link.page));
    }
    // The node page opened tells its view-model; a plan that is over puts
    // the plans page in its place, so going back reaches the tabs.
    navigator.open(PageRoutes::NodeSelection);
    QTRY_VERIFY(nodePage.pageOpen());
    // The group's list starts with the auto-connect entry (the list view
    // builds it as its header).
    QTRY_VERIFY(findItem(tabs, QStringLiteral("autoConnectCard")) &&
                findItem(tabs, QStringLiteral("autoConnectCard"))->isVisible());
    // With true the plans page replaces the node page, so the depth stays at 2 and one Escape
    // reaches the tabs. The same call with false, further down, stacks it on top and makes the
    // depth 3.
    nodePage.openPlansPage(true);
    QTRY_COMPARE(openPage(), QStringLiteral("vipPlansPage"));
    QCOMPARE(stack->property("depth").toInt(), 2);
    QTRY_VERIFY(!nodePage.pageOpen());
    QTest::keyClick(&view, Qt::Key_Escape);
    QTRY_COMPARE(openPage(), QString());
    QCOMPARE(stack->property("depth").toInt(), 1);

    // A page that is not built yet says so and leaves the tabs as they are.
    QSignalSpy unbuilt(&navigator, &Navigator::unbuiltPageNotice);
    // The cast makes a route that no page answers to. The notice is counted straight after the
    // call, so it has to be emitted before open() returns.
    navigator.open(static_cast<PageRoutes::Route>(99));
    QCOMPARE(unbuilt.count(), 1);
    QVERIFY(!unbuilt.at(0).at(0).toString().isEmpty());
    QCOMPARE(stack->property("depth").toInt(), 1);

    // The controller's way back to the tabs (an app link's profile import):
    // every page open closes; with none open nothing happens.
    navigator.open(PageRoutes::NodeSelection);
    nodePage.openPlansPage(false);
    QTRY_COMPARE(openPage(), QStringLiteral("vipPlansPage"));
    QCOMPARE(stack->property("depth").toInt(), 3);
    // Takes off two pages in one call, from depth 3 to 1. The focus must still reach the cart,
    // though the page on top was opened from another page and not from the tabs.
    navigator.popToTabs();
    QTRY_COMPARE(openPage(), QString());
    QCOMPARE(stack->property("depth").toInt(), 1);
    QCOMPARE(tabs->property("topRoute").toInt(), int(PageRoutes::None));
    QTRY_VERIFY(cart->hasActiveFocus());
    navigator.popToTabs();
    QCOMPARE(stack->property("depth").toInt(), 1);
}

void AppRootTest::pagesSlideWhenNarrowAndFadeWhenWide_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("slides");
    QTest::addColumn<bool>("pictures");
    QTest::newRow("narrow") << 500 << true << true;
    // A width of exactly 600 still slides, so the limit itself counts as narrow. This row checks
    // that edge and takes no pictures.
    QTest::newRow("at the narrow limit") << 600 << true << false;
    QTest::newRow("wide") << 680 << false << true;
}

void AppRootTest::pagesSlideWhenNarrowAndFadeWhenWide() {
    QFETCH(int, width);
    QFETCH(bool, slides);
    QFETCH(bool, pictures);
    RootScreens screens;
    test::ManualClockScope time;
    Navigator &navigator = *screens.screens.navigator();
    QQuickView view;
    // Widths below 600 get a height of 450 and the others 580, so the row at exactly 600 uses the
    // taller window.
    QQuickItem *tabs = screens.showTabs(view, time.clock, QSize(width, width < 600 ? 450 : 580));
    QVERIFY(tabs);
    auto *stack = findItem(tabs, QStringLiteral("pageStack"));
    QPointer<QQuickItem> tabsPage = findItem(tabs, QStringLiteral("tabsPage"));
    QVERIFY(stack && tabsPage);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The new size reaches the QML items through the event loop. Opening a page before that could
    // pick the transition for the old width.
    QTRY_COMPARE(tabs->width(), double(width));

    // Declared after the view, so it is taken down before the window. From here on, animations
    // move by explicit steps.
    SteppedAnimations animations;
    const auto busy = [&] { return stack->property("busy").toBool(); };
    // qFuzzyCompare works relative to the size of its operands and is no use against zero, so both
    // sides are shifted by one: an opacity of 0 is compared as 1 with 1, and an x of -30 as -29
    // with -29.
    const auto shows = [](QQuickItem *item, double x, double opacity) {
        return item && item->isVisible() && qFuzzyCompare(item->x() + 1, x + 1) &&
               qFuzzyCompare(item->opacity() + 1, opacity + 1);
    };

    // Opening: the page starts out of sight, and the tabs stay under it.
    navigator.open(PageRoutes::NodeSelection);
    // Read without waiting, because the checks below want the transition's starting values before
    // animation time has moved.
    QPointer<QQuickItem> page = stack->property("currentItem").value<QQuickItem *>();
    QVERIFY(page && page != tabsPage);
    QVERIFY(busy());
    QVERIFY(shows(page, slides ? 30 : 0, 0));
    QVERIFY(shows(tabsPage, 0, 1));
    animations.step(100ms);
    if (slides) {
        // Shared axis: the page comes in from the right and is fading in;
        // the tabs are on their way left and already gone.
        QVERIFY2(page->x() > 0 && page->x() < 30, qPrintable(QString::number(page->x())));
        QVERIFY2(page->opacity() > 0 && page->opacity() < 0.5, qPrintable(QString::number(page->opacity())));
        QVERIFY(tabsPage->x() < 0 && tabsPage->x() > -30);
        QCOMPARE(tabsPage->opacity(), 0.0);
    } else {
        // Fade: half-way after 100 of its 200 ms, over the tabs left in place.
        QVERIFY(shows(tabsPage, 0, 1));
        QCOMPARE(page->x(), 0.0);
        QVERIFY2(std::abs(page->opacity() - 0.5) < 0.05, qPrintable(QString::number(page->opacity())));
    }
    // Together with the first 100 ms this makes 280 ms for the slide and 180 for the fade, where
    // the transition must still run. The 30 ms after it lead to 310 and 210, where it must be
    // over, so the duration is held between two bounds.
    animations.step(slides ? 180ms : 80ms);
    QVERIFY2(busy(), "ended early");
    animations.step(30ms);
    QVERIFY2(!busy(), "still moving");
    QVERIFY(shows(page, 0, 1));
    // Once covered, the tabs are hidden altogether, not merely painted over.
    QVERIFY(!tabsPage->isVisible());

    // Closing: the tabs come back as the page leaves, the mirror image.
    navigator.close();
    QVERIFY(busy());
    // A slide brings the tabs back from 30 to the left and from nothing; a fade has them in place
    // and opaque from the first moment.
    QVERIFY(shows(tabsPage, slides ? -30 : 0, slides ? 0 : 1));
    QVERIFY(shows(page, 0, 1));
    animations.step(100ms);
    if (slides) {
        QVERIFY(page->x() > 0 && page->x() < 30);
        QCOMPARE(page->opacity(), 0.0);
        QVERIFY(tabsPage->x() > -30 && tabsPage->x() < 0);
        QVERIFY(tabsPage->opacity() > 0 && tabsPage->opacity() < 0.5);
    } else {
        QVERIFY(shows(tabsPage, 0, 1));
        QVERIFY(std::abs(page->opacity() - 0.5) < 0.05);
    }
    animations.step(slides ? 180ms : 80ms);
    QVERIFY(busy());
    animations.step(30ms);
    QVERIFY(!busy());
    QVERIFY(shows(tabsPage, 0, 1));
    // The closed page may be destroyed, which empties the QPointer, or may just be hidden; either
    // will do, and it may take a few turns of the event loop.
    QTRY_VERIFY(!page || !page->isVisible());

    // A page opened in one layout and closed in the other leaves the tabs whole.
    navigator.open(PageRoutes::NodeSelection);
    animations.step(400ms);
    QVERIFY(!busy());
    // Crosses the limit while the page is open. A slide has moved the tabs left and faded them
    // out, while a fade touches the page alone, so closing with the fade must still bring the tabs
    // back to x 0 and full opacity.
    view.resize(slides ? 680 : 500, 580);
    QTRY_COMPARE(tabs->width(), slides ? 680.0 : 500.0);
    navigator.close();
    animations.step(400ms);
    QVERIFY(!busy());
    QVERIFY(shows(tabsPage, 0, 1));

    if (pictures) {
        // The check before left the window in the other layout, so the row's own size is restored
        // for the pictures.
        view.resize(width, width < 600 ? 450 : 580);
        QTRY_COMPARE(tabs->width(), double(width));
        shootRoutes(view, navigator, animations);
    }
}

void AppRootTest::pureBlackSettingRepaintsTheOpenWindow() {
    RootScreens screens;
    test::ManualClockScope time;
    QQuickView view;
    QQuickItem *tabs = screens.showTabs(view, time.clock);
    QVERIFY(tabs);
    auto *tabBar = findItem(tabs, QStringLiteral("tabBar"));
    QVERIFY(tabBar);
    auto *ui = view.engine()->singletonInstance<Ui *>(qmlTypeId("Marovane.App", 1, 0, "Ui"));
    QVERIFY(ui);
    CellContainer &cells = cellContainer();
    auto theme = cells.notifier(themeSettingProvider);
    // Compares plain RGBA values, because two QColors of the same colour can differ in how they
    // store it.
    const auto colourOf = [](QQuickItem *item) { return item->property("color").value<QColor>().rgba(); };

    // The theme settings reach the window that is already showing.
    theme->updateState([](ThemeProps t) {
        t.themeMode = ThemeMode::dark;
        t.pureBlack = false;
        return t;
    });
    // The dark setting was made before the manager exists, so the first comparison shows that it
    // applies what it finds on construction; the later ones show that it follows changes.
    ThemeManager manager(*ui, cells, [] { return 1.0; });
    // A copy taken while pure black is off. The scheme changes below, and the expected colours
    // must come from the ordinary dark one.
    const ColorScheme dark = ui->scheme();
    QCOMPARE(colourOf(tabs), dark.surface.rgba());
    // If the dark surface were black already, the pure black check that follows would prove
    // nothing.
    QVERIFY(dark.surface.rgba() != QColor(Qt::black).rgba());
    theme->updateState([](ThemeProps t) {
        t.pureBlack = true;
        return t;
    });
    QCOMPARE(colourOf(tabs), QColor(Qt::black).rgba());
    // The bar does not turn fully black: it takes a darkened form of the container colour, which
    // keeps it apart from the surface.
    QCOMPARE(colourOf(tabBar), darken(dark.surfaceContainer).rgba());
    // Off again, and pure black never touches the light theme.
    theme->updateState([](ThemeProps t) {
        t.pureBlack = false;
        return t;
    });
    QCOMPARE(colourOf(tabs), dark.surface.rgba());
    theme->updateState([](ThemeProps t) {
        t.themeMode = ThemeMode::light;
        t.pureBlack = true;
        return t;
    });
    QVERIFY(colourOf(tabs) != QColor(Qt::black).rgba());
    QCOMPARE(colourOf(tabBar), QColor(Qt::white).rgba());
    // Puts the defaults back in the shared cell, so the last setting made here does not stay
    // behind in it.
    theme->updateState([](ThemeProps) { return defaultThemeProps(); });
}

// --- The root around the controller --------------------------------------------------

void AppRootTest::coreExitingAtStartStillEndsTheSplash() {
    // Comes before the context and the root, so the variable is set by the time the core is
    // launched.
    CoreFaults faults(R"({"exitBeforeConnect":1})");
    test::TestContext context(
        [](AppContext::Seams &seams) { seams.corePath = QStringLiteral(TESSARA_CORE_PATH); });
    test::DiagnosticSink sink;
    QQuickView window;
    AppRoot::Options options;
    options.desktopSurfaces = false;
    options.watchConnectivity = false;
    // Neutral hooks, so the test neither touches the machine's DNS nor lets a forced exit end the
    // test process.
    options.adjustHooks = [](AppController::Hooks &hooks) {
        hooks.restoreDns = []() -> QCoro::Task<> { co_return; };
        hooks.forceExit = [] {};
    };
    AppRoot root(window, context.context, options);
    AppInitializer initializer;
    // Construction returns before the controller exists; the rest of the start-up runs in the
    // event loop, which the next line waits for.
    QVERIFY(!root.controller());
    QTRY_VERIFY_WITH_TIMEOUT(root.initFinished(), 20000);
    QVERIFY(anyTitled(sink.events, QStringLiteral("App initialization failed")));
    QVERIFY(cellContainer().read(initProvider));
    // The initializer runs on real time here. initProvider is already true, so at most the 500 ms
    // delay or the 2 s check remains, and 5 s covers both.
    QTRY_VERIFY_WITH_TIMEOUT(!initializer.splashShown(), 5000);
    // Still usable: the window shows and the controller answers.
    root.showWindow();
    QVERIFY(window.isVisible());
    QVERIFY(root.controller());
    QVERIFY(!root.controller()->state().updateTasksHeld());
    // Called while the window shows, this hides it.
    root.updateVisible();
    QTRY_VERIFY(!window.isVisible());
    // Hidden, the running figures rest; shown again, they are read again.
    QVERIFY(root.controller()->state().updateTasksHeld());
    root.showWindow();
    QVERIFY(!root.controller()->state().updateTasksHeld());
}

void AppRootTest::closeEndsOnlyThroughTheExitSequence_data() {
    // The setting decides the outcome; the second column changes just the trigger, so a close
    // request and Ctrl+W must behave alike under both settings.
    QTest::addColumn<bool>("minimizeOnExit");
    QTest::addColumn<bool>("byShortcut");
    QTest::newRow("close hides the window") << true << false;
    QTest::newRow("close runs the exit sequence") << false << false;
    QTest::newRow("Ctrl+W hides the window") << true << true;
    QTest::newRow("Ctrl+W runs the exit sequence") << false << true;
}

void AppRootTest::closeEndsOnlyThroughTheExitSequence() {
    QFETCH(bool, minimizeOnExit);
    QFETCH(bool, byShortcut);
    CoreFaults faults({});
    test::TestContext context(
        [](AppContext::Seams &seams) { seams.corePath = QStringLiteral(TESSARA_CORE_PATH); });
    globalState().config().appSetting.minimizeOnExit = minimizeOnExit;
    int exits = 0;
    // Counts the request in place of ending the process, which would take the test program with
    // it.
    systemCommands().onExit = [&exits] { ++exits; };
    // The hook is global and refers to the local counter, so it must be removed on every way out,
    // including a failed check or the early return below. Declared before the root, the guard runs
    // after the root is destroyed, so the hook still works during that teardown.
    const auto resetExit = qScopeGuard([] { systemCommands().onExit = nullptr; });
    QQuickView window;
    AppRoot::Options options;
    options.desktopSurfaces = false;
    options.watchConnectivity = false;
    options.adjustHooks = [](AppController::Hooks &hooks) {
        hooks.restoreDns = []() -> QCoro::Task<> { co_return; };
        // Stubbed in this test in addition to the other two hooks, because this one goes through
        // the exit sequence.
        hooks.stopSystemProxy = []() -> QCoro::Task<> { co_return; };
        hooks.forceExit = [] {};
    };
    AppRoot root(window, context.context, options);
    QTRY_VERIFY_WITH_TIMEOUT(root.initFinished(), 20000);
    // Kept in a variable so the path is still at hand after the exit sequence has shut the core
    // down.
    const QString socket = context.context.coreService().socketPath();
    QVERIFY(QFile::exists(socket));
    // Shows that the core really runs. Without this, finding no such process at the end could
    // merely mean that it had not started.
    QTRY_COMPARE_WITH_TIMEOUT(
        childProcesses(int(QCoreApplication::applicationPid()), QStringLiteral("TessaraCore")).size(), 1,
        10000);
    QVERIFY(window.isVisible());

    if (byShortcut)
        QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    else
        window.close();
    if (minimizeOnExit) {
        QTRY_VERIFY(!window.isVisible());
        // Lets queued work finish first; an exit that had been wrongly scheduled would otherwise
        // be counted too late to fail the next check.
        test::drainPendingWork();
        QCOMPARE(exits, 0);
        QVERIFY(QFile::exists(socket));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(exits, 1, 10000);
    // Not waited for: the socket has to be gone by the time the exit has been counted. The process
    // itself gets up to 10 s to disappear.
    QVERIFY2(!QFile::exists(socket), "the exit sequence left the socket");
    QTRY_VERIFY_WITH_TIMEOUT(
        childProcesses(int(QCoreApplication::applicationPid()), QStringLiteral("TessaraCore")).isEmpty(),
        10000);
}

void AppRootTest::viewSizeFollowsTheWindow() {
    CoreFaults faults({});
    test::TestContext context(
        [](AppContext::Seams &seams) { seams.corePath = QStringLiteral(TESSARA_CORE_PATH); });
    // Set before the root is built, since this is the size the window is to start with.
    globalState().config().windowProps.width = 900;
    globalState().config().windowProps.height = 700;
    CellContainer &cells = cellContainer();
    QQuickView window;
    AppRoot::Options options;
    options.desktopSurfaces = false;
    options.watchConnectivity = false;
    options.adjustHooks = [](AppController::Hooks &hooks) {
        hooks.restoreDns = []() -> QCoro::Task<> { co_return; };
        hooks.forceExit = [] {};
    };
    AppRoot root(window, context.context, options);
    QTRY_VERIFY_WITH_TIMEOUT(root.initFinished(), 20000);
    // The size the window started with reached the views, though the
    // controller came after it.
    QTRY_COMPARE(cells.read(viewSizeProvider), (ViewSize{900, 700}));
    // Read without waiting once the size has arrived, so the mode must follow the size directly.
    // The widths tried here give desktop at 900, mobile at 500 and laptop at 700.
    QCOMPARE(cells.read(viewModeProvider), ViewMode::desktop);
    QVERIFY(window.isVisible());
    window.resize(500, 450);
    QTRY_COMPARE(cells.read(viewSizeProvider), (ViewSize{500, 450}));
    QVERIFY(cells.read(isMobileViewProvider));
    window.resize(700, 600);
    QTRY_COMPARE(cells.read(viewSizeProvider), (ViewSize{700, 600}));
    QCOMPARE(cells.read(viewModeProvider), ViewMode::laptop);
}

// --- Connectivity --------------------------------------------------------------------

void AppRootTest::connectivityKinds_data() {
    // Both enums travel as ints, so the table needs no metatype for them, and the test casts them
    // back.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind");
    QTest::newRow("tun") << QStringLiteral("tun0") << int(QNetworkInterface::Virtual)
                         << int(ConnectivityResult::vpn);
    QTest::newRow("wireguard") << QStringLiteral("wg0") << int(QNetworkInterface::Unknown)
                               << int(ConnectivityResult::vpn);
    QTest::newRow("ppp") << QStringLiteral("ppp0") << int(QNetworkInterface::Ppp)
                         << int(ConnectivityResult::vpn);
    // The name outweighs the reported type: an Ethernet type with a wlp name counts as Wi-Fi,
    // while enp0s3 with the same type stays Ethernet. In the same way wg0 is a VPN though its type
    // is unknown.
    QTest::newRow("wifi reported as ethernet")
        << QStringLiteral("wlp2s0") << int(QNetworkInterface::Ethernet) << int(ConnectivityResult::wifi);
    QTest::newRow("wifi") << QStringLiteral("wlan0") << int(QNetworkInterface::Wifi)
                          << int(ConnectivityResult::wifi);
    QTest::newRow("ethernet") << QStringLiteral("enp0s3") << int(QNetworkInterface::Ethernet)
                              << int(ConnectivityResult::ethernet);
    // A virtual type is not enough for a VPN: docker0 and veth12ab have the same type as tun0 but
    // must come out as other.
    QTest::newRow("docker bridge is not a VPN")
        << QStringLiteral("docker0") << int(QNetworkInterface::Virtual) << int(ConnectivityResult::other);
    QTest::newRow("veth is not a VPN")
        << QStringLiteral("veth12ab") << int(QNetworkInterface::Virtual) << int(ConnectivityResult::other);
}

void AppRootTest::connectivityKinds() {
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(int, kind);
    QCOMPARE(connectivityOfInterface(name, QNetworkInterface::InterfaceType(type)), ConnectivityResult(kind));
}

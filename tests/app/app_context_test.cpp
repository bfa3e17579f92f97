/*
 * Checks that an application context builds its services in dependency order, takes them down in
 * the reverse order and leaves nothing behind for the next one. Tests build a TestContext, adjust
 * its seams in a callback, and often watch the lifecycle seam, which reports "+Name" for a service
 * built and "-Name" for one destroyed. Free accessors such as preferences() and coreService()
 * follow the current context, so many checks compare their addresses with those of the context
 * object. Braced blocks decide when a context dies, and whatever is checked afterwards is declared
 * outside them.
 */
#include "app_tests.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/test_context.h"

#include "app_context.h"
#include "common/app_exception.h"
#include "common/common_print.h"
#include "common/global_config.h"
#include "controller/app_controller.h"
#include "core/core_service.h"
#include "l10n/l10n.h"
#include "net/tessara_http_overrides.h"
#include "platform/preferences.h"
#include "platform/system.h"
#include "providers/state_records.h"
#include "state/account_data.h"
#include "state/account_services.h"
#include "state/global_state.h"
#include "state/global_user.h"
#include "utils/snapshot.h"

#include <QFile>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>

using namespace mv;
using namespace mv::test;

namespace {

/// What a context reported while it was built and destroyed.
struct Lifecycle {
    QStringList events;

    // The returned function keeps a pointer to this object, so the object has to outlive the
    // context that calls it, teardown included.
    std::function<void(const QString &)> recorder() {
        return [this](const QString &e) { events << e; };
    }
    // Keeps the order of the events and drops the sign: with "+A", "+B", "-B", "-A", the sign '-'
    // gives B, A.
    QStringList withSign(QChar sign) const {
        QStringList out;
        for (const QString &e : events)
            if (e.startsWith(sign)) out << e.mid(1);
        return out;
    }
};

/// Starts the context's core and waits until it connected; the core's pid.
qint64 startCore(CoreService &service) {
    // Shared between the waiting function and the coroutine. If the wait runs out first, the
    // coroutine can still finish later and write here without touching a dead stack frame.
    struct State {
        bool done = false;
        QString result;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    // The service and the state are parameters, not captures: parameters are kept in the
    // coroutine's own frame, while the lambda object is gone at the end of this statement, even if
    // the coroutine is still suspended.
    [](CoreService &s, std::shared_ptr<State> st) -> QCoro::Task<> {
        try {
            st->result = co_await s.preload();
        } catch (...) {
            st->error = std::current_exception();
        }
        st->done = true;
    }(service, state);
    // Runs the event loop while waiting, for at most 10 seconds. A timeout, an exception and a
    // non-empty text from preload() all come back as 0, which the caller treats as no process.
    if (!QTest::qWaitFor([&] { return state->done; }, 10000)) return 0;
    if (state->error || !state->result.isEmpty()) return 0;
    return service.processId();
}

} // namespace

void AppContextTest::dependenciesOutliveTheirUsers_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("dependency");
    const auto row = [](const char *user, const char *dependency) {
        QTest::addRow("%s needs %s", user, dependency)
            << QString::fromLatin1(user) << QString::fromLatin1(dependency);
    };
    row("CommonPrint", "Clock");
    row("Preferences", "AppPath");
    row("Preferences", "CredentialStore");
    row("Preferences", "CommonPrint");
    row("System", "CommandRunner");
    row("AutoLaunch", "LoginItemService");
    row("L10n", "LanguageNotifier");
    row("L10n", "MessageLookup");
    row("DeviceUtils", "Preferences");
    row("ApiClient", "BackendAddress");
    row("ApiClient", "Preferences");
    row("UserService", "ApiClient");
    row("AppConfigStore", "UserService");
    row("AppConfigStore", "Preferences");
    row("AdService", "ApiClient");
    row("AdService", "Preferences");
    row("UpdateService", "ApiClient");
    row("AnnouncementService", "ApiClient");
    row("FeedbackService", "ApiClient");
    row("GeoAutoUpdateService", "CoreController");
    row("GeoAutoUpdateService", "Preferences");
    row("CoreService", "CoreEventManager");
    row("CoreController", "CoreService");
    row("CoreController", "AppPath");
    row("GlobalState", "CoreController");
    row("GlobalState", "ReplacementRegistry");
    row("StateRecords", "GlobalState");
    row("HttpStateSource", "GlobalState");
    row("DetectionState", "GlobalState");
    row("CellContainer", "StateRecords");
    row("CellContainer", "UserService");
    row("CellContainer", "CoreController");
    row("CellContainer", "AccountServices");
    row("AccountServices", "UserBehaviorReporter");
    row("AccountServices", "GlobalState");
    row("AccountStatusSource", "CellContainer");
    row("AccountStatusSource", "Preferences");
}

void AppContextTest::dependenciesOutliveTheirUsers() {
    QFETCH(QString, user);
    QFETCH(QString, dependency);
    Lifecycle life;
    {
        TestContext app([&](AppContext::Seams &seams) { seams.lifecycle = life.recorder(); });
    }
    const QStringList built = life.withSign(u'+');
    const QStringList destroyed = life.withSign(u'-');
    // Presence is checked first because indexOf gives -1 for a missing name, and a missing
    // dependency would then pass as built before its user.
    QVERIFY2(built.contains(user) && built.contains(dependency), qPrintable(life.events.join(u' ')));
    QVERIFY(built.indexOf(dependency) < built.indexOf(user));
    QVERIFY(destroyed.indexOf(user) < destroyed.indexOf(dependency));
}

void AppContextTest::teardownIsTheReverseOfTheBuild() {
    Lifecycle life;
    AppContext *outer = AppContext::current();
    // Filled in once the context stands; the hook reads them later, during teardown, to tell this
    // context's objects from whatever the accessors return by then.
    CoreService *ownCore = nullptr;
    CoreEventManager *ownEvents = nullptr;
    bool coreGoneFirst = false;
    {
        TestContext app([&](AppContext::Seams &seams) {
            seams.lifecycle = [&](const QString &e) {
                life.events << e;
                // When the bridge is gone, its accessor no longer reaches it
                // while the event manager it fed is still this context's.
                if (e == QStringLiteral("-CoreService"))
                    coreGoneFirst = &coreService() != ownCore && &coreEventManager() == ownEvents;
            };
        });
        QCOMPARE(AppContext::current(), &app.context);
        ownCore = &app.context.coreService();
        ownEvents = &app.context.coreEvents();
        QCOMPARE(&coreService(), ownCore);
        // Built last, destroyed first.
        QCOMPARE(life.events.last(), QStringLiteral("+AccountStatusSource"));
    }
    // The whole lists are compared, so a service that is reported built but not destroyed, or the
    // other way round, fails the test just as a wrong order does.
    QStringList built = life.withSign(u'+');
    std::reverse(built.begin(), built.end());
    QCOMPARE(life.withSign(u'-'), built);
    QVERIFY(coreGoneFirst);
    QCOMPARE(AppContext::current(), outer);
}

void AppContextTest::failedBuildUndoesWhatItBuilt() {
    Lifecycle life;
    AppContext *outer = AppContext::current();
    Clock *outerClock = &appClock();
    bool refused = false;
    try {
        TestContext app([&](AppContext::Seams &seams) {
            // A clock of its own gives the last check its meaning: if the half-built context
            // stayed in place, appClock() would not return the outer clock.
            seams.clock = std::make_unique<ManualClock>();
            seams.lifecycle = [&](const QString &e) {
                life.events << e;
                // The event is recorded before the throw, so ApiClient counts as built and has to
                // be undone too: +A, +B, +ApiClient must be followed by -ApiClient, -B, -A. The
                // "-ApiClient" event does not match, so the hook does not throw during the
                // cleanup.
                if (e == QStringLiteral("+ApiClient")) throw StateError("the backend client cannot start");
            };
        });
    } catch (const StateError &) {
        refused = true;
    }
    QVERIFY(refused);
    const QStringList built = life.withSign(u'+');
    QCOMPARE(built.last(), QStringLiteral("ApiClient"));
    QStringList reversed = built;
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(life.withSign(u'-'), reversed);
    QCOMPARE(AppContext::current(), outer);
    QCOMPARE(&appClock(), outerClock);
}

void AppContextTest::teardownStopsTheCore() {
    qunsetenv("TESSARA_CORE_FAULTS");
    // Held by pointer so the test can end the context in the middle of the function and look at
    // the process and the socket file afterwards.
    auto app = std::make_unique<TestContext>(
        [](AppContext::Seams &seams) { seams.corePath = QStringLiteral(TESSARA_CORE_PATH); });
    const QString socket = coreService().socketPath();
    const qint64 pid = startCore(app->context.coreService());
    QVERIFY2(pid > 0, "the stand-in core did not connect");
    // Signal 0 delivers nothing and only asks whether the process exists, so a result of 0 shows
    // the core is running before teardown is judged.
    QCOMPARE(::kill(pid_t(pid), 0), 0);

    app.reset();
    errno = 0;
    // ESRCH means no such process. An exited child that nobody has waited for would still answer
    // 0, so this also requires the core to be reaped.
    QCOMPARE(::kill(pid_t(pid), 0), -1);
    QCOMPARE(errno, ESRCH);
    QVERIFY(!QFile::exists(socket));
}

void AppContextTest::accountCellsAreBuiltWithTheContextsServices() {
    TestContext app;
    const AccountServices &account = app.context.accountServices();
    QCOMPARE(account.users, &app.context.userService());
    QCOMPARE(account.api, &app.context.apiClient());
    QCOMPARE(account.preferences, &app.context.preferences());
    QCOMPARE(account.behavior, &app.context.behaviorReporter());
    QCOMPARE(account.state, &app.context.globalState());
    QVERIFY(!account.profileSink);
    // The account cells are made by this context's container, with those services.
    QVERIFY(app.context.cells().notifier(globalUserProvider));
    QVERIFY(app.context.cells().notifier(myPlansListProvider));
    QVERIFY(app.context.cells().notifier(trafficExchangeProvider(7)));
    {
        // The controller, built after the cells, is the account's profile sink
        // while it is attached, and puts back what was there when it leaves.
        AppController controller(app.context.controllerServices(), AppController::Hooks{});
        const AccountProfileSink *asSink = &controller;
        controller.attach(app.context);
        QCOMPARE(account.profileSink, asSink);
        controller.detachFromContext();
        QVERIFY(!account.profileSink);
        // Attached a second time and left so, which makes the end of the block test that
        // destroying the controller also clears the sink.
        controller.attach(app.context);
        QCOMPARE(account.profileSink, asSink);
    }
    QVERIFY(!account.profileSink);
}

void AppContextTest::contextsInSequenceShareNothing() {
    const QString marker = QStringLiteral("context_marker");
    const QString secretKey = QStringLiteral("context_secret");
    const QString defaultTestUrl = StateRecords().config.appSetting.testUrl;
    int firstEvents = 0;
    QString firstSocket;
    {
        auto clock = std::make_unique<ManualClock>();
        // The raw address is kept because the unique_ptr is empty once the seam callback has moved
        // the clock out of it.
        Clock *manual = clock.get();
        TestContext first([&](AppContext::Seams &seams) {
            seams.clock = std::move(clock);
            seams.backendBaseUrl = QStringLiteral("https://first.example");
        });
        // The accessors are views on this context.
        QCOMPARE(&appClock(), manual);
        QCOMPARE(&preferences(), &first.context.preferences());
        QCOMPARE(&credentialStore(), &first.context.credentialStore());
        QCOMPARE(GlobalConfig::baseUrl().value_or(QString()), QStringLiteral("https://first.example"));

        // From here several kinds of state get a mark that differs from their default:
        // preferences, credentials, base URL, records, error reporter and language. The second
        // context must show none of them.
        QVERIFY(preferences().store()->setString(marker, QStringLiteral("first")));
        QVERIFY(test::runNow(credentialStore().write(secretKey, QStringLiteral("s3cret"))).ok);
        GlobalConfig::setBaseUrl(QStringLiteral("https://backup.example"));
        stateRecords().config.appSetting.testUrl = QStringLiteral("https://probe.example");
        errorLogReporter() = [&](const ErrorLogEvent &) { ++firstEvents; };
        l10n().applySetting(QStringLiteral("ru"));
        QCOMPARE(l10n().revision(), 1);
        firstSocket = coreService().socketPath();
    }
    TestContext second;
    QVERIFY(!preferences().store()->getString(marker));
    const CredentialRead secret = test::runNow(credentialStore().read(secretKey));
    // A successful read without a value means that nothing is stored, which a failed read would
    // not prove.
    QVERIFY(secret.ok && !secret.value);
    QVERIFY(!GlobalConfig::baseUrl());
    QCOMPARE(stateRecords().config.appSetting.testUrl, defaultTestUrl);
    QVERIFY(!errorLogReporter());
    // Logged at error level so that a reporter left over from the first context would be called
    // and raise the count above 0.
    commonPrint().log(QStringLiteral("after the first context"), LogLevel::error);
    QCOMPARE(firstEvents, 0);
    QCOMPARE(l10n().revision(), 0);
    QVERIFY(coreService().socketPath() != firstSocket);
}

void AppContextTest::nestedContextHandsBackTheOuterOne() {
    TestContext outer;
    Preferences *outerPrefs = &preferences();
    {
        ManualClockScope clock; // a seam replaced for a while, inside the outer context
        TestContext inner;
        QCOMPARE(&preferences(), &inner.context.preferences());
        QVERIFY(&preferences() != outerPrefs);
        QCOMPARE(&appClock(), &inner.context.clock());
    }
    QCOMPARE(AppContext::current(), &outer.context);
    QCOMPARE(&preferences(), outerPrefs);
    QCOMPARE(&coreService(), &outer.context.coreService());
    QCOMPARE(&appClock(), &outer.context.clock());
}

void AppContextTest::recordsAndConnectionStateHaveOneOwner() {
    // Installs a recognisable source and keeps the previous one. Connected with port 1234 cannot
    // be mistaken for the new context's answer, which is not connected, so the check after the
    // block tells which source is active.
    const auto before = TessaraHttpOverrides::setStateSource([] { return HttpProxyState{true, 1234}; });
    {
        TestContext app;
        // The cells' records are the global state's own.
        QCOMPARE(&stateRecords(), &globalState().records());
        QCOMPARE(&app.context.stateRecords(), &app.context.globalState().records());
        globalState().config().patchClashConfig.mixedPort = 4321;
        QCOMPARE(stateRecords().config.patchClashConfig.mixedPort, 4321);
        // The HTTP rule asks this context's global state: not connected.
        QCOMPARE(TessaraHttpOverrides::state().connected, false);
    }
    // Taken down, the rule's earlier source is back.
    const HttpProxyState restored = TessaraHttpOverrides::state();
    QCOMPARE(restored.connected, true);
    QCOMPARE(restored.mixedPort, 1234);
    TessaraHttpOverrides::setStateSource(before);
}

namespace {
/// Records the thread that destroys it.
struct FreedOn {
    // Shared, so the test can read the thread after the object is gone, and atomic, because the
    // writer may be another thread.
    std::shared_ptr<std::atomic<QThread *>> thread = std::make_shared<std::atomic<QThread *>>(nullptr);
    FreedOn() = default;
    // Moving empties the source's pointer, so the temporary passed to a Snapshot records nothing
    // when it dies; only the object that ended up in the Snapshot does.
    FreedOn(FreedOn &&) = default;
    ~FreedOn() {
        if (thread) *thread = QThread::currentThread();
    }
};
} // namespace

void AppContextTest::droppedSnapshotsFreedOffTheGuiThread() {
    std::shared_ptr<std::atomic<QThread *>> onGui, onWorker;
    {
        TestContext app;
        {
            Snapshot<FreedOn> value{FreedOn()};
            onGui = value->thread;
        }
        // Dropped on a worker: freed there, at once.
        QThread *worker = QThread::create([&] {
            Snapshot<FreedOn> value{FreedOn()};
            onWorker = value->thread;
        });
        worker->start();
        QVERIFY(worker->wait(10000));
        QCOMPARE(onWorker->load(), worker);
        delete worker;
    } // the context waits for what its release thread holds
    // Non-null shows that the value was freed before the context finished its teardown; the next
    // check shows that another thread did it.
    QVERIFY(onGui->load() != nullptr);
    QVERIFY(onGui->load() != QThread::currentThread());
}

// Builds no context of its own and asks the one that is already current when the test starts.
void AppContextTest::macOsServiceOnlyOnMacOs() {
#ifdef Q_OS_MACOS
    QVERIFY(AppContext::current()->macOS());
#else
    // No macOS command (networksetup, route) is ever run here: the service
    // that would run them is not built.
    QVERIFY(!AppContext::current()->macOS());
#endif
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_app_tests.cpp"

/*
 * Checks how system proxy settings are applied, cleared and restored, by comparing the exact
 * commands or desktop writes a backend issues with an expected list. The networksetup tests
 * install a recording runner, call start or stop, then take the calls it logged. Most GNOME tests
 * work on in-memory settings whose values and writes can be inspected and made to fail. The
 * manager tests change shared cells (run time, network settings, mixed port) and wait for the
 * manager to go idle before looking at the runner. The cells outlive a test, so both test classes
 * reset them in init().
 */
#include "manager_fakes.h"
#include "manager_tests.h"
#include "support/await.h"
#include "support/launch.h"

#include "manager/gio_settings.h"
#include "manager/proxy_manager.h"
#include "manager/system_proxy.h"
#include "platform/completer.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {

// Holds what the parser has to cope with: a header to drop, a disabled service marked by an
// asterisk, a blank line, and a name with blanks around it and slashes inside. Wi-Fi and USB
// 10/100/1000 LAN are what remains.
const QString kListing = QStringLiteral("An asterisk (*) denotes that a network service is disabled.\n"
                                        "Wi-Fi\n*Bluetooth PAN\n\n  USB 10/100/1000 LAN  \n");

// Expected calls for one service, in the order they must be issued: the three addresses, the
// bypass list, then the three switches to on. Arguments are joined with '|', the form in which the
// runner records a call.
QStringList startCalls(const QString &service, const QString &port, const QStringList &bypass) {
    const QString pre = QStringLiteral("networksetup|");
    QStringList b = QStringList() << QStringLiteral("-setproxybypassdomains") << service;
    // Each pattern is an argument of its own. An empty list becomes the single word Empty, which
    // clears patterns set earlier; leaving the call out would keep them.
    b << (bypass.isEmpty() ? QStringList{QStringLiteral("Empty")} : bypass);
    return {pre + QStringLiteral("-setwebproxy|%1|127.0.0.1|%2").arg(service, port),
            pre + QStringLiteral("-setsecurewebproxy|%1|127.0.0.1|%2").arg(service, port),
            pre + QStringLiteral("-setsocksfirewallproxy|%1|127.0.0.1|%2").arg(service, port),
            pre + b.join(u'|'),
            pre + QStringLiteral("-setwebproxystate|%1|on").arg(service),
            pre + QStringLiteral("-setsecurewebproxystate|%1|on").arg(service),
            pre + QStringLiteral("-setsocksfirewallproxystate|%1|on").arg(service)};
}

// Full check of one service. The backend stops asking at the first proxy that is ours, so tests
// cut this list with mid(0, n): a match on secure web gives n = 2. A service without a match gets
// all three.
QStringList checkCalls(const QString &service) {
    const QString pre = QStringLiteral("networksetup|");
    return {pre + QStringLiteral("-getwebproxy|") + service,
            pre + QStringLiteral("-getsecurewebproxy|") + service,
            pre + QStringLiteral("-getsocksfirewallproxy|") + service};
}

// Calls that clear one service after a check has matched. Every kind is switched off, not just the
// one that matched, and the bypass list is emptied last.
QStringList stopCalls(const QString &service) {
    const QString pre = QStringLiteral("networksetup|");
    return {pre + QStringLiteral("-setautoproxystate|%1|off").arg(service),
            pre + QStringLiteral("-setwebproxystate|%1|off").arg(service),
            pre + QStringLiteral("-setsecurewebproxystate|%1|off").arg(service),
            pre + QStringLiteral("-setsocksfirewallproxystate|%1|off").arg(service),
            pre + QStringLiteral("-setproxybypassdomains|%1|Empty").arg(service)};
}

// First call of each start and stop: the services are listed anew every time, so a second
// application does not rely on an earlier listing.
const QString kList = QStringLiteral("networksetup|-listallnetworkservices");

/// A plug-in over networksetup alone, with a recording runner installed.
struct NetworkSetupRig {
    // Declared before installed, which is built from it: members are destroyed in reverse order,
    // so the runner outlives its installation.
    RecordingRunner runner;
    ServiceInstall<CommandRunner> installed{runner};
    NetworkSetupProxy backend;
    NetworkSetupRig() { runner.listing = kListing; }
};

// Bypass list put in the network settings before each test; the manager tests expect it back in
// every start sequence.
const QStringList kBypass = {QStringLiteral("localhost"), QStringLiteral("10.0.0.0/8")};

// Brings the shared cells to a known stopped state. Without it, the port 7890 or the switched-off
// system proxy left by one manager test would change the expected calls of the next.
void resetConnectionCells() {
    auto &cells = cellContainer();
    cells.notifier(runTimeProvider)->setValue(std::nullopt);
    // Starts from the defaults and changes only the bypass list. The manager tests count on the
    // system proxy being on by default.
    NetworkProps network;
    network.bypassDomain = kBypass;
    cells.notifier(networkSettingProvider)->setValue(network);
    cells.notifier(patchClashConfigProvider)->updateState([](ClashConfig c) {
        c.mixedPort = 35940;
        return c;
    });
}

} // namespace

void SystemProxyTest::init() {
    resetConnectionCells();
}

void SystemProxyTest::parsesServiceListing() {
    QCOMPARE(NetworkSetupProxy::parseServices(kListing),
             QStringList({QStringLiteral("Wi-Fi"), QStringLiteral("USB 10/100/1000 LAN")}));
    // The carriage returns of CRLF output must not stay in the name, and the first line is dropped
    // whatever it says.
    QCOMPARE(NetworkSetupProxy::parseServices(QStringLiteral("header\r\nEthernet\r\n")),
             QStringList({QStringLiteral("Ethernet")}));
    QVERIFY(NetworkSetupProxy::parseServices(QStringLiteral("header only")).isEmpty());
    QVERIFY(
        NetworkSetupProxy::pointsAt(QStringLiteral("Enabled: Yes\nServer: 127.0.0.1\nPort: 7890\n"), 7890));
    QVERIFY(
        !NetworkSetupProxy::pointsAt(QStringLiteral("Enabled: No\nServer: 127.0.0.1\nPort: 7890\n"), 7890));
    QVERIFY(
        !NetworkSetupProxy::pointsAt(QStringLiteral("Enabled: Yes\nServer: 127.0.0.1\nPort: 78901\n"), 7890));
    QVERIFY(
        !NetworkSetupProxy::pointsAt(QStringLiteral("Enabled: Yes\nServer: 10.0.0.1\nPort: 7890\n"), 7890));
}

void SystemProxyTest::startSetsEveryEnabledService_data() {
    QTest::addColumn<QStringList>("bypass");
    QTest::newRow("three patterns, each its own argument") << QStringList(
        {QStringLiteral("localhost"), QStringLiteral("*.local"), QStringLiteral("10.0.0.0/8")});
    QTest::newRow("empty list") << QStringList();
    // The pattern has to appear whole and unchanged in the recorded call. Splitting it at its
    // blanks would add fields between the '|' signs.
    QTest::newRow("pattern with blanks and quotes stays one argument")
        << QStringList({QStringLiteral("a b'; rm -rf ~")});
}

void SystemProxyTest::startSetsEveryEnabledService() {
    QFETCH(QStringList, bypass);
    NetworkSetupRig rig;
    QVERIFY(test::await(rig.backend.start(35940, bypass)));
    // One listing, then the whole sequence for Wi-Fi before that of the USB adapter begins. The
    // disabled Bluetooth PAN gets no call at all.
    const QStringList expected =
        QStringList{kList} + startCalls(QStringLiteral("Wi-Fi"), QStringLiteral("35940"), bypass) +
        startCalls(QStringLiteral("USB 10/100/1000 LAN"), QStringLiteral("35940"), bypass);
    QCOMPARE(rig.runner.take(), expected);
}

void SystemProxyTest::failingCommandEndsOnlyItsService() {
    NetworkSetupRig rig;
    rig.runner.failing << QStringLiteral("-setsecurewebproxy|Wi-Fi|127.0.0.1|35940");
    // One service set completely is enough for true, even though Wi-Fi failed.
    QVERIFY(test::await(rig.backend.start(35940, {})));
    // The failed call is itself recorded, so two of Wi-Fi's seven calls are expected and the five
    // after it are not issued.
    const QStringList wifi = startCalls(QStringLiteral("Wi-Fi"), QStringLiteral("35940"), {}).mid(0, 2);
    const QStringList expected =
        QStringList{kList} + wifi +
        startCalls(QStringLiteral("USB 10/100/1000 LAN"), QStringLiteral("35940"), {});
    QCOMPARE(rig.runner.take(), expected);

    // Every service failing: false.
    rig.runner.failing << QStringLiteral("-setwebproxy|USB 10/100/1000 LAN|127.0.0.1|35940");
    // The Wi-Fi entry from above is still in force, so both services now fail: Wi-Fi at its second
    // call, the adapter at its first.
    QVERIFY(!test::await(rig.backend.start(35940, {})));
}

void SystemProxyTest::clearTouchesOnlyOurProxies() {
    NetworkSetupRig rig;
    rig.runner.listing += QStringLiteral("Ethernet\n");
    // Ours (secure web on our port); another client's port; a user's corporate proxy.
    rig.runner.enabled[QStringLiteral("Wi-Fi")][QStringLiteral("secureweb")] =
        QStringLiteral("127.0.0.1:35940");
    rig.runner.enabled[QStringLiteral("USB 10/100/1000 LAN")][QStringLiteral("web")] =
        QStringLiteral("127.0.0.1:8080");
    rig.runner.enabled[QStringLiteral("Ethernet")][QStringLiteral("socksfirewall")] =
        QStringLiteral("10.1.1.1:1080");
    // The port passed to stop decides what counts as ours. Leaving the other two services alone is
    // still a success.
    QVERIFY(test::await(rig.backend.stop(35940)));
    const QStringList wifiCheck = checkCalls(QStringLiteral("Wi-Fi")).mid(0, 2); // stops at the first match
    // Checking and clearing go service by service: Wi-Fi is cleared before the adapter is looked
    // at. The two services without a match get three checks each and no change.
    const QStringList expected = QStringList{kList} + wifiCheck + stopCalls(QStringLiteral("Wi-Fi")) +
                                 checkCalls(QStringLiteral("USB 10/100/1000 LAN")) +
                                 checkCalls(QStringLiteral("Ethernet"));
    QCOMPARE(rig.runner.take(), expected);
}

void SystemProxyTest::listingFailureIsFalse() {
    NetworkSetupRig rig;
    rig.runner.listingExitCode = 1;
    QVERIFY(!test::await(rig.backend.start(35940, {})));
    QVERIFY(!test::await(rig.backend.stop(35940)));
    // Both calls end at the failed listing, so nothing but the two listings is recorded.
    QCOMPARE(rig.runner.take(), QStringList({kList, kList}));
    // No enabled service at all: nothing to configure.
    rig.runner.listingExitCode = 0;
    rig.runner.listing = QStringLiteral("header\n*Wi-Fi\n");
    QVERIFY(!test::await(rig.backend.start(35940, {})));
    QVERIFY(!test::await(rig.backend.stop(35940)));
}

namespace {
// A GNOME backend over in-memory settings. The remembered user settings sit in the preferences
// store, which outlives the rig, so the key is removed before and after; a leftover would make
// stop restore another test's values.
struct GnomeRig {
    std::shared_ptr<MemoryDesktopSettings> desktop = std::make_shared<MemoryDesktopSettings>();
    GnomeProxySettings backend{desktop};
    GnomeRig() { preferences().store()->remove(GnomeProxySettings::kRememberedKey); }
    ~GnomeRig() { preferences().store()->remove(GnomeProxySettings::kRememberedKey); }
    QString value(const char *schema, const char *key) { return desktop->at(schema, key); }
    /// The user's own proxy, as a corporate setting has it.
    void usersOwn(const QString &mode) {
        // Values are GVariant text: strings carry their own single quotes, numbers have none.
        desktop->at("org.gnome.system.proxy", "mode") = mode;
        desktop->at("org.gnome.system.proxy.http", "host") = QStringLiteral("'proxy.corp'");
        desktop->at("org.gnome.system.proxy.http", "port") = QStringLiteral("3128");
        desktop->at("org.gnome.system.proxy", "ignore-hosts") = QStringLiteral("['*.corp']");
    }
};
// Start of a recorded write that changes the mode alone. Tests append the quoted value, 'manual'
// as well as 'none'.
const QString kModeOffWrite = QStringLiteral("org.gnome.system.proxy mode=");
} // namespace

// Start keeps a copy of the user's settings, a second start leaves that copy alone, and stop
// writes it back and drops it. If the second start took a new copy, the restore would lead back to
// our own port 35940 and not to mode 'auto'.
void SystemProxyTest::gnomeStartRemembersAndStopRestores() {
    GnomeRig rig;
    rig.desktop->at("org.gnome.system.proxy", "mode") = QStringLiteral("'auto'");
    const auto before = rig.desktop->values;
    QVERIFY(test::await(rig.backend.start(35940, {QStringLiteral("localhost"), QStringLiteral("*.lan")})));
    QCOMPARE(rig.value("org.gnome.system.proxy", "mode"), QStringLiteral("'manual'"));
    QCOMPARE(rig.value("org.gnome.system.proxy.socks", "host"), QStringLiteral("'127.0.0.1'"));
    QCOMPARE(rig.value("org.gnome.system.proxy.https", "port"), QStringLiteral("35940"));
    QCOMPARE(rig.value("org.gnome.system.proxy", "ignore-hosts"), QStringLiteral("['localhost', '*.lan']"));
    // The hosts as one change, then the mode alone.
    QCOMPARE(rig.desktop->writes.size(), 2);
    // The order matters: with the mode first, 'manual' would for a moment apply to whatever hosts
    // were there before.
    QCOMPARE(rig.desktop->writes[1], kModeOffWrite + QStringLiteral("'manual'"));
    // A port change while connected sets again; the memory stays the user's.
    QVERIFY(test::await(rig.backend.start(7890, {})));
    QCOMPARE(rig.value("org.gnome.system.proxy.http", "port"), QStringLiteral("7890"));
    // An empty array needs its type in GVariant text, hence @as [] and not a bare [].
    QCOMPARE(rig.value("org.gnome.system.proxy", "ignore-hosts"), QStringLiteral("@as []"));
    QVERIFY(test::await(rig.backend.stop(7890)));
    QVERIFY(rig.desktop->values == before);
    QVERIFY(!rig.backend.hasRemembered());
    QVERIFY(!preferences().store()->containsKey(GnomeProxySettings::kRememberedKey));

    // A leftover of an earlier run (ours, nothing remembered): switched off.
    rig.desktop->at("org.gnome.system.proxy", "mode") = QStringLiteral("'manual'");
    rig.desktop->at("org.gnome.system.proxy.http", "host") = QStringLiteral("'127.0.0.1'");
    rig.desktop->at("org.gnome.system.proxy.http", "port") = QStringLiteral("35940");
    rig.desktop->writes.clear();
    // With nothing remembered, stop has to judge by the settings themselves: manual mode with our
    // host and port. It then writes the mode only and leaves host and port as they are.
    QVERIFY(test::await(rig.backend.stop(35940)));
    QCOMPARE(rig.desktop->writes, QStringList{kModeOffWrite + QStringLiteral("'none'")});

    // A failing store must show in the result of both directions.
    rig.desktop->broken = true;
    QVERIFY(!test::await(rig.backend.start(35940, {})));
    QVERIFY(!test::await(rig.backend.stop(35940)));
}

// The user's SOCKS proxy runs on this machine too, but on port 1080, so the host alone must not
// make it ours. Stop then has nothing to clear, which counts as success and writes nothing.
void SystemProxyTest::gnomeLeavesUsersOwnProxy() {
    GnomeRig rig;
    rig.usersOwn(QStringLiteral("'manual'"));
    rig.desktop->at("org.gnome.system.proxy.socks", "host") = QStringLiteral("'127.0.0.1'");
    rig.desktop->at("org.gnome.system.proxy.socks", "port") = QStringLiteral("1080");
    const auto before = rig.desktop->values;
    QVERIFY(test::await(rig.backend.stop(35940)));
    QVERIFY(rig.desktop->values == before);
    QVERIFY(rig.desktop->writes.isEmpty());
}

void SystemProxyTest::gnomeRestoreSwitchesOffFirst_data() {
    QTest::addColumn<QString>("mode"); // the user's mode before the first start
    QTest::addColumn<QString>("off");  // the first write of the restore
    QTest::newRow("none") << "'none'"
                          << "'none'";
    QTest::newRow("automatic") << "'auto'"
                               << "'auto'";
    // 'manual' cannot be written first: the hosts are still ours then, so our proxy would stay in
    // use. The restore goes to 'none', puts the hosts back and writes 'manual' last. The other two
    // modes do not use these hosts and can be written at once.
    QTest::newRow("own manual proxy") << "'manual'"
                                      << "'none'";
}

void SystemProxyTest::gnomeRestoreSwitchesOffFirst() {
    QFETCH(QString, mode);
    QFETCH(QString, off);
    GnomeRig rig;
    rig.usersOwn(mode);
    const auto before = rig.desktop->values;
    QVERIFY(test::await(rig.backend.start(35940, {})));
    // Drops the writes made by start, so that front() and back() below belong to the restore
    // alone.
    rig.desktop->writes.clear();
    QVERIFY(test::await(rig.backend.stop(35940)));
    QVERIFY(rig.desktop->values == before);
    // Whatever happens after it, the first write alone leaves no proxy of ours.
    QVERIFY(!rig.desktop->writes.isEmpty());
    QCOMPARE(rig.desktop->writes.front(), kModeOffWrite + off);
    if (mode == u"'manual'") QCOMPARE(rig.desktop->writes.back(), kModeOffWrite + mode);
}

void SystemProxyTest::gnomeUnfinishedRestoreIsFinishedNextRun_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("writesDone"); // by the run that ended in the middle of its restore
    for (const char *m : {"'none'", "'auto'", "'manual'"})
        for (int done : {0, 1, 2}) {
            // The count must leave the restore unfinished. For 'none' and 'auto' that is 0 or 1;
            // 'manual' needs a further write for the final mode, so 2 is still short of the end.
            // This gives 2 + 2 + 3 = 7 rows.
            if (done == 2 && qstrcmp(m, "'manual'") != 0) continue; // two writes finish those
            QTest::addRow("%s, %d written", m, done) << QString::fromLatin1(m) << done;
        }
}

void SystemProxyTest::gnomeUnfinishedRestoreIsFinishedNextRun() {
    QFETCH(QString, mode);
    QFETCH(int, writesDone);
    GnomeRig rig;
    rig.usersOwn(mode);
    const auto before = rig.desktop->values;
    {
        // The first run connects, and ends while it restores.
        GnomeProxySettings first(rig.desktop);
        QVERIFY(test::await(first.start(35940, {})));
        // Number of writes still accepted before the store fails; -1 below lifts the limit. The
        // stop that runs out must return false and keep the remembered settings for the next run.
        rig.desktop->writesLeft = writesDone;
        QVERIFY(!test::await(first.stop(35940)));
        // Makes sure the interruption left something to repair; otherwise the comparison after the
        // second stop would prove nothing.
        QVERIFY(rig.desktop->values != before);
    }
    rig.desktop->writesLeft = -1;
    // The next run's first clear (at start-up, before any connection) puts
    // the user's settings back, also with another mixed port by then.
    GnomeProxySettings next(rig.desktop);
    // The new object shares only the desktop settings and the preferences store with the first, as
    // a new process would, so the copy has to be found in the store.
    QVERIFY(next.hasRemembered());
    QVERIFY(test::await(next.stop(7890)));
    QVERIFY(rig.desktop->values == before);
    QVERIFY(!next.hasRemembered());
    // Once finished, nothing more is done.
    rig.desktop->writes.clear();
    // The temporary backend lives to the end of the full expression, and await returns only once
    // the task is done, so the coroutine does not outlive its object.
    QVERIFY(test::await(GnomeProxySettings(rig.desktop).stop(7890)));
    QVERIFY(rig.desktop->writes.isEmpty());
}

void SystemProxyTest::gnomeQuotesBypassPatterns() {
    // Quotes and backslashes are escaped so that a pattern cannot end its string early: a'b
    // becomes 'a\'b'. The entry with a line break and the empty one are left out, so four patterns
    // give two.
    QCOMPARE(GnomeProxySettings::quotedList(
                 {QStringLiteral("a'b"), QStringLiteral("c\\d"), QStringLiteral("x\ny"), QString()}),
             QStringLiteral("['a\\'b', 'c\\\\d']"));
    QCOMPARE(GnomeProxySettings::quotedList({}), QStringLiteral("@as []"));
    // The way back removes the outer quotes, the escape and the line break that ends the text.
    QCOMPARE(GnomeProxySettings::unquoted(QStringLiteral("'a\\'b'\n")), QStringLiteral("a'b"));
}

void SystemProxyTest::realGsettingsRoundTrip() {
    // Only inside the test run's own session bus and settings folder: never
    // against a developer's desktop.
    if (qEnvironmentVariableIsEmpty("MAROVANE_TEST_KEYRING") ||
        qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs the Xvfb pass's private session bus (MAROVANE_TEST_KEYRING)");
    // GSettings aborts the process when asked for a schema that is not installed, so this has to
    // come before a GioSettingsStore is built.
    if (!GioSettingsStore::hasKeys(GnomeProxySettings::keys()))
        QSKIP("the GNOME proxy schema is not installed");
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty()) QSKIP("gsettings is not installed");

    // Used here only to clear the remembered key before and after; the backend under test is the
    // separate one on the real store.
    GnomeRig rig;
    GnomeProxySettings backend(std::make_shared<GioSettingsStore>());
    const auto before = test::await(backend.isOurs(35940));
    QVERIFY(before.has_value());
    QVERIFY(test::await(backend.start(35940, {QStringLiteral("localhost"), QStringLiteral("it's.lan")})));
    QCOMPARE(test::await(backend.isOurs(35940)), std::optional<bool>(true));
    // Another process (the desktop's own tool) reads what was written.
    QProcess read;
    read.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.system.proxy"),
                           QStringLiteral("ignore-hosts")});
    QVERIFY(read.waitForFinished(10000));
    // GVariant prints a string that contains a single quote inside double quotes, so the second
    // entry looks different from the first.
    QCOMPARE(QString::fromUtf8(read.readAllStandardOutput()).trimmed(),
             QStringLiteral("['localhost', \"it's.lan\"]"));
    QVERIFY(test::await(backend.stop(35940)));
    QCOMPARE(test::await(backend.isOurs(35940)), std::optional<bool>(false));
}

namespace {
/// A backend whose start waits for the test; it tells when it is destroyed
/// and what it found on waking.
class HeldBackend final : public SystemProxyBackend {
public:
    // The flags are shared pointers because they are read after the backend has been destroyed.
    HeldBackend(Completer<bool> gate, std::shared_ptr<bool> destroyed, std::shared_ptr<bool> goneOnWaking)
        : m_gate(std::move(gate)), m_destroyed(std::move(destroyed)),
          m_goneOnWaking(std::move(goneOnWaking)) {}
    ~HeldBackend() override { *m_destroyed = true; }
    QString name() const override { return QStringLiteral("held"); }
    QCoro::Task<bool> start(qint64, QStringList) override {
        // Copied into the coroutine before it waits: should the backend be destroyed meanwhile,
        // reading the member after the wait would touch freed memory.
        auto destroyed = m_destroyed;
        auto gone = m_goneOnWaking;
        co_await m_gate;
        *gone = *destroyed;
        // The flag is tested first, so m_gate, a member, is touched only while the backend still
        // exists.
        co_return !*destroyed && m_gate.isCompleted();
    }
    QCoro::Task<bool> stop(qint64) override { co_return true; }

private:
    Completer<bool> m_gate;
    std::shared_ptr<bool> m_destroyed, m_goneOnWaking;
};
} // namespace

void SystemProxyTest::pluginGoneWhileCommandsRun() {
    // The context goes away (the plug-in with it) while an application still
    // waits for its commands: the backend it runs on lives until it ends.
    Completer<bool> gate;
    auto destroyed = std::make_shared<bool>(false);
    auto goneOnWaking = std::make_shared<bool>(false);
    // Built by a lambda called on the spot, because unique_ptr cannot be copied out of an
    // initializer list.
    auto plugin = std::make_unique<SystemProxyPlugin>([&] {
        std::vector<std::unique_ptr<SystemProxyBackend>> list;
        list.push_back(std::make_unique<HeldBackend>(gate, destroyed, goneOnWaking));
        return list;
    }());
    // Start runs up to the gate and stays there, so the plug-in is destroyed on the next line with
    // a call under way.
    auto started = launch(plugin->startProxy(35940, {}));
    plugin.reset();
    QVERIFY(!*destroyed);
    // The backend holds a copy of this Completer; copies share one state, so completing this one
    // wakes the waiting start.
    gate.complete(true);
    QTRY_VERIFY(started.done());
    QVERIFY(!*goneOnWaking);
    QVERIFY(started.get());
    // The other half of the rule: once the last call has ended, the backend is released and not
    // kept for good.
    QVERIFY(*destroyed);
}

// --- the manager ------------------------------------------------------------------

namespace {
// A plug-in with networksetup as its only backend, so each application of the manager shows up as
// calls in the runner. Both listed services are enabled.
struct ManagerRig {
    RecordingRunner runner;
    ServiceInstall<CommandRunner> installed{runner};
    SystemProxyPlugin plugin{[] {
        std::vector<std::unique_ptr<SystemProxyBackend>> list;
        list.push_back(std::make_unique<NetworkSetupProxy>());
        return list;
    }()};
    ManagerRig() { runner.listing = QStringLiteral("header\nWi-Fi\nEthernet\n"); }
};

// A run time that holds a value means connected, nullopt means stopped. The 1 is arbitrary here:
// these tests need only its presence.
void setRunning(bool running) {
    cellContainer().notifier(runTimeProvider)->setValue(running ? std::optional<qint64>(1) : std::nullopt);
}
} // namespace

void ProxyManagerTest::init() {
    resetConnectionCells();
}

void ProxyManagerTest::followsConnectionAndSettings() {
    ManagerRig rig;
    auto &cells = cellContainer();
    // Start-up, stopped: a leftover of ours on Wi-Fi is cleared; the user's
    // own proxy on Ethernet stays.
    rig.runner.enabled[QStringLiteral("Wi-Fi")][QStringLiteral("web")] = QStringLiteral("127.0.0.1:35940");
    rig.runner.enabled[QStringLiteral("Ethernet")][QStringLiteral("web")] = QStringLiteral("10.0.0.9:3128");
    // Building the manager already queues an application for the current state. The cells say
    // stopped, so it is a clear on port 35940.
    ProxyManager manager(rig.plugin, cells);
    // Applications run asynchronously; taking the calls before idle() has finished would give an
    // incomplete list.
    test::await(manager.idle());
    QCOMPARE(rig.runner.take(), QStringList{kList} + checkCalls(QStringLiteral("Wi-Fi")).mid(0, 1) +
                                    stopCalls(QStringLiteral("Wi-Fi")) +
                                    checkCalls(QStringLiteral("Ethernet")));
    // The runner does not turn set commands into enabled entries, so the test keeps that state by
    // hand: emptied here, filled again before the setting is switched off.
    rig.runner.enabled.clear();

    // Connecting with the system proxy on sets every enabled service.
    setRunning(true);
    test::await(manager.idle());
    QCOMPARE(rig.runner.take(), QStringList{kList} +
                                    startCalls(QStringLiteral("Wi-Fi"), QStringLiteral("35940"), kBypass) +
                                    startCalls(QStringLiteral("Ethernet"), QStringLiteral("35940"), kBypass));

    // A mixed-port change while connected applies again with the new port.
    cells.notifier(patchClashConfigProvider)->updateState([](ClashConfig c) {
        c.mixedPort = 7890;
        return c;
    });
    test::await(manager.idle());
    // The new port is written over the old one, with no clearing in between.
    QCOMPARE(rig.runner.take(), QStringList{kList} +
                                    startCalls(QStringLiteral("Wi-Fi"), QStringLiteral("7890"), kBypass) +
                                    startCalls(QStringLiteral("Ethernet"), QStringLiteral("7890"), kBypass));

    // A change that leaves the state as it was applies nothing.
    cells.notifier(networkSettingProvider)->updateState([](NetworkProps n) {
        // Changes the watched cell without touching system proxy, port or bypass list, so a
        // notification arrives but nothing is to be applied.
        n.autoSetSystemDns = !n.autoSetSystemDns;
        return n;
    });
    test::await(manager.idle());
    QVERIFY(rig.runner.take().isEmpty());

    // Switching the setting off clears ours without disconnecting.
    rig.runner.enabled[QStringLiteral("Wi-Fi")][QStringLiteral("web")] = QStringLiteral("127.0.0.1:7890");
    rig.runner.enabled[QStringLiteral("Ethernet")][QStringLiteral("web")] = QStringLiteral("127.0.0.1:7890");
    cells.notifier(networkSettingProvider)->updateState([](NetworkProps n) {
        n.systemProxy = false;
        return n;
    });
    test::await(manager.idle());
    // The clear has to use the current port, 7890, and not the 35940 of the start. Both services
    // match at their first check, so each gets one check and then the clearing calls.
    QCOMPARE(rig.runner.take(), QStringList{kList} + checkCalls(QStringLiteral("Wi-Fi")).mid(0, 1) +
                                    stopCalls(QStringLiteral("Wi-Fi")) +
                                    checkCalls(QStringLiteral("Ethernet")).mid(0, 1) +
                                    stopCalls(QStringLiteral("Ethernet")));
}

void ProxyManagerTest::applicationsRunOneAtATimeInOrder() {
    ManagerRig rig;
    rig.runner.delayMs = 1; // every command waits: overlapping applications would interleave
    rig.runner.listing = QStringLiteral("header\nWi-Fi\n");
    ProxyManager manager(rig.plugin, cellContainer());
    setRunning(true);
    setRunning(false);
    setRunning(true);
    // One application from building the manager and three from the changes. None is merged or
    // skipped, although the last state equals the second, and none has finished because the event
    // loop has not run yet.
    QCOMPARE(manager.pending(), std::size_t(4));
    test::await(manager.idle());
    QCOMPARE(manager.pending(), std::size_t(0));
    const QStringList stop = QStringList{kList} + checkCalls(QStringLiteral("Wi-Fi"));
    const QStringList start =
        QStringList{kList} + startCalls(QStringLiteral("Wi-Fi"), QStringLiteral("35940"), kBypass);
    // The stop after a start finds nothing of ours in the stand-in's state,
    // which is what it answers: the check runs, no clearing.
    QCOMPARE(rig.runner.take(), stop + start + stop + start);
}

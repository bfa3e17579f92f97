/*
 * Tests the system-command layer without touching the machine, by swapping the program paths for
 * shell scripts that log their arguments and print canned text. A test sets the canned output,
 * awaits an operation, then compares the logged calls with the exact command lines expected. The
 * recorder and the command paths are global and shared by the tests, so leftovers must be cleared
 * before new outputs are set. The DNS tests chain three answers: the interface of the default
 * route, the service that owns it, and the DNS list of that service.
 */
#include "platform_tests.h"
#include "support/await.h"

#include "platform/command_runner.h"
#include "platform/system.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace mv;

namespace {

/// Recording stand-ins for the system commands: each appends its name and
/// arguments to calls.log and prints the canned output of out/<name>_<first
/// argument without dashes>, exiting with code/<name> (default 0).
class Recorder {
public:
    // Writes one identical script under four names, and each copy learns its role from its own
    // file name. The global command paths then point at the copies, so this must happen before any
    // command runs.
    explicit Recorder(const QString &dir) : m_dir(dir) {
        QDir().mkpath(dir + QStringLiteral("/out"));
        QDir().mkpath(dir + QStringLiteral("/code"));
        for (const char *name : {"route", "networksetup", "stat", "osascript"}) {
            const QString path = dir + u'/' + QString::fromLatin1(name);
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            // The call is logged before anything else, so a run that exits with an error is
            // recorded too. Fields are joined by byte 0x1f, which keeps arguments with spaces
            // whole, but a newline inside an argument would split the record. For `stat -f X` the
            // line is stat, -f, X, the key becomes "f", and out/stat_f is printed if it exists.
            // QString::arg fills only %1 and leaves the %s of printf alone.
            f.write(QStringLiteral("#!/bin/sh\n"
                                   "d='%1'\n"
                                   "n=$(basename \"$0\")\n"
                                   "{ printf '%s' \"$n\"; for a in \"$@\"; do printf '\\037%s' \"$a\"; done; "
                                   "printf '\\n'; } >> \"$d/calls.log\"\n"
                                   "k=$(printf '%s' \"$1\" | tr -d -- '-')\n"
                                   "[ -f \"$d/out/${n}_$k\" ] && cat \"$d/out/${n}_$k\"\n"
                                   "[ -f \"$d/code/$n\" ] && exit $(cat \"$d/code/$n\")\n"
                                   "exit 0\n")
                        .arg(dir)
                        .toUtf8());
            f.close();
            // Without the owner's execute bit the script could not be started as a program.
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        auto &paths = commandPaths();
        paths.route = dir + QStringLiteral("/route");
        paths.networksetupDns = dir + QStringLiteral("/networksetup");
        paths.stat = dir + QStringLiteral("/stat");
        paths.osascript = dir + QStringLiteral("/osascript");
    }
    // The file name must match the key the script builds, so "-getdnsservers" is stored as
    // networksetup_getdnsservers. Only the first argument counts: calls that differ later in the
    // line get the same text.
    void output(const QString &name, const QString &firstArg, const QString &text) {
        QFile f(m_dir + QStringLiteral("/out/") + name + u'_' + QString(firstArg).remove(u'-'));
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    // Holds for every later call of that program, whatever its arguments, until reset() removes
    // it.
    void exitCode(const QString &name, int code) {
        QFile f(m_dir + QStringLiteral("/code/") + name);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::number(code));
    }
    /// Every call so far as [program, args…], then forgets them.
    QList<QStringList> takeCalls() {
        // A missing log means nothing was called and gives an empty list.
        QFile f(m_dir + QStringLiteral("/calls.log"));
        QList<QStringList> calls;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty()) calls << QString::fromUtf8(line).split(QChar(0x1f));
        // The next script run creates the log anew through its append, so each take covers only
        // the calls since the last one.
        f.remove();
        return calls;
    }
    // Clears canned outputs, exit codes and logged calls, but leaves the scripts and the command
    // paths in place. The two folders are made again because output() and exitCode() create files,
    // not directories.
    void reset() {
        QDir(m_dir + QStringLiteral("/out")).removeRecursively();
        QDir(m_dir + QStringLiteral("/code")).removeRecursively();
        QDir().mkpath(m_dir + QStringLiteral("/out"));
        QDir().mkpath(m_dir + QStringLiteral("/code"));
        takeCalls();
    }

private:
    QString m_dir;
};

// Mind the two resets: g_rec->reset() clears the recorded state, while g_rec.reset() destroys the
// recorder.
std::unique_ptr<Recorder> g_rec;

// The entries are picked to catch loose matching: en10 sits beside en0, the service "Wi-Fi Home"
// differs from its port "Wi-Fi", and a disabled service carries (*) in place of a number.
const QString kServiceOrder =
    QStringLiteral("An asterisk (*) denotes that a network service is disabled.\n"
                   "(1) USB 10/100 LAN\n(Hardware Port: USB 10/100 LAN, Device: en10)\n\n"
                   "(2) Wi-Fi Home\n(Hardware Port: Wi-Fi, Device: en0)\n\n"
                   "(*) Old VPN\n(Hardware Port: VPN, Device: utun3)\n");

// Sets up both answers needed to get from the default route to a service name. Calling it again
// with another interface overwrites the route answer, which simulates a network change.
void routeVia(const QString &iface) {
    g_rec->output(
        QStringLiteral("route"), QStringLiteral("-n"),
        QStringLiteral(
            "   route to: default\ndestination: default\n  interface: %1\n      flags: <UP,GATEWAY>\n")
            .arg(iface));
    g_rec->output(QStringLiteral("networksetup"), QStringLiteral("-listnetworkserviceorder"), kServiceOrder);
}

// Keeps only the calls that change DNS, so lookups do not disturb the comparison. value(1) yields
// an empty string for a call without arguments, and mid(1) drops the program name.
QList<QStringList> setCalls(const QList<QStringList> &calls) {
    QList<QStringList> out;
    for (const auto &c : calls)
        if (c.value(1) == QStringLiteral("-setdnsservers")) out << c.mid(1);
    return out;
}

} // namespace

void CommandsTest::initTestCase() {
    g_rec = std::make_unique<Recorder>(m_dir.path());
}

// Both globals outlive this suite, so later suites would otherwise run scripts from a deleted
// folder.
void CommandsTest::cleanupTestCase() {
    g_rec.reset();
    commandPaths() = CommandPaths();
    systemCommands().corePath = [] { return QStringLiteral("/Applications/Marovane.app/TessaraCore"); };
}

void CommandsTest::checkIsAdmin_data() {
    QTest::addColumn<QString>("statOutput");
    QTest::addColumn<bool>("admin");
    // Both conditions are needed: owner and group root:admin, and an s in the owner's execute
    // place. This row alone ends in a newline, so the answer must not hinge on one.
    QTest::newRow("setuid root:admin") << "root:admin -rwsr-xr-x\n" << true;
    QTest::newRow("root:wheel") << "root:wheel -rwsr-xr-x" << false;
    QTest::newRow("no setuid bit") << "root:admin -rwxr-xr-x" << false;
    QTest::newRow("nothing printed") << "" << false;
}

void CommandsTest::checkIsAdmin() {
    QFETCH(QString, statOutput);
    QFETCH(bool, admin);
    g_rec->reset();
    g_rec->output(QStringLiteral("stat"), QStringLiteral("-f"), statOutput);
    const QString core = QStringLiteral("/Applications/My Apps/Marovane.app/TessaraCore");
    // The getter borrows the local string, so it is valid only while this function runs. Each test
    // that needs a core path installs its own.
    systemCommands().corePath = [&] { return core; };
    QCOMPARE(test::await(systemCommands().checkIsAdmin()), admin);
    // The path reaches stat unchanged, as one argument.
    QCOMPARE(g_rec->takeCalls(), (QList<QStringList>{{QStringLiteral("stat"), QStringLiteral("-f"),
                                                      QStringLiteral("%Su:%Sg %Sp"), core}}));
}

// The path is full of shell syntax: quotes, a semicolon, $( ) and backticks. It may travel only as
// a separate argument, where neither the script text nor a shell parses it.
void CommandsTest::authorizeCoreKeepsPathOutOfScript() {
    const QString core = QStringLiteral("/tmp/a \"b\"; rm -rf $(id) `x`/TessaraCore");
    systemCommands().corePath = [&] { return core; };
    g_rec->reset();
    // An ordinary owner without setuid means not yet authorized, so the stat check is followed by
    // the prompt: two calls.
    g_rec->output(QStringLiteral("stat"), QStringLiteral("-f"), QStringLiteral("user:staff -rwxr-xr-x"));
    QCOMPARE(test::await(systemCommands().authorizeCore()), AuthorizeCode::success);
    const auto calls = g_rec->takeCalls();
    QCOMPARE(calls.size(), 2);
    const QStringList osa = calls[1];
    QCOMPARE(osa.first(), QStringLiteral("osascript"));
    QCOMPARE(osa.mid(1), System::authorizeScriptArguments(core));
    QCOMPARE(osa.last(), core); // the path is argv of the script …
    // Covers what lies between the program name and the final path. With five entries these are
    // indexes 1 to 3.
    for (const QString &arg : osa.mid(1, osa.size() - 2))
        QVERIFY2(!arg.contains(QStringLiteral("rm -rf")), qPrintable(arg)); // … never its text
    QVERIFY(osa.join(u' ').contains(QStringLiteral("quoted form of (item 1 of argv)")));

    // takeCalls() cleared only the log, so stat still answers "user:staff" and the prompt is
    // reached again.
    g_rec->exitCode(QStringLiteral("osascript"), 1); // a cancelled prompt
    QCOMPARE(test::await(systemCommands().authorizeCore()), AuthorizeCode::error);
    g_rec->reset();
    g_rec->output(QStringLiteral("stat"), QStringLiteral("-f"), QStringLiteral("root:admin -rwsr-xr-x"));
    QCOMPARE(test::await(systemCommands().authorizeCore()), AuthorizeCode::none);
    QCOMPARE(g_rec->takeCalls().size(), 1); // no prompt at all
}

void CommandsTest::dnsAddAndRestore() {
    MacOS mac;
    // The first pass starts from two configured servers, the second from none, where the tool
    // prints a sentence instead of addresses.
    for (const bool empty : {false, true}) {
        g_rec->reset();
        // One MacOS object serves both passes, so the second must not inherit what the first
        // remembered.
        mac.forget();
        routeVia(QStringLiteral("en0"));
        g_rec->output(QStringLiteral("networksetup"), QStringLiteral("-getdnsservers"),
                      empty ? QStringLiteral("There aren't any DNS Servers set on Wi-Fi Home.\n")
                            : QStringLiteral("1.1.1.1\n8.8.8.8\n"));
        QCOMPARE(test::await(mac.defaultServiceName()), std::optional<QString>(QStringLiteral("Wi-Fi Home")));
        test::await(mac.updateDns(false));
        const QStringList original =
            empty ? QStringList{} : QStringList{QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8")};
        QCOMPARE(
            setCalls(g_rec->takeCalls()),
            (QList<QStringList>{QStringList{QStringLiteral("-setdnsservers"), QStringLiteral("Wi-Fi Home")} +
                                original + QStringList{QStringLiteral("223.5.5.5")}}));
        // The default route moves to another service before the restore: the
        // changed service is the one set back.
        routeVia(QStringLiteral("en10"));
        test::await(mac.updateDns(true));
        // An empty original is restored with the word Empty, which networksetup takes as "clear
        // the list". Passing no server at all would not express that.
        QCOMPARE(
            setCalls(g_rec->takeCalls()),
            (QList<QStringList>{QStringList{QStringLiteral("-setdnsservers"), QStringLiteral("Wi-Fi Home")} +
                                (empty ? QStringList{QStringLiteral("Empty")} : original)}));
        test::await(mac.updateDns(true)); // a second restore has nothing left to do
        QVERIFY(g_rec->takeCalls().isEmpty());
    }
}

// With the fallback already in the list, adding is a no-op and nothing is remembered. The later
// restore therefore has nothing to put back and issues no set command either.
void CommandsTest::dnsAlreadyHoldingFallback() {
    MacOS mac;
    g_rec->reset();
    mac.forget();
    routeVia(QStringLiteral("en0"));
    g_rec->output(QStringLiteral("networksetup"), QStringLiteral("-getdnsservers"),
                  QStringLiteral("1.1.1.1\n223.5.5.5\n"));
    test::await(mac.updateDns(false));
    QVERIFY(setCalls(g_rec->takeCalls()).isEmpty());
    QVERIFY(!mac.remembered()); // not taken for the user's original list
    test::await(mac.updateDns(true));
    QVERIFY(setCalls(g_rec->takeCalls()).isEmpty());
}

void CommandsTest::dnsWithoutRouteOrService() {
    MacOS mac;
    g_rec->reset();
    mac.forget();
    // The script still exits with 0 here, so it is the absent interface line that stops the chain
    // after one call.
    g_rec->output(QStringLiteral("route"), QStringLiteral("-n"),
                  QStringLiteral("route: writing to routing socket: not in table\n"));
    test::await(mac.updateDns(false));
    QCOMPARE(g_rec->takeCalls().size(), 1); // route only
    routeVia(QStringLiteral("en7"));        // no service lists en7 (en0 and en10 do not match it)
    QVERIFY(!test::await(mac.defaultServiceName()));
    test::await(mac.updateDns(false));
    QVERIFY(setCalls(g_rec->takeCalls()).isEmpty());
    // Without a matching service the result is an empty optional, not an empty list.
    QVERIFY(!test::await(mac.systemDns()));
}

// A program that cannot be started must surface as an exception through the awaited task, unlike
// the missing route above, which is passed over quietly.
void CommandsTest::missingProgramFails() {
    const QString saved = commandPaths().route;
    commandPaths().route = m_dir.filePath(QStringLiteral("missing/route"));
    MacOS mac;
    QVERIFY_THROWS_EXCEPTION(CommandError, test::await(mac.updateDns(false)));
    commandPaths().route = saved;
}

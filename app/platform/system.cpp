/*
 * Runs system command-line tools through the shared command runner and interprets their text
 * output. System checks the core's owner and mode with stat, and asks for elevation through
 * osascript only when that check fails. MacOS finds the default route's interface, maps it to a
 * network service name, and reads or sets that service's DNS list. updateDns(false) remembers the
 * original list and updateDns(true) consumes it, so a restore without an earlier change does
 * nothing. The parsers are static and run no commands.
 */
#include "platform/system.h"

#include "common/app_path.h"
#include "platform/command_runner.h"

#include <QOperatingSystemVersion>
#include <QRegularExpression>

namespace mv {

System::System() {
    // The path is looked up at each call, not when the object is constructed.
    corePath = [] { return appPath().corePath(); };
}

MV_DEFINE_SERVICE_SLOT(System)
MV_DEFINE_SERVICE_SLOT(MacOS)

System &systemCommands() {
    return serviceSlot<System>().require("System");
}

QCoro::Task<bool> System::checkIsAdmin() {
    try {
        // (GCC 12 rejects QStringLiteral inside braced lists in coroutines)
        QStringList args;
        args << QStringLiteral("-f") << QStringLiteral("%Su:%Sg %Sp") << corePath();
        // The format prints owner, group and mode on one line. "root:admin -rwsr-sr-x" passes both
        // tests below; "root:admin -rwxr-xr-x" fails the second, because the set-user-id bit shows
        // as "s" in place of "x".
        const auto r = co_await commandRunner().run(commandPaths().stat, args);
        const QString out = r.stdOut.trimmed();
        co_return out.startsWith(QStringLiteral("root:admin")) && out.contains(QStringLiteral("rws"));
    } catch (const CommandError &) {
        // A command that could not be run counts as "no rights", so authorizeCore() goes on to the
        // password prompt.
        co_return false;
    }
}

// Each "-e" adds one line of the script, and osascript passes what follows the script as argv, so
// the path has to stay last. chown comes before chmod because changing the owner can clear the
// set-id bits.
QStringList System::authorizeScriptArguments(const QString &corePath) {
    // The path is item 1 of argv; "quoted form of" makes it one shell word
    // whatever it holds (blanks, quotes, ";", "$()").
    return {
        QStringLiteral("-e"),
        QStringLiteral("on run argv"),
        QStringLiteral("-e"),
        QStringLiteral("set p to quoted form of (item 1 of argv)"),
        QStringLiteral("-e"),
        QStringLiteral("do shell script \"chown root:admin \" & p & \"; chmod +sx \" & p with administrator "
                       "privileges"),
        QStringLiteral("-e"),
        QStringLiteral("end run"),
        corePath};
}

QCoro::Task<AuthorizeCode> System::authorizeCore() {
    const bool admin = co_await checkIsAdmin();
    if (admin) co_return AuthorizeCode::none;
    try {
        const auto r = co_await commandRunner().run(
            commandPaths().osascript, authorizeScriptArguments(corePath()), std::chrono::minutes(10));
        // The result rests on the exit code alone; the file's mode is not read again.
        co_return r.exitCode == 0 ? AuthorizeCode::success : AuthorizeCode::error;
    } catch (const CommandError &) {
        co_return AuthorizeCode::error;
    }
}

void System::exit() {
    // Without an installed callback the call does nothing.
    if (onExit) onExit();
}

void System::back() {
    if (onBack) onBack();
}

int System::version() const {
    return QOperatingSystemVersion::current().majorVersion();
}

std::optional<QString> MacOS::parseRouteInterface(const QString &routeOutput) {
    for (const QString &line : routeOutput.split(u'\n')) {
        if (!line.contains(QStringLiteral("interface:"))) continue;
        const QStringList parts = line.trimmed().split(u' ');
        // The first "interface:" line decides. "  interface: en0" trims and splits into two parts
        // and gives "en0"; a line with no name or with extra words gives nothing.
        if (parts.size() != 2 || parts[1].isEmpty()) return std::nullopt;
        return parts[1];
    }
    return std::nullopt;
}

std::optional<QString> MacOS::parseServiceName(const QString &serviceOrder, const QString &interfaceName) {
    // "Device: en0)" with its closing parenthesis, so en1 never matches en10.
    const QString device = QStringLiteral("Device: ") + interfaceName + u')';
    // Matches a line such as "(1) Wi-Fi" and captures "Wi-Fi", blanks inside the name included.
    // The digits are required, so a "(*)" line does not match.
    static const QRegularExpression numbered(QStringLiteral("^\\((\\d+)\\)\\s+(.+)$"));
    for (const QString &block : serviceOrder.split(QStringLiteral("\n\n"))) {
        if (!block.contains(device)) continue;
        // The name stands on a different line of the block from the device, and other text may
        // come first, so every line is tried until one matches.
        for (const QString &line : block.split(u'\n')) {
            const auto m = numbered.match(line.trimmed());
            if (m.hasMatch()) return m.captured(2).trimmed();
        }
        return std::nullopt;
    }
    return std::nullopt;
}

QStringList MacOS::parseDnsServers(const QString &output) {
    const QString text = output.trimmed();
    // networksetup answers with a sentence when no servers are set by hand. It must become an
    // empty list, or its words would be taken for a server.
    if (text.isEmpty() || text.startsWith(QStringLiteral("There aren't any DNS Servers set on"))) return {};
    QStringList out;
    for (const QString &line : text.split(u'\n'))
        if (!line.trimmed().isEmpty()) out << line.trimmed();
    return out;
}

QCoro::Task<std::optional<QString>> MacOS::defaultServiceName() {
    QStringList routeArgs;
    routeArgs << QStringLiteral("-n") << QStringLiteral("get") << QStringLiteral("default");
    const auto route = co_await commandRunner().run(commandPaths().route, routeArgs);
    const auto iface = parseRouteInterface(route.stdOut);
    if (!iface) co_return std::nullopt;
    QStringList orderArgs;
    orderArgs << QStringLiteral("-listnetworkserviceorder");
    const auto order = co_await commandRunner().run(commandPaths().networksetupDns, orderArgs);
    // The interface name links the two outputs: route knows only the device, networksetup knows
    // which service uses it.
    co_return parseServiceName(order.stdOut, *iface);
}

QCoro::Task<std::optional<QStringList>> MacOS::dnsOf(QString service) {
    QStringList args;
    args << QStringLiteral("-getdnsservers") << service;
    const auto r = co_await commandRunner().run(commandPaths().networksetupDns, args);
    co_return parseDnsServers(r.stdOut);
}

QCoro::Task<std::optional<QStringList>> MacOS::systemDns() {
    const auto service = co_await defaultServiceName();
    if (!service) co_return std::nullopt;
    co_return co_await dnsOf(*service);
}

QCoro::Task<> MacOS::setDns(QString service, QStringList servers) {
    QStringList args;
    args << QStringLiteral("-setdnsservers") << service;
    // networksetup takes the word "Empty" to clear the list, which returns the service to
    // automatic servers. This is the counterpart of the empty list from parseDnsServers().
    if (servers.isEmpty())
        args << QStringLiteral("Empty");
    else
        args << servers;
    co_await commandRunner().run(commandPaths().networksetupDns, args); // exit code deliberately not checked
}

QCoro::Task<> MacOS::updateDns(bool restore) {
    if (restore) {
        // Set back the service that was changed, even when the default route
        // has moved to another one since.
        if (!m_remembered) co_return;
        // Copied out before the reset, and reset before the suspension, so a second restore
        // arriving while the command runs finds nothing to do.
        const auto [service, servers] = *m_remembered;
        m_remembered.reset();
        co_await setDns(service, servers);
        co_return;
    }
    const auto service = co_await defaultServiceName();
    if (!service) co_return;
    const auto current = co_await dnsOf(*service);
    if (!current) co_return;
    // A list that already holds the fallback is ours (or the user's own
    // choice): it is neither changed nor remembered as the original.
    if (current->contains(kFallbackDns)) co_return;
    // Remembered before the command starts, so a restore requested meanwhile already has the
    // original list.
    m_remembered = std::make_pair(*service, *current);
    QStringList next = *current;
    // The fallback goes last, keeping the existing servers ahead of it. If the list was empty, the
    // fallback becomes the only entry, and restoring sends "Empty" again.
    next << kFallbackDns;
    co_await setDns(*service, next);
}

} // namespace mv

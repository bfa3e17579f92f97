/*
 * Answers the managers' requests from state in memory and logs them, so tests can script the
 * outside world and then compare what was asked of it. A test sets the public fields first, runs
 * the manager, and reads the logs afterwards. Commands are logged before they are answered, so
 * failing ones appear too, whereas a refused settings write leaves no trace. The hotkey fake also
 * keeps the callbacks, which the tests call in place of a key press.
 */
#include "manager_fakes.h"

#include "platform/completer.h"

#include <QFileInfo>
#include <QTimer>

namespace mv::test {

// Logs the file name without its directory and ignores the timeout. The log entry is made before
// the delay and the answer worked out after it, so the log shows the order in which calls started.
QCoro::Task<CommandResult> RecordingRunner::run(QString program, QStringList args,
                                                std::chrono::milliseconds) {
    const QString name = QFileInfo(program).fileName();
    m_calls << (QStringList() << name << args).join(u'|');
    // The timer's lambda holds a copy of the completer, and completing it resumes this coroutine.
    // With a delay of 0 the call finishes without suspending.
    if (delayMs > 0) {
        Completer<bool> later;
        QTimer::singleShot(delayMs, [later]() mutable { later.complete(true); });
        co_await later;
    }
    co_return networksetup(args);
}

QStringList RecordingRunner::take() {
    return std::exchange(m_calls, {});
}

// The '|' added to the name keeps one program from matching another that merely starts with the
// same letters. Other programs' calls stay in the log in their order.
QStringList RecordingRunner::takeOf(const QString &program) {
    QStringList mine;
    QStringList rest;
    for (const QString &c : std::as_const(m_calls))
        (c.startsWith(program + u'|') ? mine : rest) << c;
    m_calls = rest;
    return mine;
}

// read() fails on an absent key, so each setting needs an entry even when empty. Strings carry
// their own quotes, as in GVariant text; ports are bare numbers.
MemoryDesktopSettings::MemoryDesktopSettings() {
    values[QStringLiteral("org.gnome.system.proxy mode")] = QStringLiteral("'none'");
    values[QStringLiteral("org.gnome.system.proxy ignore-hosts")] =
        QStringLiteral("['localhost', '127.0.0.0/8', '::1']");
    for (const char *s : {"http", "https", "socks"}) {
        const QString schema = QStringLiteral("org.gnome.system.proxy.") + QString::fromLatin1(s);
        values[schema + QStringLiteral(" host")] = QStringLiteral("''");
        values[schema + QStringLiteral(" port")] = QStringLiteral("0");
    }
}

// An absent entry is created empty, and read() then counts it as present.
QString &MemoryDesktopSettings::at(const char *schema, const char *key) {
    return values[QString::fromLatin1(schema) + u' ' + QString::fromLatin1(key)];
}

QCoro::Task<std::optional<DesktopSettingValues>>
MemoryDesktopSettings::read(std::vector<DesktopSettingKey> keys) {
    if (broken) co_return std::nullopt;
    DesktopSettingValues out;
    for (const DesktopSettingKey &k : keys) {
        const auto it = values.find(k.schema + u' ' + k.key);
        // One unknown key fails the whole read; no partial result is returned.
        if (it == values.end()) co_return std::nullopt;
        out[k] = it->second;
    }
    co_return out;
}

QCoro::Task<bool> MemoryDesktopSettings::write(DesktopSettingValues change) {
    // A negative writesLeft means no limit. With 2, two writes succeed and the third is refused,
    // changing no value.
    if (broken || writesLeft == 0) co_return false;
    if (writesLeft > 0) --writesLeft;
    QStringList line;
    for (const auto &[k, v] : change) {
        values[k.schema + u' ' + k.key] = v;
        line << QStringLiteral("%1 %2=%3").arg(k.schema, k.key, v);
    }
    writes << line.join(u';');
    co_return true;
}

CommandResult RecordingRunner::networksetup(const QStringList &args) {
    // Looked up before the verb, so any command can be made to fail, but only with exactly these
    // arguments.
    if (failing.contains(args.join(u'|'))) return {1, {}, QStringLiteral("failed")};
    const QString verb = args.value(0);
    if (verb == QLatin1String("-listallnetworkservices")) return {listingExitCode, listing, {}};
    if (verb.startsWith(QLatin1String("-get")) && verb.endsWith(QLatin1String("proxy"))) {
        // Cuts the kind out between "-get" (4 characters) and "proxy" (5): "-getsecurewebproxy"
        // has 18, so the 9 from position 4 give "secureweb".
        const QString kind = verb.mid(4, verb.size() - 4 - 5);
        const auto service = enabled.find(args.value(1));
        QString hostPort;
        if (service != enabled.end())
            if (auto it = service->second.find(kind); it != service->second.end()) hostPort = it->second;
        // An unknown service, a kind without an entry and an empty entry all read as a disabled
        // proxy.
        if (hostPort.isEmpty())
            return {
                0, QStringLiteral("Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n"), {}};
        const QStringList hp = hostPort.split(u':');
        return {0,
                QStringLiteral("Enabled: Yes\nServer: %1\nPort: %2\nAuthenticated Proxy Enabled: 0\n")
                    .arg(hp.value(0), hp.value(1)),
                {}};
    }
    // Other commands, setters included, succeed without changing `enabled`, so a later query still
    // gives the scripted state.
    return {0, {}, {}};
}

QCoro::Task<> RecordingHotKeys::registerHotKey(HotKey hotKey, std::function<void()> onKeyDown) {
    QStringList mods;
    for (auto m : hotKey.modifiers)
        mods << enumWireText(m);
    // Logged before the refusal, so a refused key appears in `calls` but not in `registered`.
    calls << QStringLiteral("register %1 %2").arg(hotKey.key).arg(mods.join(u'+'));
    if (hotKey.key == refuse) throw HotKeyError(QStringLiteral("taken"));
    registered.emplace_back(hotKey, std::move(onKeyDown));
    co_return;
}

QCoro::Task<> RecordingHotKeys::unregisterAll() {
    calls << QStringLiteral("unregisterAll");
    // Drops the callbacks as well; `calls` keeps its history.
    registered.clear();
    co_return;
}

} // namespace mv::test

/*
 * Points the machine's web, secure web and SOCKS proxies at the local port and takes them back
 * again. The plug-in passes each request to its backends in turn and combines their answers; one
 * backend runs networksetup commands per network service, the other reads and writes GNOME's
 * settings through a store. Before clearing, both check that the setting found is the client's
 * own. The GNOME backend also keeps the user's earlier values in memory and in the preferences,
 * and its order of writes lets a later stop() finish an interrupted restore.
 */
#include "manager/system_proxy.h"

#include "common/common_print.h"
#include "manager/gio_settings.h"
#include "platform/command_runner.h"
#include "platform/preferences.h"
#include "platform/preferences_store.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace mv {

namespace {

// Written when a proxy is set and compared when one is cleared, so the two sides must keep using
// the same text.
const QString kProxyLoopback = QStringLiteral("127.0.0.1");

// Each value is an argument of its own, so a service name with spaces needs no quoting.
QStringList proxyArgs(const char *verb, const QString &service, const QString &value) {
    QStringList args;
    args << QString::fromLatin1(verb) << service << value;
    return args;
}

} // namespace

// --- networksetup ----------------------------------------------------------------

QStringList NetworkSetupProxy::parseServices(const QString &listing) {
    QStringList lines = listing.split(QRegularExpression(QStringLiteral("\r?\n")));
    QStringList services;
    // Starts at 1 to pass over the header line. A header followed by "Wi-Fi" and "*Bluetooth PAN"
    // gives just "Wi-Fi".
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'*')) continue;
        services << line;
    }
    return services;
}

bool NetworkSetupProxy::pointsAt(const QString &answer, qint64 port) {
    bool enabled = false;
    QString server;
    QString portText;
    for (const QString &raw : answer.split(QRegularExpression(QStringLiteral("\r?\n")))) {
        // Splits at the first colon, so a value may contain more of them. Keys are compared whole,
        // which keeps a line such as "Authenticated Proxy Enabled: 0" from being taken for
        // "Enabled".
        const qsizetype colon = raw.indexOf(u':');
        if (colon < 0) continue;
        const QString key = raw.left(colon).trimmed();
        const QString value = raw.mid(colon + 1).trimmed();
        if (key == QLatin1String("Enabled"))
            enabled = value.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
        else if (key == QLatin1String("Server"))
            server = value;
        else if (key == QLatin1String("Port"))
            portText = value;
    }
    // All three must hold: a proxy that is switched off but still carries our address is not ours
    // to clear. A missing line leaves its field at the default and the answer is false.
    return enabled && server == kProxyLoopback && portText == QString::number(port);
}

// Arguments are taken by value because a coroutine's frame must own what it uses after a wait.
QCoro::Task<bool> NetworkSetupProxy::run(QStringList args) {
    const QString program = commandPaths().networksetup;
    auto result = co_await commandRunner().run(program, args);
    co_return result.exitCode == 0;
}

QCoro::Task<QStringList> NetworkSetupProxy::services() {
    const QString program = commandPaths().networksetup;
    QStringList args;
    args << QStringLiteral("-listallnetworkservices");
    auto result = co_await commandRunner().run(program, args);
    if (result.exitCode != 0)
        throw CommandError(
            QStringLiteral("%1 %2 failed with exit code %3: %4")
                .arg(program, args.join(u' '), QString::number(result.exitCode), result.stdErr.trimmed()));
    co_return parseServices(result.stdOut);
}

QCoro::Task<bool> NetworkSetupProxy::configureService(QString service, qint64 port, QStringList bypass) {
    const QString p = QString::number(port);
    // The steps run in this order and are not rolled back: when one fails, the earlier ones stay
    // applied and the service counts as not configured.
    QList<QStringList> steps;
    steps << (QStringList() << QStringLiteral("-setwebproxy") << service << kProxyLoopback << p);
    steps << (QStringList() << QStringLiteral("-setsecurewebproxy") << service << kProxyLoopback << p);
    steps << (QStringList() << QStringLiteral("-setsocksfirewallproxy") << service << kProxyLoopback << p);
    QStringList bypassArgs;
    bypassArgs << QStringLiteral("-setproxybypassdomains") << service;
    // "Empty" is networksetup's own word for clearing the list; the command needs at least one
    // domain argument.
    if (bypass.isEmpty())
        bypassArgs << QStringLiteral("Empty");
    else
        bypassArgs << bypass;
    steps << bypassArgs;
    steps << proxyArgs("-setwebproxystate", service, QStringLiteral("on"));
    steps << proxyArgs("-setsecurewebproxystate", service, QStringLiteral("on"));
    steps << proxyArgs("-setsocksfirewallproxystate", service, QStringLiteral("on"));
    for (const QStringList &step : steps) {
        const bool ok = co_await run(step);
        if (!ok) co_return false;
    }
    co_return true;
}

// stop() calls this just for services that isOurs() recognised. A failure leaves the remaining
// steps undone.
QCoro::Task<bool> NetworkSetupProxy::disableService(QString service) {
    QList<QStringList> steps;
    steps << proxyArgs("-setautoproxystate", service, QStringLiteral("off"));
    steps << proxyArgs("-setwebproxystate", service, QStringLiteral("off"));
    steps << proxyArgs("-setsecurewebproxystate", service, QStringLiteral("off"));
    steps << proxyArgs("-setsocksfirewallproxystate", service, QStringLiteral("off"));
    steps << proxyArgs("-setproxybypassdomains", service, QStringLiteral("Empty"));
    for (const QStringList &step : steps) {
        const bool ok = co_await run(step);
        if (!ok) co_return false;
    }
    co_return true;
}

QCoro::Task<bool> NetworkSetupProxy::isOurs(QString service, qint64 port) {
    const QString program = commandPaths().networksetup;
    QStringList verbs;
    verbs << QStringLiteral("-getwebproxy") << QStringLiteral("-getsecurewebproxy")
          << QStringLiteral("-getsocksfirewallproxy");
    // One matching proxy is enough, and the later queries are then skipped. A query that fails
    // counts as no match.
    for (const QString &verb : verbs) {
        QStringList args;
        args << verb << service;
        auto result = co_await commandRunner().run(program, args);
        if (result.exitCode == 0 && pointsAt(result.stdOut, port)) co_return true;
    }
    co_return false;
}

QCoro::Task<bool> NetworkSetupProxy::start(qint64 port, QStringList bypass) {
    try {
        const QStringList list = co_await services();
        // A service that fails does not hold up the others: with three services of which the
        // second fails, the result is still true. An empty list gives false.
        bool any = false;
        for (const QString &service : list) {
            const bool ok = co_await configureService(service, port, bypass);
            if (ok) any = true;
        }
        co_return any;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> NetworkSetupProxy::stop(qint64 port) {
    try {
        const QStringList list = co_await services();
        // Without any service nothing can be confirmed, so the answer is false; services that
        // exist but are not ours leave it true.
        if (list.isEmpty()) co_return false;
        bool allClear = true;
        for (const QString &service : list) {
            const bool ours = co_await isOurs(service, port);
            if (!ours) continue;
            const bool ok = co_await disableService(service);
            // Noted but not returned at once, so that the remaining services are still cleared.
            if (!ok) allClear = false;
        }
        co_return allClear;
    } catch (const std::exception &) {
        co_return false;
    }
}

// --- gsettings ---------------------------------------------------------------------

namespace {
const QString kProxySchema = QStringLiteral("org.gnome.system.proxy");
const QString kHttpSchema = QStringLiteral("org.gnome.system.proxy.http");
const QString kHttpsSchema = QStringLiteral("org.gnome.system.proxy.https");
const QString kSocksSchema = QStringLiteral("org.gnome.system.proxy.socks");
} // namespace

// This list decides what is read, what is remembered and what a stored record must contain. Adding
// a key makes records saved with the shorter list incomplete, and loadRemembered() then ignores
// them.
const std::vector<DesktopSettingKey> &GnomeProxySettings::keys() {
    static const std::vector<DesktopSettingKey> list = {
        {kHttpSchema, QStringLiteral("host")},          {kHttpSchema, QStringLiteral("port")},
        {kHttpsSchema, QStringLiteral("host")},         {kHttpsSchema, QStringLiteral("port")},
        {kSocksSchema, QStringLiteral("host")},         {kSocksSchema, QStringLiteral("port")},
        {kProxySchema, QStringLiteral("ignore-hosts")}, {kProxySchema, QStringLiteral("mode")},
    };
    return list;
}

QString GnomeProxySettings::quoted(const QString &text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'\'';
    for (const QChar c : text) {
        // Escapes the two characters that would end or alter the quoted text: it's becomes
        // 'it\'s'.
        if (c == u'\\' || c == u'\'') out += u'\\';
        out += c;
    }
    out += u'\'';
    return out;
}

QString GnomeProxySettings::quotedList(const QStringList &items) {
    QStringList parts;
    for (const QString &item : items) {
        // Items with characters below 0x20 are skipped because quoted() escapes only backslash and
        // quote.
        const bool control =
            std::any_of(item.begin(), item.end(), [](QChar c) { return c.unicode() < 0x20; });
        if (item.isEmpty() || control) continue;
        parts << quoted(item);
    }
    // An empty list has no element from which GVariant could infer the type, so the type is
    // written out.
    if (parts.isEmpty()) return QStringLiteral("@as []");
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

QString GnomeProxySettings::unquoted(const QString &answer) {
    QString t = answer.trimmed();
    // Both quote characters are accepted, since GVariant prints a string containing a single quote
    // in double quotes. Unquoted text, such as a port number, comes back trimmed.
    if (t.size() >= 2 && (t.front() == u'\'' || t.front() == u'"') && t.back() == t.front()) {
        QString out;
        for (qsizetype i = 1; i + 1 < t.size(); ++i) {
            // Drops the backslash and takes the next character as it is. The bound keeps the
            // closing quote from being taken for an escaped character.
            if (t[i] == u'\\' && i + 2 < t.size()) ++i;
            out += t[i];
        }
        return out;
    }
    return t;
}

namespace {

// Built from kProxySchema during static initialisation, so it has to stay below it in the same
// file.
const DesktopSettingKey kModeKey{kProxySchema, QStringLiteral("mode")};

// A missing key reads as empty text, which matches neither our host nor a port or mode.
QString valueOf(const DesktopSettingValues &values, const DesktopSettingKey &key) {
    const auto it = values.find(key);
    return it == values.end() ? QString() : it->second;
}

/// The mode that switches our proxy off: the remembered one when it uses no
/// host of its own ("none", "auto"), else "none".
QString offMode(const DesktopSettingValues &remembered) {
    const QString mode = GnomeProxySettings::unquoted(valueOf(remembered, kModeKey));
    // A remembered "manual" cannot be used here: our hosts are still in place at that moment and
    // would stay in force. The result is quoted again because stop() compares it with the raw
    // setting.
    if (mode == QLatin1String("auto")) return GnomeProxySettings::quoted(mode);
    return GnomeProxySettings::quoted(QStringLiteral("none"));
}

} // namespace

// Looks at hosts and ports only; whether the mode makes them effective is for the caller to check.
// The remembered port covers a changed setting: set on 7890 and cleared with 7891, the proxy is
// still recognised.
bool GnomeProxySettings::pointsAtUs(const DesktopSettingValues &values, qint64 port) const {
    QStringList schemas;
    schemas << kHttpSchema << kHttpsSchema << kSocksSchema;
    for (const QString &schema : schemas) {
        if (unquoted(valueOf(values, {schema, QStringLiteral("host")})) != kProxyLoopback) continue;
        const QString found = valueOf(values, {schema, QStringLiteral("port")}).trimmed();
        if (found == QString::number(port)) return true;
        if (m_rememberedPort && found == QString::number(*m_rememberedPort)) return true;
    }
    return false;
}

void GnomeProxySettings::loadRemembered() {
    if (m_loaded) return;
    // Set before anything can fail, so there is one attempt per object. It has to precede
    // remember(), as a later load could replace newer values.
    m_loaded = true;
    PreferencesStore *store = preferences().store();
    if (!store) return;
    const std::optional<Json> record = store->get(kRememberedKey);
    if (!record || !record->is_object()) return;
    const auto values = record->find("values");
    const auto port = record->find("port");
    if (values == record->end() || !values->is_object()) return;
    // Collected aside and moved over at the end, so a partial record leaves m_remembered
    // untouched.
    DesktopSettingValues found;
    for (const DesktopSettingKey &k : keys()) {
        // The name is schema, space, key, as in "org.gnome.system.proxy mode", and must match what
        // remember() writes.
        const auto it = values->find((k.schema + u' ' + k.key).toStdString());
        if (it == values->end() || !it->is_string()) return; // an incomplete record restores nothing
        found[k] = QString::fromStdString(it->get<std::string>());
    }
    m_remembered = std::move(found);
    if (port != record->end() && port->is_number_integer()) m_rememberedPort = port->get<qint64>();
}

void GnomeProxySettings::remember(DesktopSettingValues values, qint64 port) {
    // Memory is filled first, so a stop() in this process can restore even when saving fails.
    m_remembered = std::move(values);
    m_rememberedPort = port;
    Json record = Json::object();
    record["port"] = port;
    Json stored = Json::object();
    for (const auto &[k, v] : m_remembered)
        stored[(k.schema + u' ' + k.key).toStdString()] = v.toStdString();
    record["values"] = std::move(stored);
    PreferencesStore *store = preferences().store();
    // Without the record a restore that an ended process left unfinished
    // cannot be finished later; the change itself still goes ahead.
    if (!store || !store->set(kRememberedKey, record))
        commonPrint().log(
            QStringLiteral("[SystemProxy] The desktop's proxy settings could not be remembered"),
            LogLevel::warning);
}

// Memory and stored record go together. With values left in memory, the next start() would not
// record the user's newer settings.
void GnomeProxySettings::forget() {
    m_remembered.clear();
    m_rememberedPort.reset();
    if (PreferencesStore *store = preferences().store())
        if (store->containsKey(kRememberedKey)) store->remove(kRememberedKey);
}

QCoro::Task<std::optional<bool>> GnomeProxySettings::isOurs(qint64 port) {
    const auto store = m_store;
    const auto values = co_await store->read(keys());
    // Unreadable settings give no answer, distinct from a readable setting that is not ours.
    if (!values) co_return std::nullopt;
    co_return unquoted(valueOf(*values, kModeKey)) == QLatin1String("manual") && pointsAtUs(*values, port);
}

QCoro::Task<bool> GnomeProxySettings::start(qint64 port, QStringList bypass) {
    try {
        // The frame's own reference keeps the store alive across the waits.
        const auto store = m_store;
        loadRemembered();
        const auto current = co_await store->read(keys());
        if (!current) co_return false;
        // The setting may already be ours, for example after a run that ended without clearing.
        // What was read is then the client's own and must not be recorded as the user's.
        const bool ours =
            unquoted(valueOf(*current, kModeKey)) == QLatin1String("manual") && pointsAtUs(*current, port);
        // The desktop's own setting is remembered once, before the first
        // change, where a later run finds it too.
        if (!ours && m_remembered.empty()) remember(*current, port);
        DesktopSettingValues hosts;
        const QString p = QString::number(port);
        const QString host = quoted(kProxyLoopback);
        QStringList schemas;
        schemas << kHttpSchema << kHttpsSchema << kSocksSchema;
        for (const QString &schema : schemas) {
            hosts[{schema, QStringLiteral("host")}] = host;
            hosts[{schema, QStringLiteral("port")}] = p;
        }
        hosts[{kProxySchema, QStringLiteral("ignore-hosts")}] = quotedList(bypass);
        // The hosts first, the mode last: the desktop never points at a
        // host that is not yet ours.
        if (!co_await store->write(std::move(hosts))) co_return false;
        // Should this second write fail, our hosts remain under the old mode; stop() can recognise
        // that state from the remembered values.
        DesktopSettingValues manual;
        manual[kModeKey] = quoted(QStringLiteral("manual"));
        co_return co_await store->write(std::move(manual));
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> GnomeProxySettings::stop(qint64 port) {
    try {
        const auto store = m_store;
        loadRemembered();
        const auto current = co_await store->read(keys());
        if (!current) co_return false;
        const QString mode = unquoted(valueOf(*current, kModeKey));
        // Live means in force: manual mode and one of our addresses. Our hosts under another mode
        // are leftovers, judged separately below.
        const bool live = mode == QLatin1String("manual") && pointsAtUs(*current, port);
        // A copy, so the values being restored stay fixed while the writes below wait.
        const DesktopSettingValues remembered = m_remembered;
        DesktopSettingValues rest = remembered;
        rest.erase(kModeKey);
        const QString off = offMode(remembered);
        // What an unfinished restore left: our proxy already off, and our
        // hosts, or the user's hosts without their mode, still there.
        bool unfinished = false;
        // Take a user whose own mode was 'manual', so off is 'none'. Interrupted after switching
        // off, the hosts are still ours; interrupted one step later, they equal the remembered
        // ones but the mode is still 'none'. Both count as unfinished. Had the user's mode been
        // 'none', equal hosts would mean that the restore was complete.
        if (!live && !remembered.empty() && valueOf(*current, kModeKey) == off) {
            DesktopSettingValues now = *current;
            now.erase(kModeKey);
            unfinished = pointsAtUs(*current, port) || (now == rest && valueOf(remembered, kModeKey) != off);
        }
        // The record is kept while our hosts are still there, for instance when the user merely
        // switched the mode to 'auto'.
        if (!live && !unfinished) {
            // Nothing of ours (the user changed the setting since): the
            // record has nothing left to put back.
            if (!remembered.empty() && !pointsAtUs(*current, port)) forget();
            co_return true;
        }
        // First, alone: the mode that switches our proxy off.
        if (live) {
            DesktopSettingValues switchOff;
            switchOff[kModeKey] = off;
            if (!co_await store->write(std::move(switchOff))) co_return false;
        }
        // With nothing remembered, switching off is all that can be done; the hosts stay behind
        // without effect.
        if (remembered.empty()) co_return true;
        // Then the remembered values; the mode last when it names hosts of
        // the user's own.
        if (!co_await store->write(rest)) co_return false;
        // 'none' and 'auto' are already in force as the off mode and need no further write.
        // 'manual' comes after the hosts, so it never takes effect with ours.
        const QString userMode = valueOf(remembered, kModeKey);
        if (userMode != off) {
            DesktopSettingValues usersMode;
            usersMode[kModeKey] = userMode;
            if (!co_await store->write(std::move(usersMode))) co_return false;
        }
        // Reached only after every needed write succeeded. The earlier returns keep the record, so
        // the next stop() can try again.
        forget();
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

// --- the plug-in ----------------------------------------------------------------------

SystemProxyPlugin::SystemProxyPlugin(std::vector<std::unique_ptr<SystemProxyBackend>> backends) {
    for (auto &backend : backends)
        m_backends.push_back(std::move(backend));
}

// The list may be empty on a machine with neither mechanism; startProxy() and stopProxy() then
// both answer false.
std::vector<std::unique_ptr<SystemProxyBackend>>
SystemProxyPlugin::platformBackends(std::chrono::milliseconds desktopDelay) {
    std::vector<std::unique_ptr<SystemProxyBackend>> list;
    const CommandPaths defaults;
    if (QFileInfo(defaults.networksetup).isExecutable())
        list.push_back(std::make_unique<NetworkSetupProxy>());
#ifdef Q_OS_LINUX
    // Checked before the store is built, because GLib ends the process when settings are opened
    // for a schema that is not installed.
    if (GioSettingsStore::hasKeys(GnomeProxySettings::keys()))
        list.push_back(
            std::make_unique<GnomeProxySettings>(std::make_shared<GioSettingsStore>(desktopDelay)));
#else
    Q_UNUSED(desktopDelay);
#endif
    return list;
}

QCoro::Task<bool> SystemProxyPlugin::startProxy(qint64 port, QStringList bypass) {
    // Only what the frame holds is used after the first wait.
    const auto backends = m_backends;
    bool any = false;
    // Backends run one after the other, and one that fails does not keep the next from being
    // tried.
    for (const auto &backend : backends) {
        const bool ok = co_await backend->start(port, bypass);
        if (ok) any = true;
    }
    co_return any;
}

QCoro::Task<bool> SystemProxyPlugin::stopProxy(qint64 port) {
    const auto backends = m_backends;
    // Needed because the loop over no backends would otherwise report success.
    if (backends.empty()) co_return false;
    bool all = true;
    for (const auto &backend : backends) {
        const bool ok = co_await backend->stop(port);
        // The remaining backends are still asked to clear; one failure just decides the final
        // answer.
        if (!ok) all = false;
    }
    co_return all;
}

MV_DEFINE_SERVICE_SLOT(SystemProxyPlugin)

SystemProxyPlugin &systemProxyPlugin() {
    return serviceSlot<SystemProxyPlugin>().require("system-proxy plug-in");
}

} // namespace mv

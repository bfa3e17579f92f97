#include "manager/system_proxy.h"

#include "common/common_print.h"
#include "platform/command_runner.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace mv {

namespace {

const QString kProxyLoopback = QStringLiteral("127.0.0.1");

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
    return enabled && server == kProxyLoopback && portText == QString::number(port);
}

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
    QList<QStringList> steps;
    steps << (QStringList() << QStringLiteral("-setwebproxy") << service << kProxyLoopback << p);
    steps << (QStringList() << QStringLiteral("-setsecurewebproxy") << service << kProxyLoopback << p);
    steps << (QStringList() << QStringLiteral("-setsocksfirewallproxy") << service << kProxyLoopback << p);
    QStringList bypassArgs;
    bypassArgs << QStringLiteral("-setproxybypassdomains") << service;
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
        if (list.isEmpty()) co_return false;
        bool allClear = true;
        for (const QString &service : list) {
            const bool ours = co_await isOurs(service, port);
            if (!ours) continue;
            const bool ok = co_await disableService(service);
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

const std::vector<GnomeProxySettings::Key> &GnomeProxySettings::keys() {
    static const std::vector<Key> list = {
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
        if (c == u'\\' || c == u'\'') out += u'\\';
        out += c;
    }
    out += u'\'';
    return out;
}

QString GnomeProxySettings::quotedList(const QStringList &items) {
    QStringList parts;
    for (const QString &item : items) {
        const bool control =
            std::any_of(item.begin(), item.end(), [](QChar c) { return c.unicode() < 0x20; });
        if (item.isEmpty() || control) continue;
        parts << quoted(item);
    }
    if (parts.isEmpty()) return QStringLiteral("@as []");
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

QString GnomeProxySettings::unquoted(const QString &answer) {
    QString t = answer.trimmed();
    if (t.size() >= 2 && (t.front() == u'\'' || t.front() == u'"') && t.back() == t.front()) {
        QString out;
        for (qsizetype i = 1; i + 1 < t.size(); ++i) {
            if (t[i] == u'\\' && i + 2 < t.size()) ++i;
            out += t[i];
        }
        return out;
    }
    return t;
}

QCoro::Task<std::optional<QString>> GnomeProxySettings::get(QString schema, QString key) {
    QStringList args;
    args << QStringLiteral("get") << schema << key;
    const QString program = m_program;
    auto result = co_await commandRunner().run(program, args);
    if (result.exitCode != 0) co_return std::nullopt;
    co_return result.stdOut.trimmed();
}

QCoro::Task<bool> GnomeProxySettings::set(QString schema, QString key, QString value) {
    QStringList args;
    args << QStringLiteral("set") << schema << key << value;
    const QString program = m_program;
    auto result = co_await commandRunner().run(program, args);
    co_return result.exitCode == 0;
}

QCoro::Task<std::optional<bool>> GnomeProxySettings::isOurs(qint64 port) {
    auto mode = co_await get(kProxySchema, QStringLiteral("mode"));
    if (!mode) co_return std::nullopt;
    if (unquoted(*mode) != QLatin1String("manual")) co_return false;
    QStringList schemas;
    schemas << kHttpSchema << kHttpsSchema << kSocksSchema;
    for (const QString &schema : schemas) {
        auto host = co_await get(schema, QStringLiteral("host"));
        auto portText = co_await get(schema, QStringLiteral("port"));
        if (!host || !portText) co_return std::nullopt;
        if (unquoted(*host) == kProxyLoopback && portText->trimmed() == QString::number(port)) co_return true;
    }
    co_return false;
}

QCoro::Task<bool> GnomeProxySettings::start(qint64 port, QStringList bypass) {
    try {
        auto ours = co_await isOurs(port);
        if (!ours) co_return false;
        // Remember the desktop's own setting once, before the first change.
        if (!*ours && m_remembered.empty()) {
            std::map<Key, QString> found;
            for (const Key &k : keys()) {
                auto value = co_await get(k.schema, k.key);
                if (!value) co_return false;
                found[k] = *value;
            }
            m_remembered = std::move(found);
        }
        std::vector<std::pair<Key, QString>> steps;
        const QString p = QString::number(port);
        const QString host = quoted(kProxyLoopback);
        QStringList schemas;
        schemas << kHttpSchema << kHttpsSchema << kSocksSchema;
        for (const QString &schema : schemas) {
            steps.push_back({Key{schema, QStringLiteral("host")}, host});
            steps.push_back({Key{schema, QStringLiteral("port")}, p});
        }
        steps.push_back({Key{kProxySchema, QStringLiteral("ignore-hosts")}, quotedList(bypass)});
        steps.push_back({Key{kProxySchema, QStringLiteral("mode")}, quoted(QStringLiteral("manual"))});
        for (const auto &[key, value] : steps) {
            const bool ok = co_await set(key.schema, key.key, value);
            if (!ok) co_return false;
        }
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> GnomeProxySettings::stop(qint64 port) {
    try {
        auto ours = co_await isOurs(port);
        if (!ours) co_return false;
        if (!*ours) co_return true;
        if (m_remembered.empty()) {
            const bool ok =
                co_await set(kProxySchema, QStringLiteral("mode"), quoted(QStringLiteral("none")));
            co_return ok;
        }
        const std::map<Key, QString> remembered = m_remembered;
        bool allSet = true;
        for (const Key &k : keys()) {
            const auto it = remembered.find(k);
            if (it == remembered.end()) continue;
            const bool ok = co_await set(k.schema, k.key, it->second);
            if (!ok) allSet = false;
        }
        if (allSet) m_remembered.clear();
        co_return allSet;
    } catch (const std::exception &) {
        co_return false;
    }
}

// --- the plug-in ----------------------------------------------------------------------

SystemProxyPlugin::SystemProxyPlugin(std::vector<std::unique_ptr<SystemProxyBackend>> backends) {
    for (auto &backend : backends)
        m_backends.push_back(std::move(backend));
}

std::vector<std::unique_ptr<SystemProxyBackend>> SystemProxyPlugin::platformBackends() {
    std::vector<std::unique_ptr<SystemProxyBackend>> list;
    const CommandPaths defaults;
    if (QFileInfo(defaults.networksetup).isExecutable())
        list.push_back(std::make_unique<NetworkSetupProxy>());
#ifdef Q_OS_LINUX
    if (!QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        list.push_back(std::make_unique<GnomeProxySettings>());
#endif
    return list;
}

QCoro::Task<bool> SystemProxyPlugin::startProxy(qint64 port, QStringList bypass) {
    // Only what the frame holds is used after the first wait.
    const auto backends = m_backends;
    bool any = false;
    for (const auto &backend : backends) {
        const bool ok = co_await backend->start(port, bypass);
        if (ok) any = true;
    }
    co_return any;
}

QCoro::Task<bool> SystemProxyPlugin::stopProxy(qint64 port) {
    const auto backends = m_backends;
    if (backends.empty()) co_return false;
    bool all = true;
    for (const auto &backend : backends) {
        const bool ok = co_await backend->stop(port);
        if (!ok) all = false;
    }
    co_return all;
}

MV_DEFINE_SERVICE_SLOT(SystemProxyPlugin)

SystemProxyPlugin &systemProxyPlugin() {
    return serviceSlot<SystemProxyPlugin>().require("system-proxy plug-in");
}

} // namespace mv

#pragma once
// The configuration this core runs: nodes, groups, rules and the listener
// settings, read with yaml-cpp from the YAML profile format (proxies,
// proxy-groups, rules, mode, mixed-port) that the app writes.
#include "wire_codec.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace mv::standin {

/// One outbound node as configured ("proxies").
struct ProxyNode {
    QString name;
    QString type; // the configuration's own type name, lower case: socks5, http, ss, vmess, …
    QString server;
    quint16 port = 0;
    QString username;
    QString password;
    bool tls = false;

    /// Only plain socks5 and http nodes can carry traffic in this core.
    bool canDial() const;
    /// The type as the core reports it ("Socks5", "Http", "Shadowsocks", …).
    QString reportType() const;
};

enum class GroupKind { Selector, URLTest, Fallback, LoadBalance, Relay };
QString groupKindName(GroupKind kind);

struct ProxyGroup {
    QString name;
    GroupKind kind = GroupKind::Selector;
    QStringList members;
    std::optional<bool> hidden;
    QString testUrl;
    QString icon;
};

struct Rule {
    QString type;    // DOMAIN, DOMAIN-SUFFIX, DOMAIN-KEYWORD, IP-CIDR, IP-CIDR6, MATCH, … as written
    QString payload; // empty for MATCH
    QString target;
};

/// The conditions of a logical rule's payload "((TYPE,payload),(…))", each
/// with its type in upper case; nothing when malformed.
std::optional<std::vector<Rule>> logicalConditions(const QString &payload);

struct ProviderInfo {
    QString name;
    QString type;        // "Proxy" or "Rule"
    QString vehicleType; // "HTTP", "File", "Inline"
    QString path;        // absolute, or empty
    int count = 0;
    QDateTime updatedAt;
};

enum class RunMode { Rule, Global, Direct };
std::optional<RunMode> runModeFromText(const QString &text);

struct CoreConfig {
    std::vector<ProxyNode> nodes;
    std::vector<ProxyGroup> groups; // in configuration order, "GLOBAL" last
    std::vector<Rule> rules;
    std::vector<ProviderInfo> providers;
    RunMode mode = RunMode::Rule;
    quint16 mixedPort = 7890;
    bool allowLan = false;
    QString logLevel = QStringLiteral("info");
    bool ipv6 = false;

    const ProxyNode *node(const QString &name) const;
    const ProxyGroup *group(const QString &name) const;
    /// A node, a group, or one of the built-in DIRECT and REJECT.
    bool hasProxy(const QString &name) const;
};

inline const QString kDirect = QStringLiteral("DIRECT");
inline const QString kReject = QStringLiteral("REJECT");
inline const QString kGlobal = QStringLiteral("GLOBAL");

/// Reads a configuration file. `home` resolves relative provider paths.
/// Answers the configuration or a message saying what is wrong.
std::variant<CoreConfig, QString> loadCoreConfig(const QString &path, const QString &home);

/// "" when the file is a mapping with proxies (or proxy providers) whose
/// groups resolve; otherwise what is wrong.
QString validateConfigFile(const QString &path, const QString &home);

/// The file as a JSON object, scalars typed as YAML reads them, with the
/// rule list under "rule"; or the message of a read or parse failure.
std::variant<Json, QString> configFileAsJson(const QString &path);

} // namespace mv::standin

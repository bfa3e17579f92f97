#pragma once
// What the core currently runs: the loaded configuration, the selection of
// each selector group, the measured delays, and the routing of one
// connection to an outbound path.
#include "config_model.h"

#include <QHash>
#include <QHostAddress>

namespace mv::standin {

/// One proxy hop of an outbound path.
struct Hop {
    QString type; // "socks5" or "http"
    QString server;
    quint16 port = 0;
    QString username;
    QString password;
};

/// Where a name leads once groups are followed through their current member.
struct Outbound {
    enum class Kind { Direct, Reject, Dial, Unusable };
    Kind kind = Kind::Direct;
    std::vector<Hop> hops; // for Dial
    QStringList chains;    // the node first, then each group that led to it
    QString error;         // for Unusable
};

/// The routing decision for one destination.
struct Route {
    QString target; // the name the rule or mode chose
    QString rule;
    QString rulePayload;
    Outbound outbound;
};

class ProxyRuntime {
public:
    bool hasConfig() const { return m_config.has_value(); }
    const CoreConfig &config() const { return *m_config; }
    CoreConfig &mutableConfig() { return *m_config; }

    /// Takes a freshly loaded configuration; keeps selections that still fit.
    void install(CoreConfig config);

    /// Selects `proxy` in the selector `group`; "" or what prevents it.
    QString select(const QString &group, const QString &proxy);

    /// The member a group uses now.
    QString now(const ProxyGroup &group) const;

    /// Records a measured delay (-1 for a failed test) for a node or group name.
    void recordDelay(const QString &name, qint64 value);

    /// Follows `name` through groups to the path that carries traffic.
    Outbound resolve(const QString &name) const;

    /// Chooses the outbound for a destination by the current mode.
    Route route(const QString &host, quint16 port) const;

    /// The getProxies answer: every node, group and built-in by name.
    Json proxiesReport() const;

private:
    Outbound resolveInner(const QString &name, QSet<QString> &visiting) const;
    std::optional<qint64> delayOf(const QString &name, QSet<QString> &visiting) const;
    static bool ruleMatches(const Rule &rule, const QString &host,
                            const std::optional<QHostAddress> &address);

    std::optional<CoreConfig> m_config;
    QHash<QString, QString> m_selected; // selector group -> member
    QHash<QString, qint64> m_delays;    // node or group -> last measured delay
};

} // namespace mv::standin

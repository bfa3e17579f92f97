/*
 * Turns a destination into an outbound path, using the installed configuration, the stored group
 * choices and the recorded delays. route picks a target by run mode or by the first matching rule;
 * resolve then follows that name through groups, with now choosing the member except in relays,
 * until it reaches a node, a built-in policy or an error. select and recordDelay change the state
 * that now reads, while install swaps the configuration and drops choices that no longer fit.
 * proxiesReport gives the same state as JSON.
 */
#include "proxy_runtime.h"

#include <QSet>

#include <algorithm>

namespace mv::standin {

void ProxyRuntime::install(CoreConfig config) {
    m_config = std::move(config);
    // Earlier choices survive a new configuration only where the group still exists, is still a
    // Selector and still lists the member. Together with the checks in select, this lets now
    // return a stored choice without testing it again.
    QHash<QString, QString> kept;
    for (auto it = m_selected.cbegin(); it != m_selected.cend(); ++it) {
        const ProxyGroup *group = m_config->group(it.key());
        if (group && group->kind == GroupKind::Selector && group->members.contains(it.value()))
            kept.insert(it.key(), it.value());
    }
    m_selected = std::move(kept);
}

// Returns an empty string on success and an error text otherwise; a failed call leaves the earlier
// choice in place.
QString ProxyRuntime::select(const QString &groupName, const QString &proxy) {
    if (!m_config) return QStringLiteral("no configuration is loaded");
    const ProxyGroup *group = m_config->group(groupName);
    if (!group) return QStringLiteral("proxy group %1 not found").arg(groupName);
    if (group->kind != GroupKind::Selector)
        return QStringLiteral("proxy group %1 of type %2 cannot be selected")
            .arg(groupName, groupKindName(group->kind));
    if (!group->members.contains(proxy))
        return QStringLiteral("proxy %1 is not a member of %2").arg(proxy, groupName);
    m_selected.insert(groupName, proxy);
    return {};
}

QString ProxyRuntime::now(const ProxyGroup &group) const {
    if (group.members.isEmpty()) return {};
    switch (group.kind) {
    case GroupKind::Selector:
        return m_selected.value(group.name, group.members.first());
    case GroupKind::URLTest: {
        QString best = group.members.first();
        // The smallest positive delay wins: 120, 80 and -1 give the second member. Zero, negative
        // and unknown delays are passed over, and if no member has a positive one the first member
        // stands.
        qint64 bestDelay = -1;
        for (const auto &member : group.members) {
            QSet<QString> visiting{group.name};
            const auto delay = delayOf(member, visiting);
            if (delay && *delay > 0 && (bestDelay < 0 || *delay < bestDelay)) {
                best = member;
                bestDelay = *delay;
            }
        }
        return best;
    }
    case GroupKind::Fallback:
        for (const auto &member : group.members) {
            QSet<QString> visiting{group.name};
            const auto delay = delayOf(member, visiting);
            // A member without a known delay counts as usable, so only a negative value passes it
            // over: with -1, unknown and 50 the second member is chosen.
            if (!delay || *delay >= 0) return member;
        }
        return group.members.first();
    case GroupKind::LoadBalance:
        return group.members.first();
    case GroupKind::Relay:
        // A relay uses its members together, so none is current; resolveInner handles relays
        // before it asks now.
        return {};
    }
    return {};
}

void ProxyRuntime::recordDelay(const QString &name, qint64 value) {
    m_delays.insert(name, value);
}

std::optional<qint64> ProxyRuntime::delayOf(const QString &name, QSet<QString> &visiting) const {
    // A delay recorded under the name itself wins, also for a group. Otherwise a group takes the
    // delay of its current member, and a plain name without a record has none.
    if (m_delays.contains(name)) return m_delays.value(name);
    const ProxyGroup *group = m_config ? m_config->group(name) : nullptr;
    if (!group || visiting.contains(name)) return std::nullopt;
    visiting.insert(name);
    const QString member = now(*group);
    return member.isEmpty() ? std::nullopt : delayOf(member, visiting);
}

Outbound ProxyRuntime::resolve(const QString &name) const {
    QSet<QString> visiting;
    return resolveInner(name, visiting);
}

Outbound ProxyRuntime::resolveInner(const QString &name, QSet<QString> &visiting) const {
    Outbound out;
    // The built-in names come first, so they work without a configuration and a node or group of
    // the same name cannot replace them.
    if (name == kDirect) {
        out.kind = Outbound::Kind::Direct;
        out.chains << kDirect;
        return out;
    }
    if (name == kReject) {
        out.kind = Outbound::Kind::Reject;
        out.chains << kReject;
        return out;
    }
    if (!m_config) {
        out.kind = Outbound::Kind::Unusable;
        out.error = QStringLiteral("no configuration is loaded");
        return out;
    }
    if (const ProxyNode *node = m_config->node(name)) {
        out.chains << node->name;
        if (!node->canDial()) {
            out.kind = Outbound::Kind::Unusable;
            out.error =
                QStringLiteral("proxy %1 of type %2 cannot dial in this core").arg(node->name, node->type);
            return out;
        }
        out.kind = Outbound::Kind::Dial;
        out.hops.push_back({node->type, node->server, node->port, node->username, node->password});
        return out;
    }
    const ProxyGroup *group = m_config->group(name);
    if (!group) {
        out.kind = Outbound::Kind::Unusable;
        out.error = QStringLiteral("proxy %1 not found").arg(name);
        return out;
    }
    // Stops a loop: when selector A has B chosen and B has A, the second arrival at A yields
    // Unusable.
    if (visiting.contains(name)) {
        out.kind = Outbound::Kind::Unusable;
        out.error = QStringLiteral("proxy group %1 selects itself").arg(name);
        return out;
    }
    visiting.insert(name);
    if (group->kind == GroupKind::Relay) {
        // Each member's path is chained in order; the last one reaches the target.
        out.kind = Outbound::Kind::Dial;
        for (const auto &member : group->members) {
            Outbound part = resolveInner(member, visiting);
            // Direct adds no hop and is left out of the chain, while a Reject or Unusable member
            // decides the outcome of the whole relay.
            if (part.kind == Outbound::Kind::Direct) continue;
            if (part.kind != Outbound::Kind::Dial) {
                part.chains << group->name;
                return part;
            }
            out.hops.insert(out.hops.end(), part.hops.begin(), part.hops.end());
            // Hops run from the first member to the last, names the other way round: nodes N1 and
            // N2 give hops N1, N2 and chains N2, N1, followed by the relay's own name.
            out.chains = part.chains + out.chains;
        }
        if (out.hops.empty()) out.kind = Outbound::Kind::Direct;
        out.chains << group->name;
        return out;
    }
    const QString member = now(*group);
    if (member.isEmpty()) {
        out.kind = Outbound::Kind::Unusable;
        out.chains << group->name;
        out.error = QStringLiteral("proxy group %1 has no members").arg(name);
        return out;
    }
    out = resolveInner(member, visiting);
    // Names are appended on the way back, so chains start at the innermost outbound and end with
    // the outermost group.
    out.chains << group->name;
    return out;
}

bool ProxyRuntime::ruleMatches(const Rule &rule, const QString &host,
                               const std::optional<QHostAddress> &address) {
    const QString domain = host.toLower();
    // Domain rules skip literal addresses and the CIDR rules below skip names, since no lookup is
    // made here.
    if (rule.type == u"DOMAIN") return !address && domain == rule.payload.toLower();
    if (rule.type == u"DOMAIN-SUFFIX") {
        const QString suffix = rule.payload.toLower();
        // The added dot keeps the match on a label border: suffix b.c accepts b.c and a.b.c but
        // not ab.c.
        return !address && (domain == suffix || domain.endsWith(u'.' + suffix));
    }
    if (rule.type == u"DOMAIN-KEYWORD") return !address && domain.contains(rule.payload.toLower());
    if (rule.type == u"IP-CIDR" || rule.type == u"IP-CIDR6") {
        if (!address) return false;
        const auto subnet = QHostAddress::parseSubnet(rule.payload);
        return subnet.second >= 0 && address->isInSubnet(subnet);
    }
    if (rule.type == u"AND" || rule.type == u"OR" || rule.type == u"NOT") {
        const auto conditions = logicalConditions(rule.payload);
        // A payload that cannot be read or holds no condition matches nothing, even under NOT.
        if (!conditions || conditions->empty()) return false;
        auto holds = [&](const Rule &c) { return ruleMatches(c, host, address); };
        if (rule.type == u"NOT") return !holds(conditions->front());
        if (rule.type == u"AND") return std::all_of(conditions->begin(), conditions->end(), holds);
        return std::any_of(conditions->begin(), conditions->end(), holds);
    }
    // Every connection this core carries is TCP.
    if (rule.type == u"NETWORK") return rule.payload.compare(QLatin1String("TCP"), Qt::CaseInsensitive) == 0;
    // A rule type not handled here does not match, so the rules after it still get their turn.
    return rule.type == u"MATCH" || rule.type == u"FINAL";
}

Route ProxyRuntime::route(const QString &host, quint16) const {
    Route route;
    const RunMode mode = m_config ? m_config->mode : RunMode::Direct;
    if (mode == RunMode::Direct) {
        route.target = kDirect;
        route.rule = QStringLiteral("Direct");
    } else if (mode == RunMode::Global) {
        route.target = kGlobal;
        route.rule = QStringLiteral("Global");
    } else {
        QHostAddress parsed;
        std::optional<QHostAddress> address;
        if (parsed.setAddress(host)) address = parsed;
        // Stands when no rule matches. The loop replaces it with the first match and stops, so the
        // order of the rules decides.
        route.target = kDirect;
        route.rule = QStringLiteral("Match");
        for (const auto &rule : m_config->rules) {
            if (!ruleMatches(rule, host, address)) continue;
            route.target = rule.target;
            route.rule = rule.type;
            route.rulePayload = rule.payload;
            break;
        }
    }
    route.outbound = resolve(route.target);
    return route;
}

Json ProxyRuntime::proxiesReport() const {
    Json out = Json::object();
    auto builtin = [&](const QString &name, const char *type) {
        Json entry = Json::object();
        entry["name"] = toStd(name);
        entry["type"] = type;
        out[toStd(name)] = entry;
    };
    if (!m_config) return out;
    for (const auto &node : m_config->nodes) {
        Json entry = Json::object();
        entry["name"] = toStd(node.name);
        entry["type"] = toStd(node.reportType());
        out[toStd(node.name)] = entry;
    }
    builtin(kDirect, "Direct");
    builtin(kReject, "Reject");
    for (const auto &group : m_config->groups) {
        Json entry = Json::object();
        entry["name"] = toStd(group.name);
        entry["type"] = toStd(group.name == kGlobal ? QStringLiteral("Selector") : groupKindName(group.kind));
        Json all = Json::array();
        for (const auto &member : group.members)
            all.push_back(toStd(member));
        entry["all"] = all;
        const QString current = now(group);
        // Empty for a relay and for a group without members; the key is then left out.
        if (!current.isEmpty()) entry["now"] = toStd(current);
        // Like a real core, every group tells whether it is hidden.
        entry["hidden"] = group.hidden.value_or(false);
        if (!group.testUrl.isEmpty()) entry["testUrl"] = toStd(group.testUrl);
        if (!group.icon.isEmpty()) entry["icon"] = toStd(group.icon);
        out[toStd(group.name)] = entry;
    }
    return out;
}

} // namespace mv::standin

/*
 * Merges a profile's configuration with the client's patch into the map that is handed on,
 * together with the added rules that could not be read. Patch values replace the profile's for the
 * listeners, general switches and the chosen tun keys, while hosts are merged entry by entry and
 * DNS comes from one side or the other. Downloaded providers are pointed at files in the profile's
 * own folder. Rules are taken out of the map first and written back last, the added ones in front.
 * A section of the wrong kind ends the build with DecodeError.
 */
#include "profile/real_config.h"

#include "common/app_exception.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace mv {

namespace {

const std::string kSystemDns = "system://";

std::string utf8(const QString &s) {
    return s.toStdString();
}

// Creates the section when it is absent or null, so callers can write into the result at once. A
// value of another kind throws, as it would be lost if replaced.
Json &mapAt(Json &parent, const char *key) {
    Json &slot = parent[key];
    if (slot.is_null()) slot = Json::object();
    if (!slot.is_object())
        throw DecodeError(std::string(key) + ": expected a map, got " + jsonKindName(slot));
    return slot;
}

/// A map member that may be absent; present, it must be a map.
Json *optionalMap(Json &parent, const char *key) {
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return nullptr;
    if (!it->is_object()) throw DecodeError(std::string(key) + ": expected a map, got " + jsonKindName(*it));
    return &*it;
}

// A string comes back without quotes; other kinds become their JSON text, so the number 443 reads
// as "443".
QString textOf(const Json &j) {
    if (j.is_string()) return QString::fromStdString(j.get_ref<const std::string &>());
    return QString::fromStdString(j.dump());
}

bool isLoopbackHost(QString host) {
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    return host == QStringLiteral("localhost") || host == QStringLiteral("::1") ||
           host.startsWith(QStringLiteral("127."));
}

/// A DNS listen address outside the loopback becomes 127.0.0.1 with its port.
void keepDnsListenLocal(Json &dns) {
    const auto it = dns.find("listen");
    if (it == dns.end() || !it->is_string()) return;
    const QString listen = textOf(*it);
    const qsizetype colon = listen.lastIndexOf(u':');
    const QString host = colon < 0 ? listen : listen.left(colon);
    if (isLoopbackHost(host)) return;
    const QString port = colon < 0 ? QStringLiteral("53") : listen.mid(colon + 1);
    *it = utf8(QStringLiteral("127.0.0.1:") + port);
}

// Works on a copy and writes it back just when the entry was added. A nameserver value that is not
// a list is replaced by a list holding the system entry alone.
void appendSystemDnsOnce(Json &dns) {
    Json list =
        dns.contains("nameserver") && dns["nameserver"].is_array() ? dns["nameserver"] : Json::array();
    for (const auto &entry : list)
        if (entry.is_string() && entry.get_ref<const std::string &>() == kSystemDns) return;
    list.push_back(kSystemDns);
    dns["nameserver"] = std::move(list);
}

void redirectProviders(Json &config, const char *section, const QString &folder) {
    Json *providers = optionalMap(config, section);
    if (!providers) return;
    for (auto &[name, provider] : providers->items()) {
        if (!provider.is_object()) continue;
        const auto type = provider.find("type");
        const auto url = provider.find("url");
        if (type == provider.end() || !type->is_string() || type->get_ref<const std::string &>() != "http")
            continue;
        if (url == provider.end() || !url->is_string()) continue;
        // Overwrites whatever path the profile gave. The file name depends on the URL alone, so
        // the same URL finds the same file on the next build, and a changed URL gets a new one.
        provider["path"] = utf8(folder + u'/' + providerFileName(textOf(*url)));
    }
}

QStringList profileRules(Json &config) {
    QStringList rules;
    const auto it = config.find("rules");
    if (it == config.end()) return rules;
    if (it->is_array()) {
        rules.reserve(qsizetype(it->size()));
        for (const auto &entry : *it)
            rules << textOf(entry);
    } else if (!it->is_null()) {
        throw DecodeError(std::string("rules: expected a list, got ") + jsonKindName(*it));
    }
    // Erased after the entries are copied, since the caller builds the final list itself. A null
    // section is dropped as well and counts as no rules.
    config.erase(it);
    return rules;
}

bool isMatchTarget(const std::optional<QString> &target) {
    return target && target->toUpper() == QStringLiteral("MATCH");
}

} // namespace

Json splitAddressList(const QString &value) {
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    const QStringList parts = value.split(separators, Qt::SkipEmptyParts);
    if (parts.size() < 2) return utf8(value);
    Json list = Json::array();
    for (const QString &p : parts)
        list.push_back(utf8(p));
    return list;
}

// The hexadecimal digest has 32 characters and no separators, so nothing in the URL can alter the
// folder it is stored in.
QString providerFileName(const QString &url) {
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool isReadableRuleLine(const QString &line) {
    // Exactly the rule parser's judgement: a type it does not know (also one
    // written in lower case) reads as DOMAIN, only a line without a payload
    // or target is refused.
    try {
        ParsedRule::parseString(line);
        return true;
    } catch (const InvalidArgumentError &) {
        return false;
    }
}

RealConfig buildRealConfig(Json config, const RealConfigInputs &in) {
    if (!config.is_object())
        throw DecodeError(std::string("configuration: expected a map, got ") + jsonKindName(config));
    RealConfig out;
    // The keys below are read with at(), which throws when one is missing, so each key named here
    // must exist in the patch's JSON form.
    const Json patch = toJson(in.patch);

    // The controller listens only where the patch says (loopback or nowhere).
    for (const char *key :
         {"external-controller-tls", "external-controller-unix", "external-controller-pipe"})
        config.erase(key);
    config["external-controller"] = patch.at("external-controller");
    config["external-ui"] = "";
    config["interface-name"] = "";
    config["external-ui-url"] = "";
    for (const char *key :
         {"tcp-concurrent", "unified-delay", "ipv6", "log-level", "port", "socks-port", "keep-alive-interval",
          "mixed-port", "redir-port", "tproxy-port", "find-process-mode", "allow-lan", "mode"})
        config[key] = patch.at(key);

    Json &tun = mapAt(config, "tun");
    const Json &realTun = patch.at("tun");
    // Only these keys are replaced; other tun settings of the profile stay.
    for (const char *key : {"enable", "device", "dns-hijack", "stack", "route-address", "auto-route"})
        tun[key] = realTun.at(key);

    config["geodata-loader"] = patch.at("geodata-loader");

    if (Json *sniffer = optionalMap(config, "sniffer")) {
        if (Json *sniff = optionalMap(*sniffer, "sniff")) {
            for (auto &[protocol, entry] : sniff->items()) {
                if (!entry.is_object()) continue;
                const auto ports = entry.find("ports");
                if (ports == entry.end() || !ports->is_array()) continue;
                // Ports may be written as numbers or as text; all become text, so [80,
                // "8080-8880"] turns into ["80", "8080-8880"].
                Json texts = Json::array();
                for (const auto &port : *ports)
                    texts.push_back(utf8(textOf(port)));
                *ports = std::move(texts);
            }
        }
    }

    // Makes sure the section is a map before store-selected is written into it below; the
    // profile's other keys there are kept.
    mapAt(config, "profile");
    const QString providers = in.profilesPath + QStringLiteral("/providers/") + in.profileId;
    redirectProviders(config, "proxy-providers", providers + QStringLiteral("/proxies"));
    redirectProviders(config, "rule-providers", providers + QStringLiteral("/rules"));
    config["profile"]["store-selected"] = false;

    config["geox-url"] = patch.at("geox-url");
    config["global-ua"] = utf8(in.patch.globalUa.value_or(in.defaultUa));

    Json &hosts = mapAt(config, "hosts");
    // A host named in both takes the patch's addresses; the profile's remaining hosts are
    // untouched.
    for (const auto &[host, value] : in.patch.hosts)
        hosts[utf8(host)] = splitAddressList(value);

    const Json *profileDns = optionalMap(config, "dns");
    // Must be settled before the section is created or replaced below. Only a real boolean true
    // counts: the text "true" or a missing key means the profile does not enable DNS.
    const bool profileEnablesDns = profileDns && profileDns->contains("enable") &&
                                   (*profileDns)["enable"].is_boolean() &&
                                   (*profileDns)["enable"].get<bool>();
    mapAt(config, "dns");
    // The profile's own DNS section survives only when it is enabled and the user does not
    // override it. Its listen address is then left alone only if LAN access is allowed.
    if (profileEnablesDns && !in.overrideDns) {
        if (!in.patch.allowLan) keepDnsListenLocal(config["dns"]);
    } else {
        Json dns = patch.at("dns");
        // Without a working DNS section in the profile the system resolver joins the patch's
        // servers; an override of an enabled one does not add it here.
        if (!profileEnablesDns) appendSystemDnsOnce(dns);
        dns["fallback-filter"] = patch.at("dns").at("fallback-filter");
        Json policy = Json::object();
        for (const auto &[domain, servers] : in.patch.dns.nameserverPolicy)
            policy[utf8(domain)] = splitAddressList(servers);
        dns["nameserver-policy"] = std::move(policy);
        config["dns"] = std::move(dns);
    }
    // May follow the call above; the duplicate test inside keeps the entry single.
    if (in.appendSystemDns) appendSystemDnsOnce(config["dns"]);

    const QStringList ownRules = profileRules(config);
    Json rules = Json::array();
    if (!in.addedRules.empty()) {
        // Keeps the original text beside the parsed rule, so that a rule whose target needs no
        // change is written exactly as entered.
        std::vector<std::pair<QString, std::optional<ParsedRule>>> added;
        bool anyMatch = false;
        for (const Rule &rule : in.addedRules) {
            if (!isReadableRuleLine(rule.value)) {
                // Left out of the configuration and handed back in the result, so the caller can
                // tell which rules were dropped.
                out.unreadableRules.push_back(rule);
                continue;
            }
            ParsedRule parsed = ParsedRule::parseString(rule.value);
            anyMatch = anyMatch || isMatchTarget(parsed.ruleTarget);
            added.emplace_back(rule.value, std::move(parsed));
        }
        std::optional<QString> finalTarget;
        if (anyMatch) {
            // Searched from the end, so the last readable MATCH rule with a target decides. The
            // search is needed only when an added rule uses MATCH as its target.
            for (auto it = ownRules.crbegin(); it != ownRules.crend() && !finalTarget; ++it) {
                if (!isReadableRuleLine(*it)) continue;
                const ParsedRule own = ParsedRule::parseString(*it);
                if (own.ruleAction == RuleAction::MATCH && own.ruleTarget && !own.ruleTarget->isEmpty())
                    finalTarget = own.ruleTarget;
            }
        }
        for (auto &[text, parsed] : added) {
            // MATCH as a target stands for the profile's final target: with "MATCH,Proxy" among
            // the profile's rules, an added "DOMAIN,a.com,MATCH" is sent to Proxy. If no final
            // target was found, the text goes in unchanged.
            if (finalTarget && isMatchTarget(parsed->ruleTarget)) {
                parsed->ruleTarget = finalTarget;
                rules.push_back(utf8(parsed->value()));
            } else {
                rules.push_back(utf8(text));
            }
        }
    }
    // The profile's rules follow the added ones because rules are tried from the top and the first
    // hit wins. Unreadable ones are passed on as they are.
    for (const QString &rule : ownRules)
        rules.push_back(utf8(rule));
    config["rules"] = std::move(rules);
    out.config = std::move(config);
    return out;
}

} // namespace mv

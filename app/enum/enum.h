#pragma once
// The closed value sets that the whole client shares. The order of values is
// significant (a value's index is used by some operations); wire names are
// the texts written to JSON, YAML, the core socket and the preferences.
#include "enum/enum_support.h"

#include <QStringList>

namespace mv {

// --- The core and its protocol ---------------------------------------------

MV_ENUM(ActionMethod, message, initClash, getIsInit, forceGc, shutdown, validateConfig, updateConfig,
        getConfig, getProxies, changeProxy, getTraffic, getTotalTraffic, resetTraffic, asyncTestDelay,
        getConnections, closeConnections, resetConnections, closeConnection, getExternalProviders,
        getExternalProvider, updateGeoData, installGeoData, updateExternalProvider, sideLoadExternalProvider,
        startLog, stopLog, startListener, stopListener, getCountryCode, getIpGeoContext, getMemory, crash,
        setupConfig, deleteFile, setState, startTun, stopTun, getRunTime, updateDns, getAndroidVpnOptions,
        getCurrentProfileName)

MV_ENUM(CoreEventType, log, delay, request, loaded, crash)

MV_ENUM(ResultType, success, error)
MV_ENUM_WIRE_INT(ResultType, 0, -1)

MV_ENUM(CoreStatus, connecting, connected, disconnected)

MV_ENUM(LogLevel, debug, info, warning, error, silent)

MV_ENUM(Mode, rule, global, direct)

MV_ENUM(FindProcessMode, always, off)

MV_ENUM(TunStack, gvisor, system, mixed, mips)

MV_ENUM(DnsMode, normal, fakeIp, redirHost, hosts)
MV_ENUM_WIRE(DnsMode, "normal", "fake-ip", "redir-host", "hosts")

MV_ENUM(GeodataLoader, standard, memconservative)

MV_ENUM(ExternalControllerStatus, close, open)
MV_ENUM_WIRE(ExternalControllerStatus, "", "127.0.0.1:9090")

/// Wire form is the core-report form (the value's name); the configuration
/// form of profile files is `groupTypeConfigName`.
MV_ENUM(GroupType, Selector, URLTest, Fallback, LoadBalance, Relay)

MV_ENUM(GroupName, GLOBAL)

MV_ENUM(RuleAction, DOMAIN, DOMAIN_SUFFIX, DOMAIN_KEYWORD, DOMAIN_REGEX, GEOSITE, IP_CIDR, IP_CIDR6,
        IP_SUFFIX, IP_ASN, GEOIP, SRC_GEOIP, SRC_IP_ASN, SRC_IP_CIDR, SRC_IP_SUFFIX, DST_PORT, SRC_PORT,
        IN_PORT, IN_TYPE, IN_USER, IN_NAME, PROCESS_PATH, PROCESS_PATH_REGEX, PROCESS_NAME,
        PROCESS_NAME_REGEX, UID, NETWORK, DSCP, RULE_SET, AND, OR, NOT, SUB_RULE, MATCH)
MV_ENUM_WIRE(RuleAction, "DOMAIN", "DOMAIN-SUFFIX", "DOMAIN-KEYWORD", "DOMAIN-REGEX", "GEOSITE", "IP-CIDR",
             "IP-CIDR6", "IP-SUFFIX", "IP-ASN", "GEOIP", "SRC-GEOIP", "SRC-IP-ASN", "SRC-IP-CIDR",
             "SRC-IP-SUFFIX", "DST-PORT", "SRC-PORT", "IN-PORT", "IN-TYPE", "IN-USER", "IN-NAME",
             "PROCESS-PATH", "PROCESS-PATH-REGEX", "PROCESS-NAME", "PROCESS-NAME-REGEX", "UID", "NETWORK",
             "DSCP", "RULE-SET", "AND", "OR", "NOT", "SUB-RULE", "MATCH")

// --- Persisted settings (written by their names) ---------------------------

MV_ENUM(RouteMode, bypassPrivate, config)
MV_ENUM(AccessControlMode, acceptSelected, rejectSelected)
MV_ENUM(AccessSortType, none, name, time)
MV_ENUM(RecoveryStrategy, compatible, override)
MV_ENUM(OverwriteType, standard, script)
MV_ENUM(OverrideRuleType, override, added)
MV_ENUM(DashboardWidget, networkSpeed, outboundModeV2, outboundMode, trafficUsage, networkDetection,
        tunButton, vpnButton, systemProxyButton, intranetIp, memoryInfo)
MV_ENUM(HotAction, start, view, mode, proxy, tun)
MV_ENUM(KeyboardModifier, alt, capsLock, control, fn, meta, shift)
MV_ENUM(ProxiesType, tab, list)
MV_ENUM(ProxiesSortType, none, delay, name)
MV_ENUM(ProxiesLayout, loose, standard, tight)
MV_ENUM(ProxiesIconStyle, none, standard, icon)
MV_ENUM(ProxyCardType, expand, shrink, min)

// --- Run time only (never written) -----------------------------------------

MV_ENUM(ViewMode, mobile, laptop, desktop)
MV_ENUM(PageLabel, dashboard, proxies, profiles)
MV_ENUM(QueryTag, proxies, access)
MV_ENUM(FunctionTag, updateClashConfig, updateGroups, addCheckIpNum, applyProfile, savePreferences, checkIp,
        updateDelay, autoLaunch, renderPause, loadedProvider)
MV_ENUM(AuthorizeCode, none, success, error)
MV_ENUM(TrafficUnit, B, KB, MB, GB, TB)
MV_ENUM(SupportPlatform, Windows, MacOS, Linux, Android)
MV_ENUM(ChipType, delete_)
MV_ENUM(CommonCardType, plain, filled)

// --- Operations attached to some enumerations ------------------------------

/// True for the group kinds whose current member the core chooses itself.
constexpr bool isComputedSelected(GroupType t) {
    return t == GroupType::URLTest || t == GroupType::Fallback;
}

/// Names of the group kinds in declaration order: an entry of the core's
/// proxies answer whose "type" is one of them is a group.
QStringList groupTypeValueList();

/// Configuration form of a group kind ("select", "url-test" …).
std::string_view groupTypeConfigName(GroupType t);

/// Maps a configuration form to its kind; exact comparison. Any other text
/// raises UnimplementedError.
GroupType parseProfileGroupType(const QString &text);

/// True for the rule types whose line may carry the flags "src" and "no-resolve".
constexpr bool ruleActionHasParams(RuleAction a) {
    switch (a) {
    case RuleAction::GEOIP:
    case RuleAction::IP_ASN:
    case RuleAction::SRC_IP_ASN:
    case RuleAction::IP_CIDR:
    case RuleAction::IP_CIDR6:
    case RuleAction::IP_SUFFIX:
    case RuleAction::RULE_SET:
        return true;
    default:
        return false;
    }
}

} // namespace mv

#pragma once
// Network, VPN and per-app access-control settings: the "networkProps" and
// "vpnProps" objects of the stored configuration.
#include "common/record.h"
#include "enum/enum.h"

#include <optional>

namespace mv {

/// The system proxy's default bypass list: the build's public hosts, the
/// loopback, link-local and private ranges (172.16.* to 172.31.* one by one,
/// so no public 172.x address is bypassed), and the build's test host.
QStringList defaultBypassDomain();

struct NetworkProps {
    bool systemProxy = true;
    /// A stored list, even an empty one, replaces the whole default list.
    QStringList bypassDomain = defaultBypassDomain();
    RouteMode routeMode = RouteMode::config;
    bool autoSetSystemDns = true;
    bool appendSystemDns = false;
    bool operator==(const NetworkProps &) const = default;
};
MV_RECORD(NetworkProps, systemProxy, bypassDomain, routeMode, autoSetSystemDns, appendSystemDns)

struct AccessControl {
    bool enable = false;
    AccessControlMode mode = AccessControlMode::rejectSelected;
    QStringList acceptList;
    QStringList rejectList;
    AccessSortType sort = AccessSortType::none;
    bool isFilterSystemApp = true;
    bool isFilterNonInternetApp = true;
    bool operator==(const AccessControl &) const = default;

    /// Distinct non-empty entries of the accept list.
    int acceptedAppCount() const;
    /// Per-app acceleration is active: access control on in accept-selected
    /// mode with at least one app listed.
    bool isAppAccelerationActive() const;
};
MV_RECORD(AccessControl, enable, mode, acceptList, rejectList, sort, isFilterSystemApp,
          isFilterNonInternetApp)

/// The switches in force before per-program acceleration took over.
struct WindowsAppAccelerationSnapshot {
    Mode mode = Mode::rule;
    bool tunEnabled = false;
    bool systemProxy = false;
    FindProcessMode findProcessMode = FindProcessMode::always;
    bool operator==(const WindowsAppAccelerationSnapshot &) const = default;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(WindowsAppAccelerationSnapshot, mode, tunEnabled, systemProxy, findProcessMode)

/// Per-program acceleration of another platform's build; stored and kept here.
struct WindowsAppAcceleration {
    bool enable = false;
    QStringList executablePaths;
    std::optional<WindowsAppAccelerationSnapshot> snapshot;
    bool operator==(const WindowsAppAcceleration &) const = default;
};
MV_RECORD(WindowsAppAcceleration, enable, executablePaths, snapshot)

struct VpnProps {
    bool enable = true;
    bool systemProxy = true;
    bool ipv6 = false;
    bool allowBypass = true;
    bool dnsHijacking = false;
    AccessControl accessControl;
    WindowsAppAcceleration windowsAppAcceleration;
    bool operator==(const VpnProps &) const = default;

    /// A copy with the VPN switched on or off. Switching it off also switches
    /// per-app access control off (its mode, lists, sort and filters kept);
    /// switching it on keeps every other field.
    VpnProps withVpnEnabled(bool on) const;
};
MV_RECORD(VpnProps, enable, systemProxy, ipv6, allowBypass, dnsHijacking, accessControl,
          windowsAppAcceleration)

} // namespace mv

#pragma once
// Arguments of core operations. They are only written: each travels as the
// JSON text of the record inside a request's "data" (paramsData).
#include "common/record.h"
#include "enum/enum.h"
#include "models/clash_config.h"

#include <map>

namespace mv {

/// Argument of initClash.
struct InitParams {
    /// Where the core keeps its files.
    QString homeDir;
    /// The operating system's version number (0 when it could not be read).
    qint64 version = 0;

    bool operator==(const InitParams &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Kebab;
};
MV_RECORD(InitParams, homeDir, version)

/// Argument of setupConfig.
struct SetupParams {
    /// Group name → name of the proxy chosen in it.
    std::map<QString, QString> selectedMap;
    /// The URL used for delay tests.
    QString testUrl;

    bool operator==(const SetupParams &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Kebab;
};
MV_RECORD(SetupParams, selectedMap, testUrl)

/// Argument of updateConfig: the settings the core takes without a new setup.
struct UpdateParams {
    Tun tun;
    qint64 mixedPort = 35940;
    bool allowLan = false;
    FindProcessMode findProcessMode = FindProcessMode::always;
    Mode mode = Mode::global;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = false;
    bool tcpConcurrent = true;
    /// "" when closed, "127.0.0.1:9090" when open; never all interfaces.
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    bool unifiedDelay = true;

    bool operator==(const UpdateParams &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Kebab;
};
MV_RECORD(UpdateParams, tun, mixedPort, allowLan, findProcessMode, mode, logLevel, ipv6, tcpConcurrent,
          externalController, unifiedDelay)

/// Argument of changeProxy.
struct ChangeProxyParams {
    QString groupName;
    QString proxyName;

    bool operator==(const ChangeProxyParams &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Kebab;
};
MV_RECORD(ChangeProxyParams, groupName, proxyName)

/// Argument of updateGeoData: a database kind and its file name ("MMDB" with
/// "GEOIP.metadb", "GEOIP" with "GEOIP.dat", "GEOSITE" with "GEOSITE.dat",
/// "ASN" with "ASN.mmdb").
struct UpdateGeoDataParams {
    QString geoType;
    QString geoName;

    bool operator==(const UpdateGeoDataParams &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Kebab;
};
MV_RECORD(UpdateGeoDataParams, geoType, geoName)

} // namespace mv

#pragma once
// One live connection of the core and its addressing.
#include "common/record.h"
#include "enum/enum.h"
#include "models/date_time.h"

#include <optional>

namespace mv {

/// Addressing of a connection. Ports are texts, as the core writes them.
struct Metadata {
    qint64 uid = 0;
    QString network;
    QString sourceIP;
    QString sourcePort;
    QString destinationIP;
    QString destinationPort;
    QString host;
    std::optional<DnsMode> dnsMode;
    QString process;
    QString processPath;
    QString remoteDestination;
    QStringList sourceGeoIP;
    QStringList destinationGeoIP;
    QString destinationIPASN;
    QString sourceIPASN;
    QString specialRules;
    QString specialProxy;

    bool operator==(const Metadata &) const = default;
};
MV_RECORD(Metadata, uid, network, sourceIP, sourcePort, destinationIP, destinationPort, host, dnsMode,
          process, processPath, remoteDestination, sourceGeoIP, destinationGeoIP, destinationIPASN,
          sourceIPASN, specialRules, specialProxy)

struct TrackerInfo {
    QString id;
    qint64 upload = 0;   ///< bytes sent
    qint64 download = 0; ///< bytes received
    DateTime start;
    Metadata metadata;
    /// The proxy chain that carries the connection.
    QStringList chains;
    /// The rule type that matched and its argument.
    QString rule;
    QString rulePayload;
    std::optional<qint64> downloadSpeed;
    std::optional<qint64> uploadSpeed;

    bool operator==(const TrackerInfo &) const = default;
    static constexpr std::string_view kRequired[] = {"id",     "start", "metadata",
                                                     "chains", "rule",  "rulePayload"};
};
MV_RECORD(TrackerInfo, id, upload, download, start, metadata, chains, rule, rulePayload, downloadSpeed,
          uploadSpeed)

} // namespace mv

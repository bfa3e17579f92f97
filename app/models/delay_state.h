#pragma once
// The resolved selection behind a group or node name, the delays reported
// per test URL, and a node's delay as it is ordered when sorting by delay.
#include "common/record.h"

#include <map>
#include <optional>

namespace mv {

/// Test URL → node name → the latest delay (milliseconds, -1 for a failed
/// test, none when the core reported no value; none reads as 0 wherever
/// delays are compared).
using DelayMap = std::map<QString, std::map<QString, std::optional<int>>>;

struct SelectedProxyState {
    QString proxyName;
    /// False in the starting state; set by the first resolution step.
    bool group = false;
    /// The test URL of the group the name was resolved through.
    std::optional<QString> testUrl;
    bool operator==(const SelectedProxyState &) const = default;
};
MV_RECORD(SelectedProxyState, proxyName, group, testUrl)

struct DelayState {
    /// Above 0 a measured delay in milliseconds, 0 a test under way (or no
    /// value), below 0 a failed test.
    int delay = 0;
    bool group = false;
    bool operator==(const DelayState &) const = default;

    /// Negative, zero or positive as `*this` sorts before, with or after
    /// `other`: measured delays first (lower first), then 0, then failed
    /// tests (lower first). The `group` flag plays no part.
    int compareTo(const DelayState &other) const;
};
MV_RECORD(DelayState, delay, group)

} // namespace mv

#pragma once
// The proxy groups shown to the user, built from the core's map of every
// proxy and group by name.
#include "core/proxy_map.h"
#include "models/group.h"

#include <vector>

namespace mv {

/// GLOBAL first, then the groups GLOBAL lists, in its order; in each group
/// the member names become the members' own entries (names without an entry
/// are left out). An empty map gives no groups; a non-empty map without
/// GLOBAL is refused (StateError); a malformed entry fails the decode.
std::vector<Group> buildProxyGroups(const ProxyMap &proxies);

/// The same from the map as the core's reply carries it: a decoded object,
/// null, or the map's JSON text still undecoded (a binary value, see
/// `decodeReplyLine`), which is read here; text that is not well-formed
/// JSON fails the decode.
std::vector<Group> buildProxyGroups(const Json &proxies);

} // namespace mv

#pragma once
// Who is at the other end of a local socket. Only a process of this user may
// take the core's side of the control socket: whoever holds it receives the
// whole configuration, node credentials included, and can answer for the core.
#include <optional>
#include <sys/types.h>

namespace mv {

/// The user id of the peer of a connected Unix-domain socket; nothing when the
/// system cannot tell.
std::optional<uid_t> peerUserId(int socketDescriptor);

/// The process id of that peer; nothing when the system cannot tell.
std::optional<pid_t> peerProcessId(int socketDescriptor);

/// Whether a peer may act as the core: its user id is known and equals ours.
bool isTrustedCorePeer(std::optional<uid_t> peerUid, uid_t ownUid);

} // namespace mv

/*
 * Asks the system who holds the other end of a connected local socket; a failed user query gives
 * an empty result, which the final comparison refuses.
 */
#include "core/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace mv {

std::optional<uid_t> peerUserId(int socketDescriptor) {
    if (socketDescriptor < 0) return std::nullopt;
#if defined(SO_PEERCRED)
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    // A shorter answer would leave fields at their initial zero, and uid 0 means root.
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return std::nullopt;
    return cred.uid;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(socketDescriptor, &uid, &gid) != 0) return std::nullopt;
    return uid;
#endif
}

std::optional<pid_t> peerProcessId(int socketDescriptor) {
#if defined(SO_PEERCRED)
    if (socketDescriptor < 0) return std::nullopt;
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    // Linux gives pid 0 for a peer outside our pid namespace, so that counts as unknown.
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred) ||
        cred.pid <= 0)
        return std::nullopt;
    return cred.pid;
#else
    (void)socketDescriptor;
    // getpeereid yields only user and group.
    return std::nullopt;
#endif
}

bool isTrustedCorePeer(std::optional<uid_t> peerUid, uid_t ownUid) {
    return peerUid.has_value() && *peerUid == ownUid;
}

} // namespace mv

#pragma once
// Core sockets that earlier runs left behind. A run that was killed never
// removes its "TessaraSocket_<n>.sock"; the next start clears those of this
// user that nothing listens on any more. A socket another running copy
// listens on is never touched, and it is never connected to (a connection
// would look like its core to it).
#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace mv {

/// The file names of the Unix sockets some process listens on (from the
/// kernel's socket table); nothing when the table cannot be read.
std::optional<std::set<QString>> listeningSocketNames();

/// Removes the core sockets ("TessaraSocket_<n>.sock") in `folder` that are
/// sockets of this user with no listener, `keep` aside; removes nothing when
/// listeners cannot be told. Answers the names removed.
QStringList removeStaleCoreSockets(const QString &folder, const QString &keep = {});

} // namespace mv

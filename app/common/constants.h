#pragma once
// Process-wide constants.
#include <QString>

namespace mv {

/// Height of the custom window header.
inline constexpr double kHeaderHeight = 28.0;

/// The User-Agent the client hands the proxy core when the profile names none.
inline const QString kDefaultCoreUserAgent = QStringLiteral("clash-verge Platform/macos");

/// Path of the core socket, chosen once per run: "TessaraSocket_<n>.sock"
/// (n from 0 to 9999) inside a folder only this user can enter (the runtime
/// folder, else a 0700 folder of ours in the temporary folder). Throws
/// AppException when no private folder can be had.
QString unixSocketPath();

/// The private folder the socket lives in; created with mode 0700 on first use.
QString privateRuntimeDir();

} // namespace mv

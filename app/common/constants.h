#pragma once
// Process-wide constants.
#include <QString>

namespace mv {

/// Height of the custom window header.
inline constexpr double kHeaderHeight = 28.0;

/// The User-Agent the client hands the proxy core when the profile names none.
inline const QString kDefaultCoreUserAgent = QStringLiteral("clash-verge Platform/macos");

/// A folder only this user can enter, for sockets: the runtime folder's
/// "marovane", else a 0700 folder of ours in the temporary folder; made or
/// checked again at every call (a second launch finds it before it has a
/// context). Throws AppException when no private folder can be had.
QString privateRuntimeDir();

} // namespace mv

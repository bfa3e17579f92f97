#pragma once
// Checks on profile bytes that come from outside, made before anything is
// written or handed to the core: bounded size, UTF-8 text, YAML that parses
// within a node budget (so an alias bomb cannot blow up), a mapping at the
// top, and provider names and paths that stay inside the profile's folders.
#include <QByteArray>
#include <QString>

#include <cstddef>

namespace mv {

/// The largest profile the client accepts.
inline constexpr qint64 kMaxProfileBytes = 32 * 1024 * 1024;
/// The most YAML nodes a profile may expand to (aliases counted each time).
inline constexpr std::size_t kMaxProfileNodes = 2'000'000;

/// Throws FormatError with a text the user can act on.
void checkProfileBytes(const QByteArray &bytes);

/// Throws FormatError when the file at `path` is larger than the limit;
/// a missing file passes (whoever reads it reports that).
void checkProfileFileSize(const QString &path);

} // namespace mv

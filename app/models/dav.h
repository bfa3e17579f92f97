#pragma once
// The WebDAV backup target ("dav" of the stored configuration). Its password
// is a credential: the stored document carries an empty text in its place and
// the password itself lives in the protected credential storage (see
// Preferences::saveConfig / getConfig).
#include "common/record.h"

namespace mv {

struct DAV {
    QString uri;
    QString user;
    QString password;
    QString fileName = QStringLiteral("backup.zip");
    bool operator==(const DAV &) const = default;
    static constexpr std::string_view kRequired[] = {"uri", "user", "password"};

    /// Name of the protected-storage entry that holds the password of this
    /// target; it depends only on `uri` and `user`.
    QString credentialKey() const;
};
MV_RECORD(DAV, uri, user, password, fileName)

/// The text and QML forms leave the password out.
template<> struct JsonCodec<DAV> {
    static QString text(const DAV &d);
    static QVariant variant(const DAV &d);
};

} // namespace mv

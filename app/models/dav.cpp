#include "models/dav.h"

namespace mv {

QString DAV::credentialKey() const {
    // A JSON pair keeps the two parts apart whatever characters they hold.
    const Json pair = Json::array({uri.toStdString(), user.toStdString()});
    return QStringLiteral("webdav_password_v1:") + QString::fromStdString(pair.dump());
}

QString JsonCodec<DAV>::text(const DAV &d) {
    return QStringLiteral("DAV(uri: %1, user: %2, fileName: %3)").arg(d.uri, d.user, d.fileName);
}

QVariant JsonCodec<DAV>::variant(const DAV &d) {
    QVariantMap m;
    m.insert(QStringLiteral("uri"), d.uri);
    m.insert(QStringLiteral("user"), d.user);
    m.insert(QStringLiteral("fileName"), d.fileName);
    return m;
}

} // namespace mv

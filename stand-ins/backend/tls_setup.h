#pragma once
// Server-side TLS settings of the fake backend from a folder holding the test
// CA ("ca.pem") and the server's certificate and key ("server.pem", "server.key").
#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace mv::fake {

struct TlsFiles {
    QString caPath;
    QSslConfiguration configuration;
};

/// Reads the certificate folder; on failure returns nothing and sets `error`.
std::optional<TlsFiles> loadServerTls(const QString &certDir, QString *error);

} // namespace mv::fake

/*
 * Loads a server certificate, its key and a CA file from one folder and builds the TLS settings
 * for a listening server. The three files are read in turn, parsed, and only then put into a
 * configuration. The CA is checked but not added to the configuration; just its path is returned.
 */
#include "tls_setup.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

namespace mv::fake {

namespace {

std::optional<QByteArray> readAll(const QString &path, QString *error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    return f.readAll();
}

} // namespace

std::optional<TlsFiles> loadServerTls(const QString &certDir, QString *error) {
    const QDir dir(certDir);
    const QString caPath = dir.absoluteFilePath(QStringLiteral("ca.pem"));
    const auto ca = readAll(caPath, error);
    // Each read happens only if the one before succeeded, so the error text names the first file
    // that failed and a missing key stands for a failure at any step.
    const auto cert = ca ? readAll(dir.absoluteFilePath(QStringLiteral("server.pem")), error) : std::nullopt;
    const auto key = cert ? readAll(dir.absoluteFilePath(QStringLiteral("server.key")), error) : std::nullopt;
    if (!key) return std::nullopt;

    const QSslCertificate serverCert(*cert, QSsl::Pem);
    // The algorithm is fixed to RSA, so a key of another type parses as null and is refused below.
    const QSslKey serverKey(*key, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    if (serverCert.isNull() || serverKey.isNull()) {
        *error = QStringLiteral("the certificate folder %1 holds no usable server certificate and RSA key")
                     .arg(certDir);
        return std::nullopt;
    }
    if (QSslCertificate::fromData(*ca, QSsl::Pem).isEmpty()) {
        *error = QStringLiteral("%1 holds no certificate").arg(caPath);
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(serverCert);
    tls.setPrivateKey(serverKey);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients present no certificate
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    return TlsFiles{caPath, tls};
}

} // namespace mv::fake

#pragma once
// The operating system's protected credential storage. Secrets (the sign-in
// session, the WebDAV password) live only here; there is no plain-text
// fallback anywhere.
#include "common/service_slot.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>

#include <optional>

namespace mv {

struct CredentialRead {
    bool ok = false;              ///< the storage answered (found or not found)
    std::optional<QString> value; ///< the secret, when one is stored
    QString error;                ///< why the storage did not answer
};

struct CredentialWrite {
    bool ok = false;
    QString error;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<CredentialRead> read(QString key) = 0;
    /// On failure the previously stored value stays as it was.
    virtual QCoro::Task<CredentialWrite> write(QString key, QString value) = 0;
    virtual QCoro::Task<CredentialWrite> remove(QString key) = 0;
};

/// The Secret Service (GNOME keyring, KWallet …) through qtkeychain; items are
/// generic passwords of the service `serviceName`.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString serviceName = QStringLiteral("Marovane"));
    QCoro::Task<CredentialRead> read(QString key) override;
    QCoro::Task<CredentialWrite> write(QString key, QString value) override;
    QCoro::Task<CredentialWrite> remove(QString key) override;

private:
    QString m_service;
};

/// Keeps secrets in memory; `failWrites`/`failReads` make it refuse, as a
/// locked or missing keyring does.
class MemoryCredentialStore final : public CredentialStore {
public:
    QCoro::Task<CredentialRead> read(QString key) override;
    QCoro::Task<CredentialWrite> write(QString key, QString value) override;
    QCoro::Task<CredentialWrite> remove(QString key) override;

    bool failWrites = false;
    bool failReads = false;
    QHash<QString, QString> items;
};

/// The application context's store (the keychain unless it was built with another).
CredentialStore &credentialStore();
MV_SERVICE_SLOT(CredentialStore);

} // namespace mv

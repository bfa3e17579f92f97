#pragma once
// The operating system's protected credential storage. Secrets (the sign-in
// session, the WebDAV password) live only here; there is no plain-text
// fallback anywhere.
#include "common/service_slot.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>

#include <functional>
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

    // Secrets held for this run only: what the storage refused (locked, its
    // prompt cancelled, no Secret Service at all) stays in this process's
    // memory until it ends or the storage takes it; it is never written
    // anywhere else.

    /// Holds `value` for this run. `userExpectsItKept` marks a secret the
    /// user expects to be remembered (a sign-in): the first such one of the
    /// run calls `onNotRemembered`, once.
    void keepForThisRun(const QString &key, QString value, bool userExpectsItKept);
    /// The value held for this run, when the storage refused the latest one.
    std::optional<QString> keptForThisRun(const QString &key) const;
    /// The storage took the value: nothing is held in memory any more.
    void forgetForThisRun(const QString &key);
    /// Told once per run that a sign-in will not be remembered (set by the
    /// application root, which raises the notice).
    std::function<void()> onNotRemembered;

private:
    QHash<QString, QString> m_runOnly;
    bool m_toldNotRemembered = false;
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

/*
 * Stores secrets in the desktop keychain or in a plain map, behind coroutines that hand back a
 * refusal as a result value with an error text. A read tells "nothing is stored" (ok, no value)
 * from "the storage did not answer" (not ok). The base class also has a per-run map, which none of
 * the read, write and remove methods here consult or update, so the caller has to move values in
 * and out of it.
 */
#include "platform/credential_store.h"

#include "platform/completer.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace mv {

void CredentialStore::keepForThisRun(const QString &key, QString value, bool userExpectsItKept) {
    m_runOnly.insert(key, std::move(value));
    if (!userExpectsItKept || m_toldNotRemembered) return;
    // Set before the call, so a callback that comes back into this method is not run twice. It is
    // set even when no callback is installed, so the callback has to be in place before the first
    // such secret.
    m_toldNotRemembered = true;
    if (onNotRemembered) onNotRemembered();
}

std::optional<QString> CredentialStore::keptForThisRun(const QString &key) const {
    const auto it = m_runOnly.constFind(key);
    if (it == m_runOnly.constEnd()) return std::nullopt;
    return *it;
}

void CredentialStore::forgetForThisRun(const QString &key) {
    m_runOnly.remove(key);
}

KeychainCredentialStore::KeychainCredentialStore(QString serviceName) : m_service(std::move(serviceName)) {}

namespace {
/// Runs a keychain job to its end (the caller owns the job). The completion
/// is hooked up before the job starts, so an early answer is never missed, and
/// queued, so the caller never deletes the job inside its own signal.
QCoro::Task<> runJob(QKeychain::Job *job) {
    // By default a qtkeychain job deletes itself once finished. Here the caller's unique_ptr owns
    // it and still reads its error and data after the wait.
    job->setAutoDelete(false);
    Completer<bool> done;
    QObject::connect(
        job, &QKeychain::Job::finished, job, [done]() mutable { done.complete(true); }, Qt::QueuedConnection);
    job->start();
    co_await done;
}
} // namespace

// `key` is taken by value, so the coroutine frame keeps its own copy while the job is pending.
QCoro::Task<CredentialRead> KeychainCredentialStore::read(QString key) {
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    // With the fallback on, qtkeychain may use unencrypted settings when it finds no keychain.
    // With it off, the job ends in an error instead.
    job->setInsecureFallback(false);
    job->setKey(key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::NoError) co_return CredentialRead{true, job->textData(), {}};
    // A missing entry is a valid answer, unlike a locked keyring, so it is reported as ok.
    if (job->error() == QKeychain::EntryNotFound) co_return CredentialRead{true, std::nullopt, {}};
    co_return CredentialRead{false, std::nullopt, job->errorString()};
}

QCoro::Task<CredentialWrite> KeychainCredentialStore::write(QString key, QString value) {
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() == QKeychain::NoError) co_return CredentialWrite{true, {}};
    co_return CredentialWrite{false, job->errorString()};
}

QCoro::Task<CredentialWrite> KeychainCredentialStore::remove(QString key) {
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    job->setInsecureFallback(false);
    job->setKey(key);
    co_await runJob(job.get());
    // An entry that is already gone counts as removed, so a removal can be repeated.
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound)
        co_return CredentialWrite{true, {}};
    co_return CredentialWrite{false, job->errorString()};
}

QCoro::Task<CredentialRead> MemoryCredentialStore::read(QString key) {
    // Only the answer changes: `items` is untouched and can be read again once the flag is
    // cleared.
    if (failReads)
        co_return CredentialRead{false, std::nullopt, QStringLiteral("credential storage is locked")};
    const auto it = items.constFind(key);
    if (it == items.constEnd()) co_return CredentialRead{true, std::nullopt, {}};
    co_return CredentialRead{true, *it, {}};
}

QCoro::Task<CredentialWrite> MemoryCredentialStore::write(QString key, QString value) {
    if (failWrites) co_return CredentialWrite{false, QStringLiteral("credential storage refused the write")};
    items.insert(key, value);
    co_return CredentialWrite{true, {}};
}

QCoro::Task<CredentialWrite> MemoryCredentialStore::remove(QString key) {
    // The write flag covers removals too, and the item then stays stored.
    if (failWrites)
        co_return CredentialWrite{false, QStringLiteral("credential storage refused the removal")};
    items.remove(key);
    co_return CredentialWrite{true, {}};
}

MV_DEFINE_SERVICE_SLOT(CredentialStore)

CredentialStore &credentialStore() {
    return serviceSlot<CredentialStore>().require("credential store");
}

} // namespace mv

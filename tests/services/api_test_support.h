#pragma once
// Shared fixture of the backend client tests: the fake backend process, a
// private preferences file, an in-memory credential store, the manual clock
// and a fresh ApiClient pointed at the fake (trusting its test CA).
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "services/api_client.h"
#include "support/fake_backend_process.h"
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace mv::test {

/// The end of a coroutine started by a test: its value or its failure.
template<class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template<class T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<> {
        try {
            o->value = co_await t;
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    }(std::move(task), out);
    return out;
}

/// Runs the event loop until every outcome is done (at most `ms` real time).
template<class... O> bool finish(int ms, const O &...outcomes) {
    QDeadlineTimer deadline(ms);
    while (!(outcomes->done && ...) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return (outcomes->done && ...);
}

/// Awaits a task from a test; throws what the task threw.
template<class T> T await(QCoro::Task<T> task) {
    auto out = start(std::move(task));
    if (!finish(20000, out)) throw std::runtime_error("the task did not finish");
    if (out->error) std::rethrow_exception(out->error);
    return std::move(*out->value);
}

void awaitVoid(QCoro::Task<> task);
/// A void task as one that answers true when it ends.
QCoro::Task<bool> ended(QCoro::Task<> task);

/// The failure an outcome ended with, as type E (nothing when it is another).
template<class E, class T> std::optional<E> failureAs(const Outcome<T> &o) {
    if (!o.error) return std::nullopt;
    try {
        std::rethrow_exception(o.error);
    } catch (const E &e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

class ApiFixture {
public:
    /// Starts the fake; false (with a message) when it could not.
    bool startFake(QString *error);
    /// A fresh client, preferences and credential store for one test.
    void setUp();
    void tearDown();

    /// A client on `base` (the fake's primary origin when empty) with `backups`.
    std::unique_ptr<ApiClient> makeClient(const QString &base = {}, const QStringList &backups = {},
                                          bool trustTestCa = true);
    /// Signs the demo account in through the fake and stores its tokens through `client`.
    Json signIn(ApiClient &client);
    /// Logged requests of one path on one origin ("primary", "backup").
    Json logged(const QString &path, const QString &origin = {});
    /// The stored session, as the client reads it.
    StoredAuthSession storedSession();
    /// A base URL on 127.0.0.1 where nothing listens.
    static QString refusingBaseUrl();

    std::unique_ptr<FakeBackendProcess> fake;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Preferences> prefs;
    MemoryCredentialStore credentials;
    ServiceInstall<CredentialStore> credentialsInstalled;
    std::unique_ptr<ManualClockScope> clock;
};

} // namespace mv::test

#include "platform_tests.h"
#include "support/await.h"

#include "platform/credential_store.h"
#include "platform/device_utils.h"
#include "platform/preferences.h"
#include "platform/stored_auth_session.h"
#include "support/diagnostic_sink.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace mv;

namespace {

MemoryCredentialStore g_memory;
ServiceInstall<CredentialStore> g_memoryInstalled;

const StoredAuthSession kSession{QStringLiteral("eyJhbGciOiJub25lIn0.eyJ1c2VyX2lkIjo3fQ.sig-ACCESS-7f3a"),
                                 QStringLiteral("refresh-SECRET-91c2"), QStringLiteral("2026-12-31 00:00:00"),
                                 false};
} // namespace

void SessionTest::init() {
    g_memory = MemoryCredentialStore();
    g_memoryInstalled = installService<CredentialStore>(g_memory);
}

void SessionTest::cleanup() {
    g_memoryInstalled.reset();
}

void SessionTest::writeThenReadKeepsTokensOutOfPreferences() {
    test::DiagnosticSink sink;
    g_memory.failReads = true; // a locked store on the first read is reported, never fatal
    QCOMPARE(test::await(StoredAuthSession::read(nullptr)), StoredAuthSession{});
    g_memory.failReads = false;
    QCOMPARE(sink.events.size(), std::size_t(1));
    QCOMPARE(sink.events[0].metadata.value(QStringLiteral("error_code")),
             QStringLiteral("APP_CREDENTIAL_STORE_UNAVAILABLE"));
    auto store = PreferencesStore::open(m_dir.filePath(QStringLiteral("a.json")));
    store->setString(QStringLiteral("other"), QStringLiteral("kept"));
    test::await(StoredAuthSession::write(kSession, store.get()));
    QCOMPARE(test::await(StoredAuthSession::read(store.get())), kSession);
    // The stored form, in its fixed key order, only in the protected storage.
    QCOMPARE(
        g_memory.items.value(StoredAuthSession::kKey),
        QStringLiteral(
            R"({"token":"eyJhbGciOiJub25lIn0.eyJ1c2VyX2lkIjo3fQ.sig-ACCESS-7f3a",)"
            R"("refresh_token":"refresh-SECRET-91c2","expire_time":"2026-12-31 00:00:00","is_guest":false})"));
    QFile f(store->path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray onDisk = f.readAll();
    QVERIFY(!onDisk.contains("ACCESS-7f3a"));
    QVERIFY(!onDisk.contains("SECRET-91c2"));
    QVERIFY(onDisk.contains("kept"));
    QCOMPARE(kSession.tokens().keys(),
             (QStringList{QStringLiteral("expire_time"), QStringLiteral("refresh_token"),
                          QStringLiteral("token")}));
    for (const auto &e : sink.events)
        QVERIFY(!e.content.contains(QStringLiteral("7f3a")) && !e.title.contains(QStringLiteral("7f3a")));
    // No store at all: reads as an empty session from the protected storage only.
    g_memory.items.clear();
    QCOMPARE(test::await(StoredAuthSession::read(nullptr)), StoredAuthSession{});
}

void SessionTest::legacyKeysReadOnceThenRemoved() {
    auto store = PreferencesStore::open(m_dir.filePath(QStringLiteral("b.json")));
    store->setString(QStringLiteral("user_token"), QStringLiteral("old-token"));
    store->setString(QStringLiteral("refresh_token"), QStringLiteral("loser"));
    store->setString(QStringLiteral("user_refresh_token"), QStringLiteral("winner"));
    store->setString(QStringLiteral("token_expire_time"), QStringLiteral("2027-01-01"));
    store->setBool(QStringLiteral("is_guest_account"), true);
    const auto legacy = test::await(StoredAuthSession::read(store.get()));
    QCOMPARE(legacy, (StoredAuthSession{QStringLiteral("old-token"), QStringLiteral("winner"),
                                        QStringLiteral("2027-01-01"), true}));
    // A plain "auth_session_v1" of an older version wins over the legacy keys.
    store->setString(
        StoredAuthSession::kKey,
        QStringLiteral(R"({"token":"plain","refresh_token":null,"expire_time":null,"is_guest":false})"));
    QCOMPARE(test::await(StoredAuthSession::read(store.get())).token,
             std::optional<QString>(QStringLiteral("plain")));

    test::await(StoredAuthSession::write(legacy, store.get()));
    for (const QString &key : StoredAuthSession::kLegacyKeys + QStringList{StoredAuthSession::kKey})
        QVERIFY2(!store->containsKey(key), qPrintable(key));
    QCOMPARE(test::await(StoredAuthSession::read(store.get())), legacy);
}

void SessionTest::refusedWriteKeepsSessionForThisRunOnly() {
    auto store = PreferencesStore::open(m_dir.filePath(QStringLiteral("c.json")));
    test::await(StoredAuthSession::write(kSession, store.get()));
    const QString previous = g_memory.items.value(StoredAuthSession::kKey);
    store->setString(QStringLiteral("user_token"), QStringLiteral("legacy"));
    int told = 0;
    g_memory.onNotRemembered = [&told] { ++told; };
    // A locked keyring (or its prompt cancelled) refuses the sign-in.
    g_memory.failWrites = true;
    test::DiagnosticSink sink;
    StoredAuthSession next = kSession;
    next.token = QStringLiteral("new-token");
    test::await(StoredAuthSession::write(next, store.get()));
    QCOMPARE(sink.events.size(), std::size_t(1));
    QCOMPARE(sink.events[0].metadata.value(QStringLiteral("error_code")),
             QStringLiteral("APP_AUTH_SESSION_PERSIST_FAILED"));
    QVERIFY(!sink.events[0].content.contains(QStringLiteral("new-token")));
    QCOMPARE(told, 1);
    // This run goes on signed in; the storage kept its previous value.
    QCOMPARE(test::await(StoredAuthSession::read(store.get())), next);
    QCOMPARE(g_memory.items.value(StoredAuthSession::kKey), previous);
    // A refreshed token replaces the one in memory; the user is not told again.
    next.token = QStringLiteral("refreshed-token");
    test::await(StoredAuthSession::write(next, store.get()));
    QCOMPARE(test::await(StoredAuthSession::read(store.get())).token, next.token);
    QCOMPARE(told, 1);
    // Nothing secret reached the plain store; its old keys were left alone.
    QVERIFY(store->containsKey(QStringLiteral("user_token")));
    QFile f(store->path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray onDisk = f.readAll();
    QVERIFY(!onDisk.contains("new-token") && !onDisk.contains("refreshed-token"));
    // Signing out while locked holds the signed-out session, without a notice.
    test::await(StoredAuthSession::write(StoredAuthSession{}, store.get()));
    QCOMPARE(test::await(StoredAuthSession::read(store.get())), StoredAuthSession{});
    QCOMPARE(told, 1);
    // Once the storage takes a session again, memory holds nothing more.
    g_memory.failWrites = false;
    test::await(StoredAuthSession::write(kSession, store.get()));
    QVERIFY(!g_memory.keptForThisRun(StoredAuthSession::kKey));
    g_memory.items.remove(StoredAuthSession::kKey);
    QCOMPARE(test::await(StoredAuthSession::read(nullptr)), StoredAuthSession{});
}

void SessionTest::absentSecretServiceKeepsSignInForThisRun() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs a run without a session bus");
    KeychainCredentialStore keychain(QStringLiteral("MarovaneTests"));
    auto installed = installService<CredentialStore>(keychain);
    int told = 0;
    keychain.onNotRemembered = [&told] { ++told; };
    test::DiagnosticSink sink;
    auto store = PreferencesStore::open(m_dir.filePath(QStringLiteral("absent.json")));
    test::await(StoredAuthSession::write(kSession, store.get()));
    QCOMPARE(told, 1);
    QCOMPARE(test::await(StoredAuthSession::read(store.get())), kSession);
    QFile f(store->path());
    if (f.open(QIODevice::ReadOnly)) QVERIFY(!f.readAll().contains("ACCESS-7f3a"));
    for (const auto &e : sink.events)
        QVERIFY(!e.content.contains(QStringLiteral("7f3a")));
}

void SessionTest::guestOnlyForJsonTrue() {
    QCOMPARE(storedAuthSessionFromJson(Json::parse(R"({"token":"t","is_guest":"true"})")).isGuest, false);
    QCOMPARE(storedAuthSessionFromJson(Json::parse(R"({"token":"t","is_guest":1})")).isGuest, false);
    QCOMPARE(storedAuthSessionFromJson(Json::parse(R"({"token":"t","is_guest":true})")).isGuest, true);
    QVERIFY_THROWS_EXCEPTION(DecodeError, storedAuthSessionFromJson(Json::parse(R"([1])")));
    QVERIFY_THROWS_EXCEPTION(DecodeError, storedAuthSessionFromJson(Json::parse(R"({"token":5})")));
}

void SessionTest::keychainRoundTrip() {
    if (qEnvironmentVariableIsEmpty("MAROVANE_TEST_KEYRING"))
        QSKIP("needs a session bus with an unlocked keyring");
    KeychainCredentialStore keychain(QStringLiteral("MarovaneTests"));
    auto installed = installService<CredentialStore>(keychain);
    auto store = PreferencesStore::open(m_dir.filePath(QStringLiteral("k.json")));
    test::await(StoredAuthSession::write(kSession, store.get()));
    QCOMPARE(test::await(StoredAuthSession::read(store.get())), kSession);
    QVERIFY(test::await(keychain.remove(StoredAuthSession::kKey)).ok);
    const auto gone = test::await(keychain.read(StoredAuthSession::kKey));
    QVERIFY(gone.ok && !gone.value);
}

void SessionTest::deviceIdentity() {
    auto &device = deviceUtils();
    int guidAsks = 0;
    device.setSystemGuidSource([&]() -> std::optional<QString> {
        ++guidAsks;
        return QStringLiteral("4C4C4544-0042-3510-8052-B4C04F4E3232");
    });
    struct Case {
        const char *name;
        QList<QPair<QString, QString>> stored;
        QString expected;
        QString expectedLast; // "" = key absent afterwards
    };
    const QList<Case> cases = {
        {"fresh store uses the machine id", {}, QString(), QString()},
        {"last generated wins",
         {{QStringLiteral("device_mach_code"), QStringLiteral("aaa")},
          {QStringLiteral("last_generated_mach_code"), QStringLiteral("bbb")}},
         QStringLiteral("bbb"),
         QStringLiteral("bbb")},
        {"current key",
         {{QStringLiteral("device_mach_code"), QStringLiteral("ccc")}},
         QStringLiteral("ccc"),
         QString()},
        {"legacy key adopted",
         {{QStringLiteral("device_mach_code_v2"), QStringLiteral("ddd")}},
         QStringLiteral("ddd"),
         QStringLiteral("ddd")},
        {"legacy default first",
         {{QStringLiteral("device_mach_code_x"), QStringLiteral("eee")},
          {QStringLiteral("device_mach_code_default"), QStringLiteral("fff")}},
         QStringLiteral("fff"),
         QStringLiteral("fff")},
    };
    for (const auto &c : cases) {
        Preferences prefs(
            m_dir.filePath(QString::fromLatin1(c.name).replace(u' ', u'_') + QStringLiteral(".json")));
        for (const auto &[k, v] : c.stored)
            prefs.store()->setString(k, v);
        device.setPreferences(&prefs);
        device.resetCache();
        const QString code = device.getMachCode();
        const QString expected =
            c.expected.isEmpty()
                ? QString::fromLatin1(
                      QCryptographicHash::hash(QByteArrayLiteral("4C4C4544-0042-3510-8052-B4C04F4E3232"),
                                               QCryptographicHash::Md5)
                          .toHex())
                : c.expected;
        QCOMPARE(code, expected);
        QCOMPARE(prefs.store()->getString(DeviceUtils::kMachCodeKey), std::optional<QString>(expected));
        QCOMPARE(prefs.store()->getString(DeviceUtils::kLastGeneratedKey).value_or(QString()),
                 c.expectedLast.isEmpty() ? QString() : c.expectedLast);
        QCOMPARE(device.getMachCode(), code); // served from memory
    }
    QCOMPARE(guidAsks, 1); // only the fresh store asked the machine

    // No machine id: a time-based text, stored, and read back by the next run.
    device.setSystemGuidSource([]() -> std::optional<QString> { return std::nullopt; });
    Preferences prefs(m_dir.filePath(QStringLiteral("noguid.json")));
    device.setPreferences(&prefs);
    device.resetCache();
    const QString first = device.getMachCode();
    QCOMPARE(first.size(), 32);
    device.resetCache();
    QCOMPARE(device.getMachCode(), first);

    // A store that refuses writes: the stored fallback text is not possible
    // either, yet an identifier is always given.
    Preferences broken(m_dir.filePath(QStringLiteral("gone/p.json")));
    QVERIFY(broken.store());
    QDir(m_dir.filePath(QStringLiteral("gone"))).removeRecursively();
    device.setPreferences(&broken);
    device.resetCache();
    QVERIFY(!device.getMachCode().isEmpty());
    device.setPreferences(nullptr);
    device.resetCache();
}

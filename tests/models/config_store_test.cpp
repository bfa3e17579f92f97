#include "config_tests.h"

#include "support/await.h"

#include "models/config.h"
#include "platform/completer.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "support/diagnostic_sink.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace mv;

namespace {

using mv::test::await;

MemoryCredentialStore g_secrets;

/// A preferences file of its own per test, opened through a fresh Preferences.
struct Fixture {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    std::unique_ptr<Preferences> prefs = std::make_unique<Preferences>(path);

    PreferencesStore &store() { return *prefs->store(); }
    void storeConfigText(const std::string &text) {
        QVERIFY(store().setString(kConfigKey, QString::fromStdString(text)));
    }
    Json storedConfig() {
        return Json::parse(store().getString(kConfigKey).value_or(QString()).toStdString());
    }
    QByteArray fileBytes() {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    /// A new process: the same file, a new Preferences.
    void restart() { prefs = std::make_unique<Preferences>(path); }
};

const char *kDavDoc = R"({"dav":{"uri":"https://dav.test/x","user":"u","password":"pw-CLEAR-7731"}})";

/// A credential store whose writes wait until the test lets them through.
class HeldCredentialStore final : public CredentialStore {
public:
    QCoro::Task<CredentialRead> read(QString) override { co_return CredentialRead{true, std::nullopt, {}}; }
    QCoro::Task<CredentialWrite> write(QString key, QString value) override {
        const CredentialWrite result = co_await gate;
        if (result.ok) items.insert(key, value);
        co_return result;
    }
    QCoro::Task<CredentialWrite> remove(QString) override { co_return CredentialWrite{true, {}}; }
    Completer<CredentialWrite> gate;
    QHash<QString, QString> items;
};

std::size_t countCode(const test::DiagnosticSink &sink, const QString &code) {
    std::size_t n = 0;
    for (const auto &e : sink.events)
        n += e.metadata.value(QStringLiteral("error_code")) == code;
    return n;
}

} // namespace

namespace {
ServiceInstall<CredentialStore> g_secretsInstalled;
}

void ConfigStoreTest::init() {
    g_secrets = MemoryCredentialStore();
    g_secretsInstalled = installService<CredentialStore>(g_secrets);
}

void ConfigStoreTest::cleanup() {
    g_secretsInstalled.reset();
}

void ConfigStoreTest::noStoreOrNoDocument() {
    Fixture f;
    QVERIFY(!await(f.prefs->getConfig()));
    QVERIFY(!f.store().containsKey(kConfigKey)); // nothing is written for a missing document
    QVERIFY(!f.prefs->getClashConfig());

    // A store that cannot be opened: nothing to read, every save refused.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    test::DiagnosticSink sink; // the opening failure is reported by the store itself
    Preferences broken(dir.filePath(QStringLiteral("file/sub/p.json")));
    QVERIFY(!broken.isInit());
    QVERIFY(!await(broken.getConfig()));
    QVERIFY(!await(broken.saveConfig(Config{})));
}

void ConfigStoreTest::normalisedValuesWrittenBackOnce_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("writtenBack");
    QTest::newRow("openLogs missing") << R"({"appSetting":{}})" << true;
    QTest::newRow("appSetting missing") << R"({"overrideDns":true})" << true;
    QTest::newRow("openLogs on") << R"({"appSetting":{"openLogs":true,"locale":null}})" << true;
    QTest::newRow("locale migrated") << R"({"appSetting":{"openLogs":false,"locale":"uz-UZ"}})" << true;
    QTest::newRow("already normal") << R"({"appSetting":{"openLogs":false,"locale":"ja"}})" << false;
    QTest::newRow("locale missing counts as null") << R"({"appSetting":{"openLogs":false}})" << false;
}

void ConfigStoreTest::normalisedValuesWrittenBackOnce() {
    QFETCH(QString, stored);
    QFETCH(bool, writtenBack);
    Fixture f;
    f.storeConfigText(stored.toStdString());
    const auto config = await(f.prefs->getConfig());
    QVERIFY(config);
    QVERIFY(!config->appSetting.openLogs);
    if (!writtenBack) {
        QCOMPARE(f.store().getString(kConfigKey), std::optional<QString>(stored));
        return;
    }
    const Json saved = f.storedConfig();
    QCOMPARE(saved.size(), std::size_t(14));
    MV_COMPARE_JSON(saved, config->toJson());
    // The second read finds the normal values and writes nothing.
    const QByteArray before = f.fileBytes();
    f.restart();
    const auto again = await(f.prefs->getConfig());
    QVERIFY(again && *again == *config);
    QCOMPARE(f.fileBytes(), before);
}

void ConfigStoreTest::legacyDocumentSavesInCurrentForm() {
    Fixture f;
    f.storeConfigText(R"({"accessControl":{"mode":"acceptSelected"},"isAccessControl":true,"vpnProps":{},)"
                      R"("scriptProps":{"scripts":[{"id":"1","label":"a","content":"x"}]},)"
                      R"("appSetting":{"openLogs":true},"someOldKey":{"a":1}})");
    const auto config = await(f.prefs->getConfig());
    QVERIFY(config);
    QVERIFY(config->vpnProps.accessControl.enable);
    QCOMPARE(config->vpnProps.accessControl.mode, AccessControlMode::acceptSelected);
    QCOMPARE(config->scripts.size(), std::size_t(1));
    const Json saved = f.storedConfig(); // written back at once: openLogs was on
    QVERIFY(!saved.contains("someOldKey") && !saved.contains("accessControl") &&
            !saved.contains("scriptProps"));
    MV_COMPARE_JSON(saved["appSetting"]["openLogs"], Json(false));
    MV_COMPARE_JSON(saved["vpnProps"]["accessControl"]["mode"], Json("acceptSelected"));

    // saveConfig stores the log viewer off whatever it is handed.
    Config on = *config;
    on.appSetting.openLogs = true;
    QVERIFY(await(f.prefs->saveConfig(on)));
    MV_COMPARE_JSON(f.storedConfig()["appSetting"]["openLogs"], Json(false));
    QVERIFY(on.appSetting.openLogs); // the caller's record is not touched
}

void ConfigStoreTest::davPasswordOnlyInCredentialStore() {
    test::DiagnosticSink sink;
    Fixture f;
    f.storeConfigText(kDavDoc);
    auto config = await(f.prefs->getConfig()); // written back (openLogs missing): the password moves at once
    QVERIFY(config && config->dav);
    QCOMPARE(config->dav->password, QStringLiteral("pw-CLEAR-7731"));
    QVERIFY(await(f.prefs->saveConfig(*config)));
    QVERIFY(!f.fileBytes().contains("pw-CLEAR-7731"));
    MV_COMPARE_JSON(f.storedConfig()["dav"]["password"], Json(""));
    QCOMPARE(g_secrets.items.value(config->dav->credentialKey()), QStringLiteral("pw-CLEAR-7731"));

    // Loading again fills the password back in.
    f.restart();
    config = await(f.prefs->getConfig());
    QVERIFY(config && config->dav);
    QCOMPARE(config->dav->password, QStringLiteral("pw-CLEAR-7731"));
    QCOMPARE(config->dav->fileName, QStringLiteral("backup.zip"));
    // Saving again does not touch the credential store for an unchanged password.
    g_secrets.failWrites = true;
    QVERIFY(await(f.prefs->saveConfig(*config)));
    QCOMPARE(countCode(sink, QStringLiteral("APP_WEBDAV_PASSWORD_PERSIST_FAILED")), std::size_t(0));
    // With no entry the password stays empty.
    g_secrets.items.clear();
    f.restart();
    QCOMPARE(await(f.prefs->getConfig())->dav->password, QString());
    for (const auto &e : sink.events)
        QVERIFY(!e.content.contains(QStringLiteral("pw-CLEAR")));
}

void ConfigStoreTest::refusedCredentialWriteKeepsPrevious() {
    test::DiagnosticSink sink;
    Fixture f;
    Config c;
    c.dav = DAV{QStringLiteral("https://dav.test/x"), QStringLiteral("u"), QStringLiteral("first-secret"),
                QStringLiteral("backup.zip")};
    QVERIFY(await(f.prefs->saveConfig(c)));
    const QString key = c.dav->credentialKey();
    QCOMPARE(g_secrets.items.value(key), QStringLiteral("first-secret"));

    // A locked store: the new password is neither written in clear nor lost
    // from memory, the stored one stays, and the failure is reported.
    g_secrets.failWrites = true;
    Config changed = c;
    changed.dav->password = QStringLiteral("second-secret");
    changed.overrideDns = true;
    QVERIFY(await(f.prefs->saveConfig(changed)));
    QCOMPARE(countCode(sink, QStringLiteral("APP_WEBDAV_PASSWORD_PERSIST_FAILED")), std::size_t(1));
    QVERIFY(!f.fileBytes().contains("second-secret"));
    MV_COMPARE_JSON(f.storedConfig()["dav"]["password"], Json(""));
    MV_COMPARE_JSON(f.storedConfig()["overrideDns"], Json(true)); // the rest of the document is saved
    QCOMPARE(g_secrets.items.value(key), QStringLiteral("first-secret"));
    QCOMPARE(changed.dav->password, QStringLiteral("second-secret"));

    // A document that still holds a password in clear from an older version
    // keeps it until the credential store takes it, rather than losing it.
    Fixture legacy;
    legacy.storeConfigText(R"({"appSetting":{"openLogs":false},)" + std::string(kDavDoc).substr(1));
    const auto loaded = await(legacy.prefs->getConfig());
    QVERIFY(loaded && loaded->dav);
    QVERIFY(await(legacy.prefs->saveConfig(*loaded)));
    MV_COMPARE_JSON(legacy.storedConfig()["dav"]["password"], Json("pw-CLEAR-7731"));
    g_secrets.failWrites = false;
    QVERIFY(await(legacy.prefs->saveConfig(*loaded)));
    MV_COMPARE_JSON(legacy.storedConfig()["dav"]["password"], Json(""));
    QCOMPARE(g_secrets.items.value(loaded->dav->credentialKey()), QStringLiteral("pw-CLEAR-7731"));
}

void ConfigStoreTest::overlappingSavesKeepTheNewest() {
    HeldCredentialStore held;
    auto installed = installService<CredentialStore>(held);
    Fixture f;
    Config older;
    older.dav = DAV{QStringLiteral("https://dav.test"), QStringLiteral("u"), QStringLiteral("s3"),
                    QStringLiteral("b.zip")};
    std::optional<bool> olderSaved;
    [](Preferences &p, Config c, std::optional<bool> &out) -> QCoro::Task<> {
        out = co_await p.saveConfig(std::move(c));
    }(*f.prefs, older, olderSaved);
    QVERIFY(!olderSaved); // waiting for the credential store

    Config newer;
    newer.overrideDns = true;
    QVERIFY(await(f.prefs->saveConfig(newer)));
    held.gate.complete(CredentialWrite{true, {}});
    QCOMPARE(olderSaved, std::optional<bool>(true));
    QCOMPARE(held.items.value(older.dav->credentialKey()), QStringLiteral("s3"));
    // The configuration saved last is the one stored.
    MV_COMPARE_JSON(f.storedConfig(), newer.toJson());
}

void ConfigStoreTest::unreadableDocumentKeptAside_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("wrong type") << R"({"profiles":[],"overrideDns":"true"})";
    QTest::newRow("unknown enum name") << R"({"networkProps":{"routeMode":"tunnel"}})";
    QTest::newRow("malformed text") << R"({"profiles":[)";
    QTest::newRow("not an object") << R"(["config"])";
}

void ConfigStoreTest::unreadableDocumentKeptAside() {
    QFETCH(QString, stored);
    test::DiagnosticSink sink;
    Fixture f;
    f.storeConfigText(stored.toStdString());
    QVERIFY_THROWS_EXCEPTION(DecodeError, await(f.prefs->getConfig()));
    QCOMPARE(f.store().getString(kConfigBackupKey), std::optional<QString>(stored));
    QCOMPARE(countCode(sink, QStringLiteral("APP_CONFIG_UNREADABLE")), std::size_t(1));

    // The application goes on with the defaults and saves them; the original
    // stays recoverable, also across a restart.
    QVERIFY(await(f.prefs->saveConfig(Config{})));
    f.restart();
    QVERIFY(await(f.prefs->getConfig()));
    QCOMPARE(f.store().getString(kConfigBackupKey), std::optional<QString>(stored));

    // When the copy cannot be made, the unreadable document is never overwritten.
    Fixture g;
    g.storeConfigText(stored.toStdString());
    const QString folder = QFileInfo(g.path).absolutePath();
    QVERIFY(QDir(folder).removeRecursively()); // the disk refuses the copy
    QVERIFY_THROWS_EXCEPTION(DecodeError, await(g.prefs->getConfig()));
    QCOMPARE(countCode(sink, QStringLiteral("APP_CONFIG_BACKUP_FAILED")), std::size_t(1));
    QVERIFY(QDir().mkpath(folder)); // writable again, yet the document stays
    QVERIFY(!await(g.prefs->saveConfig(Config{})));
    QCOMPARE(g.store().getString(kConfigKey), std::optional<QString>(stored));
    QVERIFY(!g.store().containsKey(kConfigBackupKey));
}

void ConfigStoreTest::legacyCoreConfiguration() {
    Fixture f;
    QVERIFY(
        f.store().setString(kLegacyClashConfigKey, QStringLiteral(R"({"mixed-port":7890,"mode":"rule"})")));
    const auto legacy = f.prefs->getClashConfig();
    QVERIFY(legacy);
    QCOMPARE(legacy->mixedPort, 7890);
    QCOMPARE(legacy->mode, Mode::rule);
    QCOMPARE(legacy->tun, Tun{});
    f.prefs->clearClashConfig();
    QVERIFY(!f.prefs->getClashConfig());

    QVERIFY(f.store().setString(kLegacyClashConfigKey, QStringLiteral(R"({"mixed-port":"x"})")));
    QVERIFY_THROWS_EXCEPTION(DecodeError, f.prefs->getClashConfig());
}

/*
 * Loads and saves the configuration in one JSON preferences document that is opened on first use
 * and then shared. Loading turns the stored text into a Config, fills in the WebDAV password from
 * the credential store and may write the normalised result straight back. Saving uses the same
 * writer, which hands the password to the credential store before the document is stored. Both
 * paths can suspend there, so numbered tickets decide whether an overtaken write may still touch
 * the document. Text that does not decode is copied under a backup key first, and saving is
 * refused when that copy fails.
 */
#include "platform/preferences.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "models/clash_config.h"
#include "models/config.h"
#include "platform/credential_store.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPreferences, "marovane.preferences")

namespace mv {

Preferences::Preferences(std::optional<QString> path) : m_path(std::move(path)) {}

// The flag is set before the attempt, so opening is tried once per object. After a failure, later
// calls return nullptr without a new try or a second report.
PreferencesStore *Preferences::store() {
    if (!m_opened) {
        m_opened = true;
        try {
            const QString path = m_path ? *m_path : appPath().sharedPreferencesPath();
            m_store = PreferencesStore::open(path, &m_openMessage);
        } catch (const std::exception &e) {
            m_openMessage = QString::fromUtf8(e.what());
        }
        // A message does not by itself mean failure: open() also sets one when it returns a store
        // after moving an unreadable file aside. m_store tells the two cases apart below.
        if (!m_openMessage.isEmpty()) {
            qCWarning(lcPreferences) << m_openMessage;
            DiagnosticInfo info;
            info.component = QStringLiteral("preferences");
            info.operation = QStringLiteral("preferences_open");
            info.schema = QStringLiteral("app_storage_v1");
            if (m_store) { // opened, but an unreadable document had to be kept aside
                info.cause = QStringLiteral("unreadable_document_kept_aside");
                info.errorCode = QStringLiteral("APP_PREFERENCES_UNREADABLE");
                info.logLevel = LogLevel::warning;
            } else {
                info.cause = QStringLiteral("open_failed");
                info.errorCode = QStringLiteral("APP_PREFERENCES_OPEN_FAILED");
            }
            commonPrint().logDiagnostic(QStringLiteral("Preferences store problem"), info);
        }
    }
    return m_store.get();
}

namespace {

void reportConfigProblem(const QString &message, const char *code, const char *cause, const char *operation,
                         LogLevel level) {
    DiagnosticInfo info;
    info.cause = QString::fromLatin1(cause);
    info.component = QStringLiteral("preferences");
    info.errorCode = QString::fromLatin1(code);
    info.operation = QString::fromLatin1(operation);
    info.schema = QStringLiteral("app_storage_v1");
    info.logLevel = level;
    commonPrint().logDiagnostic(message, info);
}

/// A stored value of appSetting, null when missing.
Json storedSetting(const Json &doc, const char *key) {
    // find() gives end() when doc is not an object, but value() throws on anything except an
    // object, hence the extra type test.
    const auto settings = doc.find("appSetting");
    if (settings == doc.end() || !settings->is_object()) return Json(nullptr);
    return settings->value(key, Json(nullptr));
}

} // namespace

// Needs an open store, which getConfig has checked before it calls. There is one backup slot, so a
// different unreadable text replaces the earlier backup.
void Preferences::keepUnreadableConfig(const QString &text) {
    auto *s = store();
    if (s->getString(kConfigBackupKey) == std::optional<QString>(text)) return; // kept by an earlier run
    if (s->setString(kConfigBackupKey, text)) {
        reportConfigProblem(QStringLiteral("Stored configuration unreadable; kept aside"),
                            "APP_CONFIG_UNREADABLE", "config_decode_failed", "config_load", LogLevel::error);
        return;
    }
    // The document now holds the only copy of the text, so saveConfig refuses from here on; the
    // flag is not cleared again.
    m_configGuarded = true;
    reportConfigProblem(QStringLiteral("Stored configuration unreadable and could not be kept aside"),
                        "APP_CONFIG_BACKUP_FAILED", "config_backup_write_failed", "config_load",
                        LogLevel::error);
}

QCoro::Task<std::optional<Config>> Preferences::getConfig() {
    auto *s = store();
    if (!s) co_return std::nullopt;
    const auto raw = s->get(kConfigKey);
    if (!raw || raw->is_null()) co_return std::nullopt;
    // The configuration may be stored as a string holding JSON or as a nested JSON value. Both are
    // brought to text, so that parsing and the backup copy work on one form.
    const QString text = raw->is_string() ? QString::fromStdString(raw->get<std::string>())
                                          : QString::fromStdString(raw->dump());
    if (text.isEmpty()) co_return std::nullopt;

    // With exceptions switched off, a syntax error gives a discarded value. It is turned into a
    // DecodeError below, so broken syntax and unusable content take the same backup path.
    Json doc = Json::parse(text.toStdString(), nullptr, false);
    std::optional<Config> loaded;
    try {
        if (doc.is_discarded()) throw DecodeError("config: malformed JSON");
        loaded = Config::compatibleFromJson(doc);
    } catch (const DecodeError &) {
        keepUnreadableConfig(text);
        throw;
    }
    Config config = std::move(*loaded);

    // A password found in the document is used as it is; the credential store is asked only when
    // the document has none.
    if (config.dav && config.dav->password.isEmpty()) {
        const QString key = config.dav->credentialKey();
        const CredentialRead secret = co_await credentialStore().read(key);
        if (!secret.ok)
            reportConfigProblem(QStringLiteral("WebDAV password unavailable"),
                                "APP_CREDENTIAL_STORE_UNAVAILABLE", "credential_store_read_failed",
                                "webdav_password_read", LogLevel::warning);
        if (secret.value && !secret.value->isEmpty()) {
            config.dav->password = *secret.value;
            // Remembering what was just read lets writeConfig skip the credential store while
            // neither the entry name nor the password changes.
            m_storedDavSecret = std::make_pair(key, *secret.value);
        }
    }

    // The comparison uses the raw document, not the decoded object, so a missing key counts as a
    // difference too: null is unequal to false, and a document without "openLogs" is written back.
    const bool openLogsDiffers = storedSetting(doc, "openLogs") != Json(config.appSetting.openLogs);
    const bool localeDiffers = storedSetting(doc, "locale") != toJson(config.appSetting.locale);
    // The answer of the write is not used: the caller gets the loaded configuration even when the
    // write-back fails.
    if (openLogsDiffers || localeDiffers) co_await writeConfig(config);
    co_return config;
}

// The configuration is taken by value because a coroutine parameter held by reference could dangle
// once the body suspends.
QCoro::Task<bool> Preferences::saveConfig(Config config) {
    if (!store()) co_return false;
    if (m_configGuarded) {
        reportConfigProblem(
            QStringLiteral("Configuration not saved: the unreadable stored one was not kept aside"),
            "APP_CONFIG_SAVE_REFUSED", "unreadable_config_not_kept", "config_save", LogLevel::warning);
        co_return false;
    }
    co_return co_await writeConfig(config.normalizeRuntimeLogging());
}

QCoro::Task<bool> Preferences::writeConfig(Config config) {
    // The ticket is drawn before the first suspension, so it reflects call order. If write 1 waits
    // for the credential store while write 2 finishes, m_lastWrittenConfig is 2; write 1 then sees
    // 1 < 2 and leaves the newer document alone.
    const std::uint64_t ticket = ++m_configWrites;
    Json doc = config.toJson();
    if (config.dav && !config.dav->password.isEmpty()) {
        const QString key = config.dav->credentialKey();
        const auto secret = std::make_pair(key, config.dav->password);
        // An empty optional never equals a pair, so the first password of a run is written unless
        // getConfig has already read the same one.
        bool secured = m_storedDavSecret == secret;
        if (!secured) {
            const CredentialWrite written = co_await credentialStore().write(key, config.dav->password);
            secured = written.ok;
            if (secured)
                m_storedDavSecret = secret;
            else
                reportConfigProblem(QStringLiteral("WebDAV password not stored"),
                                    "APP_WEBDAV_PASSWORD_PERSIST_FAILED", "credential_store_write_failed",
                                    "webdav_password_write", LogLevel::error);
        }
        Json kept = Json("");
        if (!secured) {
            // Keep whatever the stored document held for this target before;
            // the new password is never written in clear.
            auto *s = store();
            const auto previous = s ? s->getString(kConfigKey) : std::nullopt;
            // A stored text that no longer parses gives a discarded value, which is not an object,
            // so the lookup below is skipped and nothing is carried over.
            const Json old = previous ? Json::parse(previous->toStdString(), nullptr, false) : Json();
            if (old.is_object() && old.contains("dav") && old.at("dav").is_object()) {
                const Json &dav = old.at("dav");
                // The old password is carried over only if address and user both match; otherwise
                // it would end up attached to a different account.
                if (dav.value("uri", Json()) == doc["dav"]["uri"] &&
                    dav.value("user", Json()) == doc["dav"]["user"] &&
                    dav.value("password", Json()).is_string())
                    kept = dav.at("password");
            }
        }
        doc["dav"]["password"] = kept;
    }
    auto *s = store();
    if (!s) co_return false;
    if (ticket < m_lastWrittenConfig) co_return true; // a later configuration is already stored
    m_lastWrittenConfig = ticket;
    co_return s->setString(kConfigKey, QString::fromStdString(doc.dump()));
}

// Malformed text throws here, while getClashConfigJson answers nothing for it, so callers of this
// one must be ready for a DecodeError.
std::optional<ClashConfig> Preferences::getClashConfig() {
    auto *s = store();
    if (!s) return std::nullopt;
    const auto text = s->getString(kLegacyClashConfigKey);
    if (!text) return std::nullopt;
    return fromJsonText<ClashConfig>(text->toStdString());
}

std::optional<Json> Preferences::getClashConfigJson() {
    auto *s = store();
    if (!s) return std::nullopt;
    const auto text = s->getString(kLegacyClashConfigKey);
    if (!text) return std::nullopt;
    Json j = Json::parse(text->toStdString(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

void Preferences::clearClashConfig() {
    if (auto *s = store()) s->remove(kLegacyClashConfigKey);
}

MV_DEFINE_SERVICE_SLOT(Preferences)

Preferences &preferences() {
    return serviceSlot<Preferences>().require("preferences store");
}

} // namespace mv

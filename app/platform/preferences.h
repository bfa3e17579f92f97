#pragma once
// The opened preferences store, shared by every part that keeps small values
// there, and the keys it owns.
#include "common/service_slot.h"
#include "platform/preferences_store.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace mv {

struct ClashConfig;
struct Config;

class Preferences {
public:
    /// `path` overrides the home folder's "shared_preferences.json".
    explicit Preferences(std::optional<QString> path = std::nullopt);

    /// The store, or nullptr when it could not be opened (opened on first use).
    PreferencesStore *store();
    /// Whether the store opened.
    bool isInit() { return store() != nullptr; }
    /// Why the store did not open, or what opening had to do (an unreadable
    /// document kept aside).
    QString openMessage() const { return m_openMessage; }

    /// The stored configuration: older layouts migrated, the log viewer off
    /// and the WebDAV password filled in from the protected storage. Nothing
    /// without a store or a stored document. When the stored "appSetting"
    /// values "openLogs" or "locale" differ from the loaded ones, the document
    /// is written back once so that it carries the normalised values.
    /// A document that cannot be decoded is first copied aside under
    /// `kConfigBackupKey` and reported; then its DecodeError reaches the caller.
    QCoro::Task<std::optional<Config>> getConfig();
    /// Stores the configuration with the log viewer off. The WebDAV password
    /// goes to the protected storage and the document carries an empty text in
    /// its place; when that storage refuses it, the failure is reported and the
    /// document keeps what it stored before: never the new password in clear.
    /// Answers whether the preferences store took the document; false without
    /// a store, and while an unreadable document could not be copied aside.
    QCoro::Task<bool> saveConfig(Config config);

    /// The legacy core configuration, read once by the start-up migration:
    /// nothing without a store or a value; throws DecodeError when unreadable.
    std::optional<ClashConfig> getClashConfig();
    /// The same as raw JSON (nothing when absent or malformed).
    std::optional<Json> getClashConfigJson();
    void clearClashConfig();

private:
    QCoro::Task<bool> writeConfig(Config config);
    void keepUnreadableConfig(const QString &text);

    /// The WebDAV password known to be in the protected storage, by entry name.
    std::optional<std::pair<QString, QString>> m_storedDavSecret;
    /// An unreadable stored document could not be copied aside: it is never overwritten.
    bool m_configGuarded = false;
    std::uint64_t m_configWrites = 0;
    std::uint64_t m_lastWrittenConfig = 0;

    std::optional<QString> m_path;
    bool m_opened = false;
    std::unique_ptr<PreferencesStore> m_store;
    QString m_openMessage;
};

/// The application context's instance.
Preferences &preferences();
MV_SERVICE_SLOT(Preferences);

inline const QString kConfigKey = QStringLiteral("config");
inline const QString kLegacyClashConfigKey = QStringLiteral("clash_config");
/// Where a stored configuration that could not be read is kept.
inline const QString kConfigBackupKey = QStringLiteral("config_unreadable_backup");

} // namespace mv

#pragma once
// The opened preferences store, shared by every part that keeps small values
// there, and the keys it owns.
#include "platform/preferences_store.h"

#include <memory>
#include <optional>

namespace mv {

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

    /// The legacy core configuration document, read once by the start-up migration.
    std::optional<Json> getClashConfigJson();
    void clearClashConfig();

private:
    std::optional<QString> m_path;
    bool m_opened = false;
    std::unique_ptr<PreferencesStore> m_store;
    QString m_openMessage;
};

/// The process-wide instance.
Preferences &preferences();
/// Installs another instance (tests); nullptr restores the process-wide one.
void setPreferences(Preferences *prefs);

inline const QString kConfigKey = QStringLiteral("config");
inline const QString kLegacyClashConfigKey = QStringLiteral("clash_config");

} // namespace mv

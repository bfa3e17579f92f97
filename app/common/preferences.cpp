/*
 * Opens the store of small values on first request and keeps the outcome, good or bad, for the
 * life of the instance. store() is the single way in: the legacy-configuration methods call it, so
 * either may trigger the opening, and both treat a null store as nothing to read or clear. Callers
 * reach an instance through preferences(), which prefers one installed by setPreferences().
 */
#include "common/preferences.h"

#include "common/app_path.h"
#include "common/common_print.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPreferences, "marovane.preferences")

namespace mv {

Preferences::Preferences(std::optional<QString> path) : m_path(std::move(path)) {}

PreferencesStore *Preferences::store() {
    if (!m_opened) {
        // Set before the attempt, so a failed open is neither retried nor reported twice; a call
        // back into store() during logging would get the current pointer instead of opening again.
        m_opened = true;
        try {
            const QString path = m_path ? *m_path : appPath().sharedPreferencesPath();
            m_store = PreferencesStore::open(path, &m_openMessage);
        } catch (const std::exception &e) {
            m_openMessage = QString::fromUtf8(e.what());
        }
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

std::optional<Json> Preferences::getClashConfigJson() {
    auto *s = store();
    if (!s) return std::nullopt;
    const auto text = s->getString(kLegacyClashConfigKey);
    if (!text) return std::nullopt;
    // With exceptions off, malformed text yields a discarded value, which callers see just like a
    // missing key.
    Json j = Json::parse(text->toStdString(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

void Preferences::clearClashConfig() {
    if (auto *s = store()) s->remove(kLegacyClashConfigKey);
}

namespace {
// Not owned: whoever installs an instance keeps it alive until it is replaced or reset.
Preferences *g_prefs = nullptr;
}

Preferences &preferences() {
    static Preferences instance;
    return g_prefs ? *g_prefs : instance;
}

void setPreferences(Preferences *prefs) { g_prefs = prefs; }

} // namespace mv

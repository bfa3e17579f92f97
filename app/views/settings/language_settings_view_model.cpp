/*
 * Saves a chosen interface language and then puts it into effect. select() turns a row's code into
 * an optional locale, raises the saving flag and detaches run(), which writes the configuration,
 * loads the texts and updates the setting cell in that order. The page learns its new current row
 * from the cell it follows, not from run() directly. The flag holds off a second choice and the
 * way back until the write has ended.
 */
#include "views/settings/language_settings_view_model.h"

#include "common/app_exception.h"
#include "common/common_print.h"
#include "l10n/app_text.h"
#include "l10n/l10n.h"
#include "platform/detached.h"
#include "platform/preferences.h"
#include "providers/config_cells.h"
#include "providers/state_records.h"
#include "views/root/view_services.h"

#include <QPointer>

namespace mv {

LanguageSettingsViewModel::LanguageSettingsViewModel(const ViewServices &services, Seams seams,
                                                     QObject *parent)
    : AccountPageModel(services, parent), m_records(services.records), m_seams(std::move(seams)) {
    // A caller may replace either seam on its own. The default holds a bare pointer to the
    // preferences, which must outlive a running save.
    if (!m_seams.saveConfig)
        m_seams.saveConfig = [prefs = &services.preferences](Config config) {
            return prefs->saveConfig(config);
        };
    if (!m_seams.load)
        m_seams.load = [texts = &services.texts](const std::optional<QString> &setting) {
            texts->applySetting(setting.value_or(QString()));
        };
    // The system row's name is translated, so a new language has to refresh the rows too, and
    // `languages` notifies through currentChanged.
    connect(this, &AccountPageModel::languageChanged, this, &LanguageSettingsViewModel::currentChanged);
    follow(appSettingProvider.select([](const AppSettingProps &p) { return p.locale; }),
           [this](const std::optional<QString> &locale) {
               m_locale = locale;
               Q_EMIT currentChanged();
           });
}

QVariantList LanguageSettingsViewModel::languages() const {
    QVariantList rows;
    rows.append(QVariantMap{{QStringLiteral("code"), QString()},
                            {QStringLiteral("name"), appText(QStringLiteral("跟随系统"))}});
    for (const auto &[code, name] : appLanguageNames())
        rows.append(QVariantMap{{QStringLiteral("code"), code}, {QStringLiteral("name"), name}});
    return rows;
}

void LanguageSettingsViewModel::setSaving(bool v) {
    if (v == m_saving) return;
    m_saving = v;
    Q_EMIT savingChanged();
}

void LanguageSettingsViewModel::select(const QString &code) {
    const std::optional<QString> wanted = code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    // Picking the language already set writes nothing.
    if (m_saving || wanted == cells().read(appSettingProvider).locale) return;
    setSaving(true);
    detach(run(wanted), QStringLiteral("Save app language failed"));
}

void LanguageSettingsViewModel::back() {
    if (!m_saving) closePage();
}

QCoro::Task<> LanguageSettingsViewModel::run(std::optional<QString> code) {
    // The page may be destroyed during the wait, so `self` is tested before a member is used
    // again.
    QPointer<LanguageSettingsViewModel> self(this);
    const quint64 showing = this->showing();
    std::exception_ptr failure;
    try {
        // Only a copy is changed, so a refused write leaves the records as they were.
        Config next = m_records.config;
        next.appSetting.locale = code;
        auto saving = m_seams.saveConfig(std::move(next));
        const bool stored = co_await std::move(saving);
        if (!stored) throw StateError("Language preference storage rejected the write");
        if (self && stillShown(showing)) {
            m_seams.load(code);
            cells().notifier(appSettingProvider)->updateState([&code](AppSettingProps p) {
                p.locale = code;
                return p;
            });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        commonPrint().logError(QStringLiteral("Save app language failed"), failure);
        if (stillShown(showing)) notify(QStringLiteral("语言设置保存失败，请重试"));
    }
    // Reached after success and failure alike; otherwise select() and back() would stay blocked.
    setSaving(false);
}

} // namespace mv

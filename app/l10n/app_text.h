#pragma once
// The app's own text layer. Account, purchase, home and service texts are
// written as their Simplified Chinese source text; appText returns them in the
// chosen language (English or Russian forms from the vocabulary, English for
// every other language, the source text itself for Chinese) with their
// "{name}" placeholders filled. Also the rules that turn the user's or the
// system's language into one of the app's four locales.
#include "l10n/app_localizations.h"
#include "utils/utils.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace mv {

/// The English and Russian forms of one source text.
struct AppTranslation {
    QString en;
    QString ru;
    bool operator==(const AppTranslation &) const = default;
};

using AppTranslationTable = QHash<QString, AppTranslation>;

/// A vocabulary file as read: its table and what is wrong with it (repeated
/// source texts, missing or empty forms, forms whose placeholders differ from
/// their source text's). The table keeps every usable entry.
struct AppTranslationsFile {
    AppTranslationTable table;
    QStringList problems;
};

/// Reads a vocabulary file: {"areas": [{"area": name, "texts": [{"zh", "en", "ru"}, …]}, …]}.
AppTranslationsFile readAppTranslations(const QByteArray &json);

/// The app's vocabulary, keyed by exact source text; read once from the app's resources.
const AppTranslationTable &appTranslations();

struct AppTextOptions {
    /// A locale name ("zh_CN", "en", "ru", "ja", "kk-KZ" …); none means the
    /// process-wide default locale, and "zh_CN" while that is unset.
    std::optional<QString> locale;
    /// Values of the placeholders by name; a null value is shown as nothing.
    QVariantMap params;
};

/// `text` (a Chinese source text) in the language of `options.locale`, with
/// placeholders filled. Never fails: a text missing from the vocabulary is
/// shown as written.
QString appText(const QString &text, const AppTextOptions &options = {});

/// A text kept in its source form until it is shown: the Chinese source text
/// and the values of its placeholders. What raises a notice hands one over;
/// the notice is translated where it is shown, so it can follow a language
/// switch while on screen.
struct SourceText {
    QString text;
    QVariantMap params;

    SourceText() = default;
    // Implicit: a plain source text is a SourceText without placeholders.
    SourceText(QString source, QVariantMap values = {})
        : text(std::move(source)), params(std::move(values)) {}
    bool operator==(const SourceText &) const = default;
};

/// `source` in the language of `locale` (none: the process-wide default).
QString appText(const SourceText &source, std::optional<QString> locale = std::nullopt);

/// The app's languages and their names, in the order the language page lists them.
const QList<std::pair<QString, QString>> &appLanguageNames();
/// Languages the app serves in Russian.
const QSet<QString> &ruFallbackLanguages();

/// One of the four app locales for `locale`: Chinese of any region or script
/// is zh_CN; English, Russian and Japanese lose their region; languages served
/// in Russian give ru; anything else, and nothing, gives en.
LocaleParts resolveAppLocale(const std::optional<LocaleParts> &locale);
/// The app locale for the first of `preferred` whose language the app serves;
/// en when none does. `supported` is not consulted.
LocaleParts resolveAppLocales(const std::optional<QList<LocaleParts>> &preferred,
                              const QList<LocaleParts> &supported = {});
/// The stored language setting to keep: languages served in Russian become
/// "ru"; anything else, nothing included, stays as it is.
std::optional<QString> migrateAppLocalePreference(const std::optional<QString> &stored);

/// A locale from a language tag: "zh-Hant-TW", "en_US", "ru".
std::optional<LocaleParts> localeFromTag(const QString &tag);
/// The system's preferred locales, most preferred first.
QList<LocaleParts> systemPreferredLocales();
/// The app locale for a stored language setting: the system's preferred
/// locales when nothing is stored, otherwise the setting itself.
LocaleParts chooseAppLocale(const std::optional<QString> &setting, const QList<LocaleParts> &systemPreferred);
/// Chooses the app locale for `setting` and loads it, switching both text layers.
AppLocalizations applyLanguageSetting(const std::optional<QString> &setting,
                                      const QList<LocaleParts> &systemPreferred = systemPreferredLocales());
/// The name the preferences page shows for a language setting: the
/// language's own name, or "follow the system" when unset or unknown.
QString languageSettingDisplayName(const std::optional<QString> &setting);

} // namespace mv

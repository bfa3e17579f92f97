/*
 * Translates Chinese source texts through a vocabulary table and decides which app locale serves a
 * user. appText picks the language, looks the source text up in the table read on first use, and
 * fills the placeholders last. On the locale side, a stored setting or the system's language tags
 * are reduced to one app locale, which applyLanguageSetting hands to AppLocalizations::load. That
 * sets the process-wide default which appText reads when no locale is given, so one load switches
 * both text layers.
 */
#include "l10n/app_text.h"

#include "common/json.h"
#include "l10n/placeholders.h"

#include <QFile>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace mv {

Q_LOGGING_CATEGORY(lcAppText, "marovane.l10n.text")

namespace {

// Accepts both separators: "kk-KZ" and "kk_KZ" give "kk". The case is kept, unlike in
// normalizedLanguageCode.
QString languageOf(const QString &localeName) {
    QString name = localeName;
    name.replace(u'-', u'_');
    return name.section(u'_', 0, 0);
}

// QSet has no stable order; sorting keeps the problem messages the same from run to run.
QString sortedNames(const QSet<QString> &names) {
    QStringList list(names.begin(), names.end());
    list.sort();
    return list.join(u',');
}

// A missing key and a value that is not a string both give an empty string, so callers need one
// check for either.
QString formOf(const Json &entry, const char *key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

} // namespace

// Collects problems and reads on, so one bad entry does not cost the rest of the vocabulary; a
// wrong top level is what ends the reading early.
AppTranslationsFile readAppTranslations(const QByteArray &json) {
    AppTranslationsFile file;
    const Json doc = Json::parse(json.toStdString(), nullptr, false);
    // contains() has to come before doc["areas"], because indexing a const Json object with a
    // missing key is undefined.
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("areas") || !doc["areas"].is_array()) {
        file.problems << QStringLiteral("not a vocabulary document");
        return file;
    }
    for (const Json &area : doc["areas"]) {
        if (!area.is_object() || !area.contains("texts") || !area["texts"].is_array()) {
            file.problems << QStringLiteral("an area without texts");
            continue;
        }
        for (const Json &entry : area["texts"]) {
            if (!entry.is_object()) {
                file.problems << QStringLiteral("an entry that is not an object");
                continue;
            }
            const QString zh = formOf(entry, "zh");
            const AppTranslation forms{formOf(entry, "en"), formOf(entry, "ru")};
            if (zh.isEmpty()) {
                file.problems << QStringLiteral("an entry without source text");
                continue;
            }
            // A repeat is reported but still processed: if it is complete, the insert below
            // replaces the earlier forms; if a form is missing, the earlier entry stays.
            if (file.table.contains(zh)) file.problems << QStringLiteral("repeated source text: %1").arg(zh);
            // Both forms are required. An entry with just one is dropped, and its text is then
            // shown in Chinese in every language.
            if (forms.en.isEmpty() || forms.ru.isEmpty()) {
                file.problems << QStringLiteral("missing form: %1").arg(zh);
                continue;
            }
            const QSet<QString> names = placeholderNames(zh);
            for (const QString &form : {forms.en, forms.ru}) {
                // A mismatch is reported without dropping the entry. For a source with {date} and
                // an English form with {time}, the message names {time} and the forms are still
                // inserted.
                if (placeholderNames(form) != names) {
                    file.problems << QStringLiteral("placeholders {%1} differ in \"%2\" for %3")
                                         .arg(sortedNames(placeholderNames(form)), form, zh);
                }
            }
            file.table.insert(zh, forms);
        }
    }
    return file;
}

const AppTranslationTable &appTranslations() {
    // Initialized once, on the first call. A missing resource is remembered as an empty table and
    // not tried again, so texts then appear as written.
    static const AppTranslationTable table = [] {
        QFile f(QStringLiteral(":/l10n/vocabulary/app_translations.json"));
        if (!f.open(QIODevice::ReadOnly)) {
            qCWarning(lcAppText) << "vocabulary missing from the resources";
            return AppTranslationTable{};
        }
        AppTranslationsFile file = readAppTranslations(f.readAll());
        for (const QString &problem : std::as_const(file.problems))
            qCWarning(lcAppText) << problem;
        return file.table;
    }();
    return table;
}

QString appText(const QString &text, const AppTextOptions &options) {
    const QString locale = options.locale
                               ? *options.locale
                               : MessageLookup::global().defaultLocale().value_or(QStringLiteral("zh_CN"));
    QString language = languageOf(locale);
    // Must precede the choice of form below: "kk-KZ" becomes "kk", then "ru", and takes the
    // Russian form instead of the English one.
    if (ruFallbackLanguages().contains(language)) language = QStringLiteral("ru");

    QString chosen = text;
    // Chinese skips the table, since the source text is already the answer. Languages other than
    // Chinese and Russian, Japanese among them, take the English form.
    if (language != u"zh") {
        const auto &table = appTranslations();
        if (const auto it = table.constFind(text); it != table.constEnd()) {
            chosen = language == u"ru" ? it->ru : it->en;
        }
    }
    // Filling comes after the lookup because the table is keyed by the text with its placeholders
    // still in it. Source texts shown as written are filled too.
    return fillPlaceholders(chosen, options.params);
}

QString appText(const SourceText &source, std::optional<QString> locale) {
    return appText(source.text, {std::move(locale), source.params});
}

QString ClientTextContext::tr(const QString &text, const QVariantMap &params) const {
    // maybeOf serves as the test that scopeLocale holds a value, which makes the dereference
    // valid.
    if (AppLocalizations::maybeOf(*this)) return appText(text, {localeName(*scopeLocale), params});
    return appText(text, {std::nullopt, params});
}

const QList<std::pair<QString, QString>> &appLanguageNames() {
    static const QList<std::pair<QString, QString>> names{
        {QStringLiteral("zh_CN"), QStringLiteral("简体中文")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("ja"), QStringLiteral("日本語")}};
    return names;
}

const QSet<QString> &ruFallbackLanguages() {
    static const QSet<QString> languages{QStringLiteral("kk"), QStringLiteral("ky"), QStringLiteral("uz"),
                                         QStringLiteral("tg"), QStringLiteral("tk")};
    return languages;
}

namespace {

// Compares whole codes, so "zh" does not match the "zh_CN" entry; callers test for Chinese
// separately.
bool isAppLanguageName(const QString &language) {
    for (const auto &[code, name] : appLanguageNames()) {
        if (code == language) return true;
    }
    return false;
}

} // namespace

LocaleParts resolveAppLocale(const std::optional<LocaleParts> &locale) {
    const QString language = locale ? normalizedLanguageCode(locale->language) : QString();
    if (ruFallbackLanguages().contains(language)) return {QStringLiteral("ru"), {}, {}};
    // The country is needed because the message table is named "zh_CN"; a bare "zh" would find no
    // table. Script and original region are dropped, so zh_Hant_TW also ends here.
    if (language == u"zh") return {QStringLiteral("zh"), {}, QStringLiteral("CN")};
    if (!language.isEmpty() && isAppLanguageName(language)) return {language, {}, {}};
    return {QStringLiteral("en"), {}, {}};
}

LocaleParts resolveAppLocales(const std::optional<QList<LocaleParts>> &preferred,
                              const QList<LocaleParts> &) {
    for (const LocaleParts &locale : preferred.value_or(QList<LocaleParts>{})) {
        const QString language = normalizedLanguageCode(locale.language);
        // Skips unserved languages so that they cannot hide a later served one: for fr_FR then
        // ru_RU the result is ru, while resolving fr_FR directly would give en. The condition has
        // to stay in step with the branches of resolveAppLocale.
        if (language == u"zh" || ruFallbackLanguages().contains(language) || isAppLanguageName(language)) {
            return resolveAppLocale(locale);
        }
    }
    return {QStringLiteral("en"), {}, {}};
}

std::optional<QString> migrateAppLocalePreference(const std::optional<QString> &stored) {
    if (!stored) return std::nullopt;
    if (ruFallbackLanguages().contains(languageOf(*stored))) return QStringLiteral("ru");
    return stored;
}

std::optional<LocaleParts> localeFromTag(const QString &tag) {
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QStringList pieces = tag.split(separators);
    // An empty tag, or one that starts with a separator such as "-US", has no language and gives
    // nothing.
    if (pieces.isEmpty() || pieces.first().isEmpty()) return std::nullopt;
    LocaleParts locale{pieces.first(), {}, {}};
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString &piece = pieces[i];
        // Subtags are told apart by length and position: in "zh-Hant-TW" the four letters are the
        // script and the two the country. A script counts only before the country, so the "1996"
        // of "de-DE-1996" is ignored, as are pieces of other lengths.
        if (piece.size() == 4 && locale.script.isEmpty() && locale.country.isEmpty())
            locale.script = piece;
        else if ((piece.size() == 2 || piece.size() == 3) && locale.country.isEmpty())
            locale.country = piece;
    }
    return locale;
}

QList<LocaleParts> systemPreferredLocales() {
    QList<LocaleParts> locales;
    for (const QString &tag : QLocale::system().uiLanguages()) {
        if (auto locale = localeFromTag(tag)) locales << *locale;
    }
    return locales;
}

LocaleParts chooseAppLocale(const std::optional<QString> &setting,
                            const QList<LocaleParts> &systemPreferred) {
    // The system list matters only when nothing is stored. A stored language the app does not
    // serve ends as en and does not fall back to that list.
    if (!setting) return resolveAppLocales(systemPreferred);
    return resolveAppLocale(Utils::getLocaleForString(setting));
}

AppLocalizations applyLanguageSetting(const std::optional<QString> &setting,
                                      const QList<LocaleParts> &systemPreferred) {
    return AppLocalizations::load(chooseAppLocale(setting, systemPreferred));
}

QString languageSettingDisplayName(const std::optional<QString> &setting) {
    if (setting) {
        for (const auto &[code, name] : appLanguageNames()) {
            // Needs an exact code: "zh_CN" gives its name, while "zh" falls through to the
            // follow-the-system text, itself shown in the current language.
            if (code == *setting) return name;
        }
    }
    return appText(QStringLiteral("跟随系统"));
}

} // namespace mv

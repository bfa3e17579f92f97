/*
 * Resolves the keyed texts through the process-wide MessageLookup, with the English table as
 * fallback. AppLocalizations::load canonicalizes the locale name, registers its table on first
 * use, makes the name the default and then announces the change. The accessors keep no state of
 * their own: each call reads the lookup anew, so an instance made before a switch gives the new
 * texts afterwards. Tables come from JSON resources, one per supported locale name.
 */
#include "l10n/app_localizations.h"

#include "common/json.h"

#include <QFile>
#include <QLoggingCategory>

namespace mv {

Q_LOGGING_CATEGORY(lcL10n, "marovane.l10n")

namespace {

// A missing or malformed resource gives an empty table, not null. englishDefault dereferences the
// "en" table without a check, so a null from here must not reach it.
MessageCataloguePtr readCatalogue(const QString &localeName) {
    auto catalogue = std::make_shared<MessageCatalogue>();
    QFile file(QStringLiteral(":/l10n/messages/%1.json").arg(localeName));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcL10n) << "message table missing for" << localeName;
        return catalogue;
    }
    // Parsing with exceptions off gives a discarded value on bad JSON, which is_object() then
    // rejects together with arrays and scalars.
    const Json doc = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!doc.is_object()) {
        qCWarning(lcL10n) << "message table unreadable for" << localeName;
        return catalogue;
    }
    for (const auto &[key, value] : doc.items()) {
        // A key whose value is not a string is left out, so it counts as absent from this table.
        if (value.is_string()) catalogue->insert(fromStd(key), fromStd(value.get<std::string>()));
    }
    return catalogue;
}

/// The table of exactly one of the supported locale names, or nothing.
MessageCataloguePtr findExact(const QString &localeName) {
    return bundledMessages(localeName);
}

// Tests for a table, not for its content: a supported locale whose resource could not be read
// still counts, with an empty table.
bool messagesExistFor(const QString &localeName) {
    return findExact(localeName) != nullptr;
}

MessageCataloguePtr findGeneratedMessagesFor(const QString &localeName) {
    for (const QString &candidate : {localeName, MessageLookup::canonicalizedLocale(localeName),
                                     MessageLookup::languagePart(localeName)}) {
        if (messagesExistFor(candidate)) return findExact(candidate);
    }
    return nullptr;
}

/// The English text of a message, which every accessor falls back to.
QString englishDefault(const QString &key) {
    return bundledMessages(QStringLiteral("en"))->value(key, key);
}

QString lookup(const QString &key, const QVariantMap &args = {}) {
    return MessageLookup::global().lookup(key, englishDefault(key), args);
}

// Set by load and not reset here; appLocalizations() refuses to answer until then.
bool s_loaded = false;

} // namespace

QString localeName(const LocaleParts &locale) {
    QStringList parts{locale.language};
    if (!locale.script.isEmpty()) parts << locale.script;
    if (!locale.country.isEmpty()) parts << locale.country;
    return parts.join(u'_');
}

// Lower-casing comes first because the replacement keys are lower case: "IW" becomes "iw" and then
// "he". A code without a replacement, such as "EN", comes back as "en".
QString normalizedLanguageCode(const QString &language) {
    static const QHash<QString, QString> replaced{{QStringLiteral("iw"), QStringLiteral("he")},
                                                  {QStringLiteral("in"), QStringLiteral("id")},
                                                  {QStringLiteral("ji"), QStringLiteral("yi")},
                                                  {QStringLiteral("jw"), QStringLiteral("jv")},
                                                  {QStringLiteral("mo"), QStringLiteral("ro")}};
    const QString lower = language.toLower();
    return replaced.value(lower, lower);
}

const QStringList &AppLocalizations::supportedLocales() {
    static const QStringList locales{QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru"),
                                     QStringLiteral("zh_CN")};
    return locales;
}

MessageCataloguePtr bundledMessages(const QString &localeName) {
    // Unsupported names stop here with null. Without this check readCatalogue would give them an
    // empty table, and messagesExistFor would report a match.
    if (!AppLocalizations::supportedLocales().contains(localeName)) return nullptr;
    return MessageLookup::global().bundled(localeName, [&localeName] { return readCatalogue(localeName); });
}

bool initializeMessages(const QString &localeName) {
    const QString canonical = MessageLookup::canonicalizedLocale(localeName);
    std::optional<QString> matched;
    // The most specific name wins. Chinese needs its region to match, since the list holds "zh_CN"
    // and not a bare "zh".
    for (const QString &candidate : {localeName, canonical, MessageLookup::languagePart(localeName)}) {
        if (AppLocalizations::supportedLocales().contains(candidate)) {
            matched = candidate;
            break;
        }
    }
    if (!matched) return false;
    MessageLookup &lookup = MessageLookup::global();
    // Loading the same locale again keeps the table already registered.
    if (!lookup.isRegistered(*matched)) {
        lookup.addLocale(*matched, findGeneratedMessagesFor(MessageLookup::canonicalizedLocale(*matched)));
    }
    return true;
}

// The order matters: the table is registered, the default set and s_loaded raised before the
// signal goes out, because directly connected slots run inside the emit and may read texts at
// once. The result of initializeMessages is ignored, as a locale without a table still becomes the
// default.
AppLocalizations AppLocalizations::load(const LocaleParts &locale) {
    const QString name = MessageLookup::canonicalizedLocale(localeName(locale));
    initializeMessages(name);
    MessageLookup::global().setDefaultLocale(name);
    s_loaded = true;
    Q_EMIT languageNotifier().languageChanged();
    return AppLocalizations{};
}

// The scope's locale is tested for presence only; the returned instance still reads the
// process-wide default.
std::optional<AppLocalizations> AppLocalizations::maybeOf(const ClientTextContext &context) {
    if (!context.scopeLocale) return std::nullopt;
    return AppLocalizations{};
}

AppLocalizations AppLocalizations::of(const ClientTextContext &context) {
    if (auto found = maybeOf(context)) return *found;
    throw LocalizationUnavailableError("no localisation scope is installed above this screen");
}

QString joinWords(const QString &first, const QString &second) {
    // An empty side adds no stray blank, and the check also has to come before back() and front(),
    // which need a non-empty string.
    if (first.isEmpty() || second.isEmpty()) return first + second;
    const auto closeUp = [](QChar c) {
        switch (c.script()) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
            return true;
        default:
            return false;
        }
    };
    // One side in such a script is enough: "添加" and "VPN" give "添加VPN", while "Add" and "profile"
    // give "Add profile".
    if (closeUp(first.back()) || closeUp(second.front())) return first + second;
    return first + u' ' + second;
}

AppLocalizations appLocalizations() {
    if (!s_loaded) throw LocalizationUnavailableError("no locale has been loaded yet");
    return AppLocalizations{};
}

// The accessor's own name becomes the message key, so renaming an entry of the list also changes
// the key that is looked up in the tables.
#define MV_DEFINE_TEXT(key)                                                                                  \
    QString AppLocalizations::key() const {                                                                  \
        return lookup(QStringLiteral(#key));                                                                 \
    }
MV_APP_LOCALIZATION_TEXTS(MV_DEFINE_TEXT)
#undef MV_DEFINE_TEXT

QString AppLocalizations::nullTip(const QString &label) const {
    return lookup(QStringLiteral("nullTip"), {{QStringLiteral("label"), label}});
}

QString AppLocalizations::existsTip(const QString &label) const {
    return lookup(QStringLiteral("existsTip"), {{QStringLiteral("label"), label}});
}

QString AppLocalizations::emptyTip(const QString &label) const {
    return lookup(QStringLiteral("emptyTip"), {{QStringLiteral("label"), label}});
}

QString AppLocalizations::inviteShareText(const QString &downloadLink, const QString &inviteCode) const {
    return lookup(QStringLiteral("inviteShareText"),
                  {{QStringLiteral("link"), downloadLink}, {QStringLiteral("code"), inviteCode}});
}

// Passes the mode name as the default text, where the other accessors pass the English one.
QString AppLocalizations::modeLabel(const QString &modeName) const {
    return MessageLookup::global().lookup(modeName, modeName);
}

QString AppLocalizations::message(const QString &key, const QVariantMap &args) const {
    return lookup(key, args);
}

// Compares languages alone: "zh_CN" in the list counts as "zh", so Chinese of any region is
// supported here.
bool AppLocalizationDelegate::isSupported(const LocaleParts &locale) const {
    const QString language = normalizedLanguageCode(locale.language);
    for (const QString &supported : AppLocalizations::supportedLocales()) {
        if (MessageLookup::languagePart(supported) == language) return true;
    }
    return false;
}

MV_DEFINE_SERVICE_SLOT(LanguageNotifier)

LanguageNotifier &languageNotifier() {
    return serviceSlot<LanguageNotifier>().require("LanguageNotifier");
}

} // namespace mv

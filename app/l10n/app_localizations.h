#pragma once
// The keyed texts of the proxy-control side (tray, start-up and profile
// dialogs, node selection, list and value editors, network settings, status
// cards) in English, Japanese, Russian and Simplified Chinese.
#include "common/app_exception.h"
#include "l10n/message_lookup.h"
#include "utils/utils.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace mv {

/// The plain texts with an accessor of their own, by message name.
// clang-format off
#define MV_APP_LOCALIZATION_TEXTS(X)                                                                       \
    X(add) X(autoLaunch) X(autoSetSystemDns) X(bypassDomain) X(bypassDomainDesc) X(cacheCorrupt) X(cancel) \
    X(confirm) X(copyEnvVar) X(copyInvitation) X(copySuccess) X(create) X(detectionTip) X(download)        \
    X(doYouWantToPass) X(edit) X(exit) X(intranetIP) X(inviteCardLabel) X(inviteCodeLabel)                 \
    X(inviteCodeUnavailable) X(inviteCopyFailed) X(inviteShareTitle) X(loading) X(memoryInfo)              \
    X(networkDetection) X(networkSpeed) X(noData) X(noNetwork) X(notSelectedTip) X(options)                \
    X(outboundMode) X(profile) X(proxies) X(resetPageChangesTip) X(search) X(selectAll) X(show)            \
    X(speedStatistics) X(stackMode) X(start) X(stop) X(systemProxy) X(systemProxyDesc) X(tip)              \
    X(trafficUsage) X(tun) X(tunDesc) X(upload) X(value) X(vpnEnableDesc)
// clang-format on

/// Raised when a localised text is asked for where no localisation exists.
class LocalizationUnavailableError : public AppException {
public:
    using AppException::AppException;
    const char *typeName() const noexcept override { return "LocalizationUnavailableError"; }
};

/// Where a text is shown: the locale of the nearest localisation scope above
/// a screen, or none when the screen has no such scope.
struct ClientTextContext {
    std::optional<LocaleParts> scopeLocale;

    /// The app text of `text` (a Chinese source text) for this context: in the
    /// scope's locale when there is a scope, otherwise in the default locale.
    QString tr(const QString &text, const QVariantMap &params = {}) const;
};

/// The locale name of `locale`: language, script and country joined by "_",
/// empty parts left out ("zh_CN", "en", "zh_Hant_TW").
QString localeName(const LocaleParts &locale);

/// A language code as the app compares it: lower case, with deprecated codes
/// replaced by their current ones ("iw" → "he", "in" → "id").
QString normalizedLanguageCode(const QString &language);

/// Accessor of the keyed texts. It holds nothing: every accessor reads the
/// process-wide default locale when it is called, so any instance gives the
/// texts of the locale loaded last.
class AppLocalizations {
public:
    /// The locales with a message table, in the order the app offers them.
    static const QStringList &supportedLocales();

    /// Registers the table of `locale` (when there is one), makes the locale
    /// the process-wide default and returns the new current instance. A locale
    /// without a table still becomes the default; its texts are the English ones.
    static AppLocalizations load(const LocaleParts &locale);
    /// The instance of the localisation scope of `context`; fails without one.
    static AppLocalizations of(const ClientTextContext &context);
    /// The instance of the localisation scope of `context`, or nothing.
    static std::optional<AppLocalizations> maybeOf(const ClientTextContext &context);

#define MV_DECLARE_TEXT(key) QString key() const;
    MV_APP_LOCALIZATION_TEXTS(MV_DECLARE_TEXT)
#undef MV_DECLARE_TEXT

    /// "No <label> yet" and its translations.
    QString nullTip(const QString &label) const;
    /// "Current <label> already exists" and its translations.
    QString existsTip(const QString &label) const;
    /// "<label> cannot be empty" and its translations.
    QString emptyTip(const QString &label) const;
    /// The three-line invitation: a fixed line, the download link, the invite code.
    QString inviteShareText(const QString &downloadLink, const QString &inviteCode) const;
    /// The label of an outbound mode by its name ("rule", "global", "direct");
    /// the name itself when no table answers.
    QString modeLabel(const QString &modeName) const;
    /// Any message by name, with the English text as default; an unknown name
    /// gives itself.
    QString message(const QString &key, const QVariantMap &args = {}) const;
};

/// The current instance: the one made by the latest load. Fails before the
/// first load.
AppLocalizations appLocalizations();

/// Two localized words as one phrase ("add" and "profile"): written together
/// in scripts that set no blank between words (Chinese, Japanese), with one
/// blank between them otherwise.
QString joinWords(const QString &first, const QString &second);

/// Registers the table of a locale with the process-wide lookup. Names are
/// matched as given, in canonical form, then by language alone; true when a
/// table was found.
bool initializeMessages(const QString &localeName);

/// The bundled table of one of the supported locales ("en", "ja", "ru",
/// "zh_CN"); nothing for any other name. Read on first use and kept by the
/// context's message lookup.
MessageCataloguePtr bundledMessages(const QString &localeName);

/// What the screen toolkit asks of the message tables.
class AppLocalizationDelegate {
public:
    /// True when the language of `locale` is one the app has a table for.
    bool isSupported(const LocaleParts &locale) const;
    AppLocalizations load(const LocaleParts &locale) const { return AppLocalizations::load(locale); }
    bool shouldReload(const AppLocalizationDelegate &) const { return false; }
};

/// Announces every load of a locale, so shown texts can follow a language switch.
class LanguageNotifier : public QObject {
    Q_OBJECT
public:
Q_SIGNALS:
    void languageChanged();
};
/// The application context's instance.
LanguageNotifier &languageNotifier();
MV_SERVICE_SLOT(LanguageNotifier);

} // namespace mv

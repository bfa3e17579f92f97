/*
 * Exposes both text layers to QML and keeps bindings current. A language load reaches L10n through
 * LanguageNotifier; L10n raises its revision and emits languageChanged, which makes bindings that
 * read `lang` evaluate again. The LanguageTexts object stays the same across switches, and its
 * methods read the current language on each call.
 */
#include "l10n/l10n.h"

#include "l10n/app_localizations.h"
#include "l10n/app_text.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace mv {
namespace {

// QML passes an empty string for "follow the system"; the functions behind expect nothing instead.
std::optional<QString> settingOrNothing(const QString &setting) {
    return setting.isEmpty() ? std::nullopt : std::optional<QString>(setting);
}

} // namespace

QString LanguageTexts::tr(const QString &text, const QVariantMap &params) const {
    // The screens' localisation scope is installed once a language was loaded.
    ClientTextContext context;
    if (l10n().revision() > 0) {
        context.scopeLocale = Utils::getLocaleForString(MessageLookup::global().defaultLocale());
    }
    return context.tr(text, params);
}

QString LanguageTexts::message(const QString &key) const {
    // Built directly, as in the accessors below, because appLocalizations() throws before the
    // first load and a binding may be evaluated earlier.
    return AppLocalizations{}.message(key);
}
QString LanguageTexts::modeLabel(const QString &mode) const {
    return AppLocalizations{}.modeLabel(mode);
}
QString LanguageTexts::nullTip(const QString &label) const {
    return AppLocalizations{}.nullTip(label);
}
QString LanguageTexts::existsTip(const QString &label) const {
    return AppLocalizations{}.existsTip(label);
}
QString LanguageTexts::emptyTip(const QString &label) const {
    return AppLocalizations{}.emptyTip(label);
}

QString LanguageTexts::inviteShareText(const QString &downloadLink, const QString &inviteCode) const {
    return AppLocalizations{}.inviteShareText(downloadLink, inviteCode);
}

L10n::L10n(QObject *parent) : QObject(parent), m_texts(new LanguageTexts(this)) {
    connect(&languageNotifier(), &LanguageNotifier::languageChanged, this, [this] {
        // Raised before the signal, so bindings that read `revision` or `locale` see the new
        // state. Loads made before this connection are not counted.
        ++m_revision;
        Q_EMIT languageChanged();
    });
}

MV_DEFINE_SERVICE_SLOT(L10n)

L10n &l10n() {
    return serviceSlot<L10n>().require("L10n");
}

L10n *L10n::create(QQmlEngine *, QJSEngine *) {
    L10n *texts = &l10n();
    // The application context owns the instance; without this the QML engine could delete it.
    QJSEngine::setObjectOwnership(texts, QJSEngine::CppOwnership);
    return texts;
}

QString L10n::locale() const {
    return m_revision > 0 ? MessageLookup::global().defaultLocale().value_or(QString()) : QString();
}

QVariantList L10n::languages() const {
    QVariantList rows;
    for (const auto &[code, name] : appLanguageNames()) {
        rows << QVariantMap{{QStringLiteral("code"), code}, {QStringLiteral("name"), name}};
    }
    return rows;
}

void L10n::applySetting(const QString &setting) {
    applyLanguageSetting(settingOrNothing(setting));
}

QString L10n::settingName(const QString &setting) const {
    return languageSettingDisplayName(settingOrNothing(setting));
}

} // namespace mv

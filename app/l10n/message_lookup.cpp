/*
 * Finds a message text in the catalogue of the default locale and falls back to the caller's text.
 * addLocale() fills the table, catalogueFor() searches it and remembers its last answer, and
 * lookup() passes whichever text it ends up with through fillPlaceholders().
 */
#include "l10n/message_lookup.h"

#include "l10n/placeholders.h"

#include <QRegularExpression>

namespace mv {

MV_DEFINE_SERVICE_SLOT(MessageLookup)

MessageLookup &MessageLookup::global() {
    return serviceSlot<MessageLookup>().require("MessageLookup");
}

QString MessageLookup::canonicalizedLocale(const QString &name) {
    if (name.size() <= 4) return name;
    const auto isSeparator = [](QChar c) { return c == u'-' || c == u'_'; };
    qsizetype at = -1;
    // Index 3 is readable because names of up to four characters have already returned. "fil-ph"
    // splits there, and its short rest is raised to give "fil_PH".
    if (isSeparator(name[2]))
        at = 2;
    else if (isSeparator(name[3]))
        at = 3;
    if (at < 0) return name;
    QString rest = name.mid(at + 1);
    if (rest.size() < 4) rest = rest.toUpper();
    return name.left(at) + u'_' + rest;
}

QString MessageLookup::languagePart(const QString &name) {
    const qsizetype at = name.indexOf(QRegularExpression(QStringLiteral("[-_]")));
    return at < 0 ? name : name.left(at);
}

void MessageLookup::addLocale(const QString &name, MessageCataloguePtr catalogue) {
    if (m_catalogues.contains(name) || !catalogue) return;
    m_catalogues.insert(name, catalogue);
    m_catalogues.insert(canonicalizedLocale(name), catalogue);
    // The remembered answer for this name may be a miss or a language fallback, which would hide
    // the new catalogue.
    if (m_lastLocale == name) {
        m_lastLocale.reset();
        m_lastCatalogue.reset();
    }
}

MessageCataloguePtr MessageLookup::catalogueFor(const QString &locale) {
    if (m_lastLocale == locale) return m_lastCatalogue;
    MessageCataloguePtr found;
    // The most specific name wins: "de-at" tries "de-at", then "de_AT", then "de".
    for (const QString &candidate : {locale, canonicalizedLocale(locale), languagePart(locale)}) {
        if (const auto it = m_catalogues.constFind(candidate); it != m_catalogues.constEnd()) {
            found = *it;
            break;
        }
    }
    m_lastLocale = locale;
    m_lastCatalogue = found;
    return found;
}

QString MessageLookup::lookup(const QString &key, const QString &defaultText, const QVariantMap &args) {
    if (!m_defaultLocale) m_defaultLocale = QStringLiteral("en_US");
    const MessageCataloguePtr catalogue = catalogueFor(*m_defaultLocale);
    if (catalogue) {
        if (const auto it = catalogue->constFind(key); it != catalogue->constEnd())
            return fillPlaceholders(*it, args);
    }
    return fillPlaceholders(defaultText, args);
}

} // namespace mv

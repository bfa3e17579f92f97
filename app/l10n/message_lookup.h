#pragma once
// The message-lookup layer behind AppLocalizations: catalogues registered by
// locale name, a process-wide default locale, and lookup of a message by name
// with a default text and arguments. Used on the UI thread only.
#include "common/service_slot.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace mv {

/// One locale's messages: message name → text. Messages with arguments carry
/// them as "{name}" placeholders.
using MessageCatalogue = QHash<QString, QString>;
using MessageCataloguePtr = std::shared_ptr<const MessageCatalogue>;

class MessageLookup {
public:
    /// The lookup that the app's texts use: the application context's.
    static MessageLookup &global();

    /// Canonical form of a locale name: names of up to four characters stay;
    /// otherwise, when the third or fourth character is "-" or "_", the part
    /// before it, "_", and the rest (upper case when shorter than four
    /// characters): "en-us" → "en_US", "zh_Hant_TW" stays.
    static QString canonicalizedLocale(const QString &name);
    /// The language part of a locale name: the text before the first "-" or "_".
    static QString languagePart(const QString &name);

    /// The default locale, or nothing before one was set.
    std::optional<QString> defaultLocale() const { return m_defaultLocale; }
    void setDefaultLocale(const QString &name) { m_defaultLocale = name; }

    bool isRegistered(const QString &name) const { return m_catalogues.contains(name); }
    /// Registers `catalogue` under `name` and under its canonical form. A name
    /// registered already keeps its catalogue.
    void addLocale(const QString &name, MessageCataloguePtr catalogue);

    /// The bundled table kept under `name`, made with `read` the first time
    /// it is asked for; the tables live as long as this lookup.
    template<class Read> MessageCataloguePtr bundled(const QString &name, Read read) {
        auto it = m_bundled.find(name);
        if (it == m_bundled.end()) it = m_bundled.insert(name, read());
        return *it;
    }

    /// The text of message `key` in the default locale, with `args` filled in.
    /// An unset default locale becomes "en_US". Without a catalogue for the
    /// locale, or without the key in it, `defaultText` (with `args`) is returned.
    QString lookup(const QString &key, const QString &defaultText, const QVariantMap &args = {});

private:
    MessageCataloguePtr catalogueFor(const QString &locale);

    std::optional<QString> m_defaultLocale;
    QHash<QString, MessageCataloguePtr> m_catalogues;
    // The locale of the previous lookup and what it found (possibly nothing),
    // so repeated lookups in one locale do no matching.
    std::optional<QString> m_lastLocale;
    MessageCataloguePtr m_lastCatalogue;
    QHash<QString, MessageCataloguePtr> m_bundled;
};
MV_SERVICE_SLOT(MessageLookup);

} // namespace mv

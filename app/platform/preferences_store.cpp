/*
 * Keeps the whole preferences document in memory and answers reads from there, while each change
 * rewrites the complete file. A write builds a changed copy, persists it and only then makes it
 * the current view, so memory does not run ahead of the disk. Opening and reloading share one
 * loader, which moves a file it cannot understand aside and goes on with an empty object.
 */
#include "platform/preferences_store.h"

#include "common/clock.h"
#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mv {

// A returned store can still come with a filled error text, namely when load() moved an unreadable
// file aside. Callers have to test the pointer, not the text, to see whether opening worked.
std::unique_ptr<PreferencesStore> PreferencesStore::open(const QString &path, QString *error) {
    const QString dir = QFileInfo(path).absolutePath();
    // A folder whose mode cannot be changed (not ours, a foreign file system)
    // still holds the store.
    QString folderError;
    if (!ensurePrivateFolder(dir, &folderError) && !QFileInfo(dir).isDir()) {
        if (error) *error = folderError;
        return nullptr;
    }
    std::unique_ptr<PreferencesStore> store(new PreferencesStore(path));
    if (!store->load(error)) return nullptr;
    return store;
}

bool PreferencesStore::load(QString *error) {
    QFile f(m_path);
    // A missing file counts as an empty document, and nothing is created on disk until the first
    // write.
    if (!f.exists()) {
        m_doc = Json::object();
        return true;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(m_path, f.errorString());
        return false;
    }
    const QByteArray data = f.readAll();
    f.close();
    Json doc = Json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    // Valid JSON of another kind, such as an array, is treated like broken JSON, and so is a file
    // of zero bytes, because the rest of the class relies on m_doc being an object.
    if (doc.is_discarded() || !doc.is_object()) {
        // Keep what was there: a later write must not destroy a document we
        // merely failed to understand.
        const QString aside = m_path + QStringLiteral(".unreadable-") +
                              appClock().now().toUTC().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
        // QFile::rename does not replace an existing file, so a name clash fails here and the
        // original stays in place.
        if (!QFile::rename(m_path, aside)) {
            if (error) *error = QStringLiteral("cannot move the unreadable %1 aside").arg(m_path);
            return false;
        }
        m_keptAside = aside;
        if (error) *error = QStringLiteral("unreadable preferences kept aside as %1").arg(aside);
        doc = Json::object();
    }
    m_doc = std::move(doc);
    return true;
}

bool PreferencesStore::reload() {
    QString error;
    return load(&error);
}

// Returns a copy. A key stored with JSON null is present and gives a null Json, whereas the typed
// getters answer nothing for it.
std::optional<Json> PreferencesStore::get(const QString &key) const {
    const auto it = m_doc.find(key.toStdString());
    if (it == m_doc.end()) return std::nullopt;
    return *it;
}

std::optional<QString> PreferencesStore::getString(const QString &key) const {
    const auto v = get(key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const {
    const auto v = get(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// Whole numbers only: a stored 3.0 is a floating-point value and gives nothing here, while
// getDouble accepts both 3 and 3.0.
std::optional<qint64> PreferencesStore::getInt(const QString &key) const {
    const auto v = get(key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<qint64>();
}

std::optional<double> PreferencesStore::getDouble(const QString &key) const {
    const auto v = get(key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const {
    const auto v = get(key);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList out;
    for (const auto &item : *v) {
        // One element of another type voids the whole list, so ["a", 1] gives nothing rather than
        // a shortened list.
        if (!item.is_string()) return std::nullopt;
        out << QString::fromStdString(item.get<std::string>());
    }
    return out;
}

bool PreferencesStore::containsKey(const QString &key) const {
    return m_doc.contains(key.toStdString());
}

QStringList PreferencesStore::keys() const {
    QStringList out;
    for (auto it = m_doc.begin(); it != m_doc.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

bool PreferencesStore::setStringList(const QString &key, const QStringList &value) {
    Json arr = Json::array();
    for (const auto &s : value)
        arr.push_back(s.toStdString());
    return set(key, arr);
}

bool PreferencesStore::set(const QString &key, const Json &value) {
    Json next = m_doc;
    next[key.toStdString()] = value;
    if (!persist(next)) return false;
    m_doc = std::move(next);
    return true;
}

// Removing an absent key succeeds without touching the disk.
bool PreferencesStore::remove(const QString &key) {
    if (!containsKey(key)) return true;
    Json next = m_doc;
    next.erase(key.toStdString());
    if (!persist(next)) return false;
    m_doc = std::move(next);
    return true;
}

bool PreferencesStore::persist(const Json &doc) {
    // Invalid UTF-8 in a string is written as the replacement character; the default handler would
    // throw and make the whole document unwritable. Mode 0600 limits the file to its owner.
    const std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    return writeFileAtomically(m_path, QByteArray::fromStdString(text), 0600);
}

} // namespace mv

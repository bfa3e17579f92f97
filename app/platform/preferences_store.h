#pragma once
// The key-value preferences store: one JSON document in the home folder, keys
// in insertion order, every change written atomically (temporary file, fsync,
// rename, fsync of the folder), so a crash mid-write leaves the old or the new
// document, never a torn one.
#include "common/json.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace mv {

/// The node the connect button chose automatically in an earlier run.
inline const QString kIsConnectKey = QStringLiteral("is_connect");

class PreferencesStore {
public:
    /// Opens (or creates) the store at `path`. A file that cannot be read as a
    /// JSON object is moved aside to "<path>.unreadable-<UTC time>" and the
    /// store starts empty; `keptAsidePath()` tells where it went. Gives
    /// nothing when the folder cannot be created or the file cannot be read.
    static std::unique_ptr<PreferencesStore> open(const QString &path, QString *error = nullptr);

    std::optional<Json> get(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    bool containsKey(const QString &key) const;
    /// Keys in their insertion order.
    QStringList keys() const;

    /// Each write answers whether the document reached the disk; a refused
    /// write leaves the in-memory view as it was before.
    bool set(const QString &key, const Json &value);
    bool setString(const QString &key, const QString &value) { return set(key, Json(value.toStdString())); }
    bool setBool(const QString &key, bool value) { return set(key, Json(value)); }
    bool setInt(const QString &key, qint64 value) { return set(key, Json(value)); }
    bool setDouble(const QString &key, double value) { return set(key, Json(value)); }
    bool setStringList(const QString &key, const QStringList &value);
    bool remove(const QString &key);

    /// Re-reads the document from disk, dropping the in-memory view.
    bool reload();

    QString path() const { return m_path; }
    /// Where an unreadable document was moved at opening, if it was.
    QString keptAsidePath() const { return m_keptAside; }

private:
    explicit PreferencesStore(QString path) : m_path(std::move(path)) {}
    bool load(QString *error);
    bool persist(const Json &doc);

    QString m_path;
    QString m_keptAside;
    Json m_doc = Json::object();
};

} // namespace mv

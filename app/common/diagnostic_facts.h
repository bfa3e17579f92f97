#pragma once
// Small building blocks of structured diagnostics: an insertion-ordered map of
// texts, the identifier form of codes and causes, and the filter that keeps
// only short, harmless fact values.
#include <QString>

#include <initializer_list>
#include <utility>
#include <vector>

namespace mv {

/// An insertion-ordered map from text to text. Setting a key that is already
/// present replaces its value in its original position.
class TextMap {
public:
    using Entry = std::pair<QString, QString>;

    TextMap() = default;
    TextMap(std::initializer_list<Entry> entries) {
        for (const auto &e : entries)
            set(e.first, e.second);
    }

    void set(const QString &key, const QString &value) {
        for (auto &e : m_entries) {
            if (e.first == key) {
                e.second = value;
                return;
            }
        }
        m_entries.emplace_back(key, value);
    }
    const QString *find(const QString &key) const {
        for (const auto &e : m_entries)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    QString value(const QString &key, const QString &fallback = {}) const {
        const QString *v = find(key);
        return v ? *v : fallback;
    }
    bool contains(const QString &key) const { return find(key) != nullptr; }
    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    const std::vector<Entry> &entries() const { return m_entries; }
    bool operator==(const TextMap &) const = default;

private:
    std::vector<Entry> m_entries;
};

/// The identifier form of a name: "coreBridge" → "CORE_BRIDGE". Lower-case
/// letters or digits followed by a capital get a "_" between them, everything
/// is upper-cased, runs of other characters become one "_", leading and
/// trailing "_" go; empty gives "UNKNOWN", longer than 80 characters is cut.
QString diagnosticIdentifier(const QString &text);
/// `diagnosticIdentifier` in lower case (schemas, components, causes …).
QString diagnosticIdentifierLower(const QString &text);

/// The facts a report may carry: the first 12 entries only, keys as lower-case
/// identifiers, reserved keys dropped, values that are not a short word or an
/// integer replaced by "<redacted>".
TextMap safeDiagnosticFacts(const TextMap &facts);

} // namespace mv

#pragma once
// Small process-wide helpers: local ids, UUIDs, copy labels, locale parsing,
// the local address and the close-window shortcut.
#include <QKeySequence>
#include <QString>

#include <optional>

namespace mv {

struct LocaleParts {
    QString language;
    QString script;
    QString country;
    bool operator==(const LocaleParts &) const = default;
};

class Utils {
public:
    /// Microseconds since the epoch in decimal followed by 8 random letters
    /// a–z. Strictly increasing within the process, so two ids made in the
    /// same microsecond still differ.
    static QString id();
    /// A random version-4 UUID, lower-case 8-4-4-4-12.
    static QString uuidV4();
    /// "label" → "label(1)", "label(1)" → "label(2)", "label(99)" → "label(100)".
    static QString getOverwriteLabel(const QString &label);
    /// "zh" → language; "zh_CN" → language and country; "zh_Hans_CN" →
    /// language, script and country; nothing or any other shape → nothing.
    static std::optional<LocaleParts> getLocaleForString(const std::optional<QString> &text);
    /// The first address of the preferred interface (Wi-Fi first, then those
    /// with IPv4), IPv4 first; empty when the machine has no address.
    static QString getLocalIpAddress();
    /// The close-window shortcut (Command+W on macOS, Ctrl+W elsewhere).
    static QKeySequence controlSingleActivator();
};

} // namespace mv

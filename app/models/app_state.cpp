/*
 * Builds the starting runtime state and answers lookups on it, with empty results for keys that
 * have no entry.
 */
#include "models/app_state.h"

#include <cmath>

namespace mv {

AppState AppState::initial(Brightness brightness, int version) {
    AppState s;
    s.brightness = brightness;
    s.version = version;
    return s;
}

ViewMode AppState::viewMode() const {
    const double width = viewSize.width;
    if (std::isnan(width)) return ViewMode::desktop;
    // Both limits are inclusive: 600 is mobile, 601 and 840 are laptop, 841 is desktop.
    if (width <= 600) return ViewMode::mobile;
    if (width <= 840) return ViewMode::laptop;
    return ViewMode::desktop;
}

QString AppState::query(QueryTag tag) const {
    // Uses find because indexing a map would insert missing entries and is not possible in a const
    // method.
    const auto it = queryMap.find(tag);
    return it == queryMap.end() ? QString() : it->second;
}

std::set<QString> AppState::selectedItems(const QString &key) const {
    const auto it = selectedItemsMap.find(key);
    return it == selectedItemsMap.end() ? std::set<QString>() : it->second;
}

QString JsonCodec<std::map<QueryTag, QString>>::text(const std::map<QueryTag, QString> &map) {
    QStringList parts;
    // Entries follow the map's key order; an empty map gives "{}".
    for (const auto &[tag, text] : map)
        parts << enumText(tag) + QStringLiteral(": ") + text;
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

} // namespace mv

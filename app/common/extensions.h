#pragma once
// Small stateless helpers over standard types: digests, dates, collections,
// network-interface names and the classification of proxy type names.
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace mv {

/// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
QString toMd5(const QString &text);

/// "YYYY-MM-DD HH:MM:SS" of the moment in local time, 24-hour clock.
QString showFull(const QDateTime &moment);
/// True when the moment lies before the clock's current time.
bool isBeforeNow(const QDateTime &moment);

/// Removes the oldest (first) items until at most `max` remain; 0 keeps all.
template<class List> void truncateList(List &list, std::size_t max) {
    if (max == 0 || std::size_t(list.size()) <= max) return;
    list.erase(list.begin(), list.begin() + (std::size_t(list.size()) - max));
}

template<class T> T safeLast(const std::vector<T> &list, T fallback) {
    return list.empty() ? fallback : list.back();
}

/// Consecutive chunks of 16 items, the last holding the rest.
template<class T> std::vector<std::vector<T>> batch(const std::vector<T> &list, std::size_t size = 16) {
    std::vector<std::vector<T>> out;
    for (std::size_t i = 0; i < list.size(); i += size)
        out.emplace_back(list.begin() + long(i), list.begin() + long(std::min(list.size(), i + size)));
    return out;
}

/// A new map with `key` set to `value`, or removed when `value` is absent.
template<class K, class V>
std::map<K, V> copyWithUpdate(const std::map<K, V> &map, const K &key, const std::optional<V> &value) {
    auto out = map;
    if (value)
        out.insert_or_assign(key, *value);
    else
        out.erase(key);
    return out;
}

/// Stores compute() under `key` when it is missing; answers the stored value.
template<class K, class V>
V &updateCacheValue(std::map<K, V> &map, const K &key, const std::function<V()> &compute) {
    auto it = map.find(key);
    if (it == map.end()) it = map.emplace(key, compute()).first;
    return it->second;
}

template<class T> void addOrRemove(std::set<T> &set, const T &value) {
    if (!set.erase(value)) set.insert(value);
}

/// The items with `separator` between each two neighbours.
template<class T> std::vector<T> separated(const std::vector<T> &items, const T &separator) {
    std::vector<T> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back(separator);
        out.push_back(items[i]);
    }
    return out;
}

/// A Wi-Fi interface by name: contains "wlan" or "wi-fi", or is "en0"/"eth0".
bool isWifiInterfaceName(const QString &name);

/// Trimmed, upper-cased, only A–Z and 0–9 kept ("url-test" → "URLTEST").
QString normalizeProxyTypeName(const QString &type);
/// DIRECT, REJECT and the other built-in actions.
bool isProxyActionType(const QString &type);
/// A real server node: not an action, not a group kind, not empty or unknown.
bool isProxyServerType(const QString &type);

} // namespace mv

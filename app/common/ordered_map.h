#pragma once
// A text-keyed map that keeps its keys in insertion order, for maps whose
// order reaches a file or the core (a DNS policy, the hosts table): the order
// read is the order written. Equality compares contents, not order.
#include <QString>

#include <initializer_list>
#include <utility>
#include <vector>

namespace mv {

template<class V> class OrderedMap {
public:
    using key_type = QString;
    using mapped_type = V;
    using value_type = std::pair<QString, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> items) {
        for (const auto &item : items)
            insert_or_assign(item.first, item.second);
    }

    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }

    /// The value under `key`, or nullptr.
    const V *get(const QString &key) const {
        for (const auto &item : m_items)
            if (item.first == key) return &item.second;
        return nullptr;
    }
    bool contains(const QString &key) const { return get(key) != nullptr; }

    /// Sets the value; a key already present keeps its place.
    void insert_or_assign(const QString &key, V value) {
        for (auto &item : m_items) {
            if (item.first == key) {
                item.second = std::move(value);
                return;
            }
        }
        m_items.emplace_back(key, std::move(value));
    }

    bool erase(const QString &key) {
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (it->first == key) {
                m_items.erase(it);
                return true;
            }
        }
        return false;
    }

    bool operator==(const OrderedMap &other) const {
        if (size() != other.size()) return false;
        for (const auto &item : m_items) {
            const V *v = other.get(item.first);
            if (!v || !(*v == item.second)) return false;
        }
        return true;
    }

private:
    std::vector<value_type> m_items;
};

} // namespace mv

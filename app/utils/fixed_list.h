#pragma once
// A bounded list that drops its oldest items beyond its capacity.
#include <QList>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace mv {

template<class T> class FixedList {
public:
    /// Capacity 0 sets no bound.
    explicit FixedList(std::size_t capacity = 0, std::vector<T> list = {})
        : m_capacity(capacity), m_items(std::make_shared<Storage>()) {
        m_items->items.assign(list.begin(), list.end());
        m_items->added = m_items->items.size();
        truncate();
    }

    void add(T item) {
        m_items->items.push_back(std::move(item));
        ++m_items->added;
        truncate();
    }
    void clear() { m_items->items.clear(); }

    /// A copy of the items, oldest first.
    std::vector<T> list() const { return std::vector<T>(m_items->items.begin(), m_items->items.end()); }

    /// Number of items ever put into the storage (those given at creation
    /// included). Items leave only from the front, so the item at index `i`
    /// is the `added() - size() + i`-th one ever put in: a reader that
    /// remembers this count finds what came since without comparing items.
    std::uint64_t added() const { return m_items->added; }
    /// Identifies the item storage: lists made by `copyWith` share it.
    const void *storageId() const { return m_items.get(); }

    /// A second list of the same capacity over the same item storage: items
    /// added to one are seen by the other. Take `list()` for an independent copy.
    FixedList copyWith() const { return FixedList(m_capacity, m_items); }

    const T &operator[](std::size_t i) const { return m_items->items[i]; }
    std::size_t size() const { return m_items->items.size(); }
    bool isEmpty() const { return m_items->items.empty(); }
    std::size_t capacity() const { return m_capacity; }
    auto begin() const { return m_items->items.cbegin(); }
    auto end() const { return m_items->items.cend(); }

    /// Lists compare by identity of their storage, as shared snapshots do.
    bool operator==(const FixedList &other) const {
        return m_items == other.m_items && m_capacity == other.m_capacity;
    }

private:
    struct Storage {
        std::deque<T> items;
        std::uint64_t added = 0;
    };

    FixedList(std::size_t capacity, std::shared_ptr<Storage> items)
        : m_capacity(capacity), m_items(std::move(items)) {}

    void truncate() {
        if (m_capacity == 0) return;
        while (m_items->items.size() > m_capacity)
            m_items->items.pop_front();
    }

    std::size_t m_capacity;
    std::shared_ptr<Storage> m_items;
};

} // namespace mv

#pragma once
// A bounded list that drops its oldest items beyond its capacity.
#include <QList>

#include <deque>
#include <memory>
#include <vector>

namespace mv {

template<class T>
class FixedList {
public:
    /// Capacity 0 sets no bound.
    explicit FixedList(std::size_t capacity = 0, std::vector<T> list = {})
        : m_capacity(capacity), m_items(std::make_shared<std::deque<T>>(list.begin(), list.end())) {
        truncate();
    }

    void add(T item) {
        m_items->push_back(std::move(item));
        truncate();
    }
    void clear() { m_items->clear(); }

    /// A copy of the items, oldest first.
    std::vector<T> list() const { return std::vector<T>(m_items->begin(), m_items->end()); }

    /// A second list of the same capacity over the same item storage: items
    /// added to one are seen by the other. Take `list()` for an independent copy.
    FixedList copyWith() const { return FixedList(m_capacity, m_items); }

    const T &operator[](std::size_t i) const { return (*m_items)[i]; }
    std::size_t size() const { return m_items->size(); }
    bool isEmpty() const { return m_items->empty(); }
    std::size_t capacity() const { return m_capacity; }
    auto begin() const { return m_items->cbegin(); }
    auto end() const { return m_items->cend(); }

    /// Lists compare by identity of their storage, as shared snapshots do.
    bool operator==(const FixedList &other) const {
        return m_items == other.m_items && m_capacity == other.m_capacity;
    }

private:
    FixedList(std::size_t capacity, std::shared_ptr<std::deque<T>> items)
        : m_capacity(capacity), m_items(std::move(items)) {}

    void truncate() {
        if (m_capacity == 0) return;
        while (m_items->size() > m_capacity) m_items->pop_front();
    }

    std::size_t m_capacity;
    std::shared_ptr<std::deque<T>> m_items;
};

} // namespace mv

#pragma once
// The benchmarks' yardstick for the list models: a screen following a cell
// the way screens did before them. Every change of the cell is turned whole
// into QML values (nested lists and maps) and compared with what was shown;
// a differing value replaces it. Benchmark code only: no screen follows the
// state this way.
#include "common/record.h"
#include "providers/cell_container.h"

#include <QVariant>

#include <memory>

namespace mv::bench {

/// The whole value as QML values; bounded lists as a plain list of their items.
template<class T> QVariant wholeVariant(const T &v) {
    if constexpr (requires {
                      v.list();
                      v.capacity();
                  }) {
        QVariantList list;
        for (const auto &item : v)
            list << toVariant(item);
        return list;
    } else {
        return toVariant(v);
    }
}

template<class T> class WholeValueWatch {
public:
    WholeValueWatch(CellContainer &cells, const Cell<T> &cell)
        : m_subscription(cells.listen<T>(
              cell, [this](const T *, const T &next) { apply(wholeVariant(next)); }, true)) {}
    WholeValueWatch(const WholeValueWatch &) = delete;
    WholeValueWatch &operator=(const WholeValueWatch &) = delete;

    const QVariant &value() const { return m_value; }
    int changes() const { return m_changes; }

private:
    void apply(QVariant next) {
        if (next == m_value) return;
        m_value = std::move(next);
        ++m_changes;
    }

    QVariant m_value;
    int m_changes = 0;
    Subscription m_subscription; // last: the first value arrives while it is made
};

template<class T> std::unique_ptr<WholeValueWatch<T>> watchWhole(CellContainer &cells, const Cell<T> &cell) {
    return std::make_unique<WholeValueWatch<T>>(cells, cell);
}

} // namespace mv::bench

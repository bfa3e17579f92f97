/*
 * Holds the parts of the base list model that do not depend on the row type: choosing the
 * container, merging row numbers into change signals and finding rows that can stay put in a
 * reorder.
 */
#include "views/models/row_list_model.h"

#include <QDebug>

namespace mv {

RowListModel::RowListModel(QObject *parent, CellContainer *container)
    : QAbstractListModel(parent), m_container(container ? container : cellContainerIfBuilt()) {
    if (!m_container) qWarning() << "list model without a state container stays empty";
}

void RowListModel::rowsChanged(std::vector<int> rows, const QList<int> &roles) {
    if (rows.empty()) return;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::size_t start = 0;
    // Runs one step past the end to close the last run. Rows 5, 2, 3, 2 become 2, 3, 5 and give
    // two signals: 2 to 3, and 5 alone.
    for (std::size_t i = 1; i <= rows.size(); ++i) {
        if (i < rows.size() && rows[i] == rows[i - 1] + 1) continue;
        Q_EMIT dataChanged(index(rows[start]), index(rows[i - 1]), roles);
        start = i;
    }
}

std::vector<bool> RowListModel::longestIncreasing(const std::vector<int> &values) {
    // Patience sorting: tails[k] is the index ending the best run of length k + 1.
    std::vector<std::size_t> tails;
    std::vector<std::ptrdiff_t> previous(values.size(), -1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The values behind tails ascend, which the binary search requires. For 2, 0, 1, 3
        // positions 1 to 3 are marked, so just the first row moves.
        auto it = std::lower_bound(tails.begin(), tails.end(), values[i],
                                   [&](std::size_t t, int v) { return values[t] < v; });
        if (it != tails.begin()) previous[i] = std::ptrdiff_t(*(it - 1));
        if (it == tails.end())
            tails.push_back(i);
        else
            *it = i;
    }
    std::vector<bool> out(values.size(), false);
    for (std::ptrdiff_t i = tails.empty() ? -1 : std::ptrdiff_t(tails.back()); i >= 0;
         i = previous[std::size_t(i)])
        out[std::size_t(i)] = true;
    return out;
}

} // namespace mv

/*
 * Edits a list of strings and the selection on it, signalling only when something differs. Each
 * edit builds a new list for setItems(), which ignores an equal one and trims the selection to
 * entries still present. Selection goes by text, not position, so equal entries are selected and
 * deleted together.
 */
#include "widgets/list_editor.h"

namespace mv {

void ListEditor::setInitialItems(const QStringList &items) {
    const bool originChanged = items != m_origin;
    m_origin = items;
    setSelection({});
    setItems(items);
    // With entries [a, b] edited from [a], a new origin [a, b] leaves setItems() silent although
    // `changed` turns false, hence the extra signal.
    if (originChanged) {
        Q_EMIT initialItemsChanged();
        Q_EMIT itemsChanged(); // `changed` compares with the origin
    }
}

void ListEditor::setItems(QStringList items) {
    if (items == m_items) return;
    m_items = std::move(items);
    // A selected entry that is gone is no longer selected.
    QStringList kept;
    for (const auto &s : m_selection)
        if (m_items.contains(s)) kept << s;
    // Trimmed before itemsChanged, so its handlers find no selected entry that has gone.
    setSelection(kept);
    Q_EMIT itemsChanged();
}

void ListEditor::setSelection(QStringList selection) {
    if (selection == m_selection) return;
    m_selection = std::move(selection);
    Q_EMIT selectionChanged();
}

void ListEditor::toggle(const QString &item) {
    if (!m_items.contains(item)) return;
    QStringList next = m_selection;
    if (next.contains(item))
        next.removeAll(item);
    else
        next << item;
    setSelection(next);
}

// Repeated entries are taken once: [a, b, a] selects [a, b].
void ListEditor::selectAll() {
    QStringList all;
    for (const auto &item : m_items)
        if (!all.contains(item)) all << item;
    setSelection(all);
}

void ListEditor::clearSelection() {
    setSelection({});
}

void ListEditor::deleteSelected() {
    QStringList kept;
    for (const auto &item : m_items)
        if (!m_selection.contains(item)) kept << item;
    // Cleared only after `kept` is built from it.
    setSelection({});
    setItems(kept);
}

void ListEditor::reset() {
    setSelection({});
    setItems(m_origin);
}

void ListEditor::move(int from, int to) {
    const int n = int(m_items.size());
    if (from < 0 || from >= n || to < 0 || to > n) return;
    // Of four entries, moving 0 to 4 ends at index 3, while moving 1 to 2 changes nothing.
    if (from < to) --to;
    if (from == to) return;
    QStringList next = m_items;
    next.move(from, to);
    setItems(next);
}

ListEditor::Problem ListEditor::validate(const QString &value, const QString &editing) const {
    if (value.isEmpty()) return Empty;
    // An entry may keep its own text, though the list contains it.
    if (!editing.isEmpty() && value == editing) return NoProblem;
    return m_items.contains(value) ? Exists : NoProblem;
}

bool ListEditor::add(const QString &value) {
    if (validate(value) != NoProblem) return false;
    setItems(QStringList(m_items) << value);
    return true;
}

bool ListEditor::replace(const QString &editing, const QString &value) {
    const auto at = m_items.indexOf(editing);
    if (at < 0 || validate(value, editing) != NoProblem) return false;
    QStringList next = m_items;
    next[at] = value;
    setItems(next);
    return true;
}

// False means nothing was selected, so the back action is still the caller's to handle.
bool ListEditor::consumeBack() {
    if (m_selection.isEmpty()) return false;
    setSelection({});
    return true;
}

} // namespace mv

#pragma once
// The state of the string-list editor page: the current entries, the entries
// it started with, and the selection. Every change replaces the list (never
// edits it in place), so QML bindings on `items` see each one.
//
//     ListEditor { id: editor; initialItems: ["a.com", "b.com"] }
//     Repeater { model: editor.items; delegate: … editor.isSelected(modelData) … }
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace mv {

class ListEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The starting content; setting it starts the editor afresh.
    Q_PROPERTY(QStringList initialItems READ initialItems WRITE setInitialItems NOTIFY initialItemsChanged)
    Q_PROPERTY(QStringList items READ items NOTIFY itemsChanged)
    Q_PROPERTY(QStringList selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(bool selecting READ selecting NOTIFY selectionChanged)
    /// True when the entries differ from the starting ones, order included.
    Q_PROPERTY(bool changed READ changed NOTIFY itemsChanged)

public:
    /// What `validate` finds wrong with a value.
    enum Problem { NoProblem, Empty, Exists };
    Q_ENUM(Problem)

    using QObject::QObject;

    QStringList initialItems() const { return m_origin; }
    void setInitialItems(const QStringList &items);
    QStringList items() const { return m_items; }
    QStringList selection() const { return m_selection; }
    bool selecting() const { return !m_selection.isEmpty(); }
    bool changed() const { return m_items != m_origin; }

    Q_INVOKABLE bool isSelected(const QString &item) const { return m_selection.contains(item); }
    Q_INVOKABLE void toggle(const QString &item);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();
    /// Removes the selected entries and ends selection.
    Q_INVOKABLE void deleteSelected();
    /// Puts the starting entries back.
    Q_INVOKABLE void reset();
    /// Moves as a reorderable list reports it: `to` counts positions before
    /// the move, so a move down lowers it by one.
    Q_INVOKABLE void move(int from, int to);
    /// Checks a value entered for a new entry (`editing` empty, entries never are) or as the
    /// new text of `editing`. Blanks are a value; the text is not trimmed.
    Q_INVOKABLE Problem validate(const QString &value, const QString &editing = {}) const;
    /// Appends a valid value; false (and nothing changes) otherwise.
    Q_INVOKABLE bool add(const QString &value);
    /// Replaces the first entry equal to `editing`; false when invalid.
    Q_INVOKABLE bool replace(const QString &editing, const QString &value);
    /// A back action: true when it only ended selection and the page stays.
    Q_INVOKABLE bool consumeBack();

Q_SIGNALS:
    void initialItemsChanged();
    void itemsChanged();
    void selectionChanged();

private:
    void setItems(QStringList items);
    void setSelection(QStringList selection);

    QStringList m_origin;
    QStringList m_items;
    QStringList m_selection;
};

} // namespace mv

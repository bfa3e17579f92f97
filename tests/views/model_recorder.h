/*
 * Turns a model's change signals into a text log that a test can compare as strings. The
 * constructor connects the handlers, they append entries in the order the signals arrive, and
 * take() hands over the entries and leaves the log empty. A separate signal spy counts resets, so
 * take() does not restart that count.
 */
#pragma once
// Records what a list model tells its views, in order, as short texts:
// "insert 1-2", "remove 0-0", "move 3-3>0", "change 0-1 now,delay",
// "layout", "reset".
#include <QAbstractItemModel>
#include <QSignalSpy>
#include <QStringList>

namespace mv::test {

class ModelRecorder {
public:
    explicit ModelRecorder(QAbstractItemModel &model) : m_resets(&model, &QAbstractItemModel::modelReset) {
        const auto roles = model.roleNames();
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex &, int first, int last) { add("insert", first, last); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex &, int first, int last) { add("remove", first, last); });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &m_context,
                         [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                             // The target is the row before the move, as Qt gives it: moving row 0
                             // below row 1 logs "move 0-0>2".
                             m_log << QStringLiteral("move %1-%2>%3").arg(first).arg(last).arg(to);
                         });
        QObject::connect(
            &model, &QAbstractItemModel::dataChanged, &m_context,
            [this, roles](const QModelIndex &from, const QModelIndex &to, const QList<int> &changed) {
                QStringList names;
                for (int role : changed)
                    names << QString::fromUtf8(roles.value(role));
                // An empty role list, Qt's way to say that any role may have changed, leaves
                // "change 0-1 " with its trailing space.
                m_log
                    << QStringLiteral("change %1-%2 %3").arg(from.row()).arg(to.row()).arg(names.join(u','));
            });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &m_context,
                         [this] { m_log << QStringLiteral("layout"); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context,
                         [this] { m_log << QStringLiteral("reset"); });
    }

    QStringList take() { return std::exchange(m_log, {}); }
    /// Resets heard since the recorder was made (a model never resets on an update).
    int resets() const { return int(m_resets.count()); }

private:
    void add(const char *what, int first, int last) {
        m_log << QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last);
    }

    // The handlers capture this, so they hang on this object: their connections end with the
    // recorder even if the model lives on.
    QObject m_context;
    QSignalSpy m_resets;
    QStringList m_log;
};

} // namespace mv::test

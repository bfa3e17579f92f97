#pragma once
// The base of a screen's C++ view-model. A view-model follows the cells it
// shows and turns their changes into its own notifying properties; QML binds
// to those properties. Notifier operations are Q_INVOKABLE methods that read
// the notifier from the container at the moment of the call.
//
//   class NodeSelectionViewModel : public CellViewModel {      // views/nodes/
//       Q_OBJECT
//       Q_PROPERTY(QString autoConnectName READ autoConnectName NOTIFY autoConnectNameChanged)
//   public:
//       explicit NodeSelectionViewModel(QObject *parent = nullptr) : CellViewModel(parent) {
//           follow(groupsProvider, [this](const GroupList &groups) { setGroups(groups); });
//       }
//       …
//   };
//
// The screen gets it as a typed required property (docs/conventions.md, "the
// one screen pattern").
// The subscriptions end with the view-model, so the cells it followed can be
// discarded once no other screen uses them.
#include "providers/cell_container.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace mv {

class CellViewModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit CellViewModel(QObject *parent = nullptr, CellContainer *container = nullptr)
        : QObject(parent), m_container(container ? container : cellContainerIfBuilt()) {}

protected:
    CellContainer &cells() const {
        if (!m_container) throw StateError("no state container");
        return *m_container;
    }

    /// Calls `onValue` with the current value at once and on every change.
    template<class T, class F> void follow(const Cell<T> &cell, F onValue) {
        m_subscriptions.push_back(cells().listen<T>(
            cell, [onValue](const T *, const T &next) mutable { onValue(next); }, true));
    }
    template<class T, class R, class F> void follow(const Selection<T, R> &selection, F onValue) {
        m_subscriptions.push_back(cells().listen<T, R>(
            selection, [onValue](const R *, const R &next) mutable { onValue(next); }, true));
    }
    /// Ends every subscription (e.g. before following other family members).
    void unfollowAll() { m_subscriptions.clear(); }

private:
    CellContainer *m_container;
    std::vector<Subscription> m_subscriptions;
};

} // namespace mv

#pragma once
// Where the application's confirmation dialogs appear. The program owns one
// queue and hands it to `globalState().setDialogPresenter(…)`; the root view's
// DialogHost (DialogHost.qml) shows its requests. Each `showCommonDialog`
// becomes one `requested` signal; the QML side shows a MessageDialog and
// answers with the value it closed with (true, false, or undefined when
// dismissed). Requests made while no host listens yet (the host loads after
// the first frame) wait and are shown once one calls `presentWaiting()`.
#include "platform/completer.h"
#include "state/global_state.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <map>

namespace mv {

class DialogRequests : public QObject, public DialogPresenter {
    Q_OBJECT
    QML_ELEMENT
    /// Dialogs asked for and not answered yet.
    Q_PROPERTY(int pending READ pending NOTIFY pendingChanged)
public:
    explicit DialogRequests(QObject *parent = nullptr) : QObject(parent) {}
    /// Unanswered dialogs end as dismissed.
    ~DialogRequests() override;

    QCoro::Task<std::optional<bool>> showCommonDialog(MessageDialog dialog) override;
    int pending() const { return int(m_pending.size()); }

    /// The answer to dialog `id`: a bool, or anything else for "dismissed".
    /// A second answer, or one for an unknown id, is ignored.
    Q_INVOKABLE void answer(int id, const QVariant &value);
    /// Shows the requests made while nobody listened, oldest first (once
    /// somebody listens).
    Q_INVOKABLE void presentWaiting();

Q_SIGNALS:
    /// `message` is plain text; the run of `emphasisLength` characters from
    /// `emphasisStart` is drawn apart.
    void requested(int id, const QString &title, const QString &message, bool cancelable,
                   const QString &confirmText, const QString &cancelText, int emphasisStart,
                   int emphasisLength);
    void pendingChanged();

private:
    void present(int id, const MessageDialog &dialog);

    int m_nextId = 1;
    std::map<int, Completer<std::optional<bool>>> m_pending;
    /// Asked for while nothing listened to `requested`, by id.
    std::map<int, MessageDialog> m_waiting;
};

} // namespace mv

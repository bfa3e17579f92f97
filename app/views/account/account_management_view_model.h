#pragma once
// The account management page: the account's user name, the way to the
// password and invite-code pages, the cancellation request (a dialog whose
// confirm button waits for the acknowledgement) and sign-out. Cancelling and
// signing out exclude each other; either one that succeeds leaves the page.
#include "models/account/user_info.h"
#include "views/account/account_page_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mv {

class AccountManagementViewModel : public mv::AccountPageModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root creates the page's view-model.")
    /// The name shown ("用户" in the current language when there is none).
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY busyChanged)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY busyChanged)
    /// Either operation runs; both buttons are disabled.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    /// The cancellation dialog's check box: the user has read the terms.
    Q_PROPERTY(bool acknowledged READ acknowledged WRITE setAcknowledged NOTIFY acknowledgedChanged)

public:
    explicit AccountManagementViewModel(const ViewServices &services, QObject *parent = nullptr);

    /// A name is usable when it holds more than blanks; the usable form is trimmed.
    static QString validName(const std::optional<QString> &name);
    /// The name to show: the account's user name, else its account name,
    /// else `shown` (the name shown so far), each only when usable.
    static QString chooseName(const QString &shown, const std::optional<UserInfo> &info);

    /// The name the account tab shows, given before the page opens.
    void prepare(const QString &initialName);

    QString displayName() const;
    bool cancelling() const { return m_cancelling; }
    bool signingOut() const { return m_signingOut; }
    bool busy() const { return m_cancelling || m_signingOut; }
    bool acknowledged() const { return m_acknowledged; }
    void setAcknowledged(bool v);

    Q_INVOKABLE void openChangePassword();
    Q_INVOKABLE void openFillInviteCode();
    /// The cancellation dialog opens: the acknowledgement starts unticked.
    Q_INVOKABLE void beginCancellation();
    /// The dialog's confirm button: sends the request (only when acknowledged).
    Q_INVOKABLE void confirmCancellation();
    /// The sign-out dialog answered yes.
    Q_INVOKABLE void signOut();

Q_SIGNALS:
    void displayNameChanged();
    void busyChanged();
    void acknowledgedChanged();

private:
    void setName(const QString &name);
    void setCancelling(bool v);
    void setSigningOut(bool v);
    QCoro::Task<> runSignOut();
    QCoro::Task<> runCancellation();

    QString m_name;
    bool m_cancelling = false;
    bool m_signingOut = false;
    bool m_acknowledged = false;
};

} // namespace mv

#pragma once
// The sign-in sheet's view-model: the account and password as typed, the
// hidden-password and busy flags, and the two ways to sign in. The password
// is handed to the account session as typed and is never logged or stored.
// One model serves every opening of the sheet: each opening starts clean.
#include "l10n/app_text.h"
#include "providers/cell_view_model.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mv {

class GlobalState;
struct ViewServices;

class SignInModel : public mv::CellViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The account screens create the sheet's view-model.")
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden WRITE setPasswordHidden NOTIFY passwordHiddenChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    /// The last notice the sheet showed (already in the user's language).
    Q_PROPERTY(QString lastNotice READ lastNotice NOTIFY noticeShown)

public:
    /// Signs in through the services' account session; notices go to their notice bar.
    explicit SignInModel(const ViewServices &services, QObject *parent = nullptr);
    ~SignInModel() override;

    QString account() const { return m_account; }
    void setAccount(const QString &v);
    QString password() const { return m_password; }
    void setPassword(const QString &v);
    bool passwordHidden() const { return m_passwordHidden; }
    void setPasswordHidden(bool v);
    bool busy() const { return m_busy; }
    QString lastNotice() const { return m_lastNotice; }

    /// Signs in with the account (trimmed) and the password (as typed).
    Q_INVOKABLE void signInWithPassword();
    /// Signs in with this device's code alone.
    Q_INVOKABLE void signInWithDevice();
    /// The sheet opens: an empty form with the password hidden, and a
    /// sign-in left from an earlier opening ends without a notice here.
    Q_INVOKABLE void begin();
    /// The sheet was closed: what was typed is dropped, and a sign-in still
    /// running ends without a notice here.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void accountChanged();
    void passwordChanged();
    void passwordHiddenChanged();
    void busyChanged();
    void noticeShown(const QString &text);
    /// A sign-in succeeded while the sheet was shown (before it closes).
    void signedIn();
    void closeRequested();

private:
    void clear();
    void start(bool withPassword);
    void setBusy(bool v);
    void notify(const SourceText &text);
    static QCoro::Task<> finish(QPointer<SignInModel> self, quint64 opening, QCoro::Task<bool> signing,
                                QString fallback);

    GlobalState &m_state;
    QString m_account;
    QString m_password;
    bool m_passwordHidden = true;
    bool m_busy = false;
    quint64 m_opening = 0; ///< raised by every opening and close
    QString m_lastNotice;
};

} // namespace mv

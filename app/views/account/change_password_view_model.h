#pragma once
// The change-password page: with a password on the account, old, new and
// confirmation, sent as a change that ends the session; without one, new and
// confirmation, sent as a first password that keeps it. The length and match
// rules apply to the text that is sent (trimmed), and are checked only when
// the form is submitted.
#include "views/account/account_page_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace mv {

class AccountStatusSource;
class UserService;

class ChangePasswordViewModel : public mv::AccountPageModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root creates the page's view-model.")
    /// The account's name as the page shows it ("未知用户" when there is none).
    Q_PROPERTY(QString userName READ userName NOTIFY accountChanged)
    /// The account has a password: three fields and a change; else two and a first password.
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY accountChanged)
    Q_PROPERTY(QString oldPassword READ oldPassword WRITE setOldPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY fieldsChanged)
    /// The field messages of the last submission (translated; empty when the field passed).
    Q_PROPERTY(QString oldError READ oldError NOTIFY errorsChanged)
    Q_PROPERTY(QString newError READ newError NOTIFY errorsChanged)
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY errorsChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)

public:
    /// How long the success notice stays before the page goes.
    static constexpr std::chrono::milliseconds kLeaveDelay{500};

    /// Sends through the services' account API.
    explicit ChangePasswordViewModel(const ViewServices &services, QObject *parent = nullptr);

    /// The source texts of the field messages for one submission: old, new
    /// and confirmation ("" for a field that passes).
    struct FieldErrors {
        QString oldPassword;
        QString newPassword;
        QString confirmation;
        bool ok() const { return oldPassword.isEmpty() && newPassword.isEmpty() && confirmation.isEmpty(); }
        bool operator==(const FieldErrors &) const = default;
    };
    static FieldErrors validate(bool hasPassword, const QString &oldText, const QString &newText,
                                const QString &confirmText);

    QString userName() const;
    bool hasPassword() const { return m_hasPassword; }
    QString oldPassword() const { return m_old; }
    QString newPassword() const { return m_new; }
    QString confirmation() const { return m_confirm; }
    void setOldPassword(const QString &v);
    void setNewPassword(const QString &v);
    void setConfirmation(const QString &v);
    QString oldError() const;
    QString newError() const;
    QString confirmError() const;
    bool submitting() const { return m_submitting; }

    /// Checks the fields and sends the change or the first password.
    Q_INVOKABLE void submit();

Q_SIGNALS:
    void accountChanged();
    void fieldsChanged();
    void errorsChanged();
    void submittingChanged();

protected:
    void onOpened() override;
    void onClosed() override;

private:
    void setSubmitting(bool v);
    void setErrors(const FieldErrors &errors);
    QCoro::Task<> run(bool change, QString oldText, QString newText, QString confirmText);

    UserService &m_service;
    AccountStatusSource *m_accountStatus;
    std::optional<QString> m_userName;
    std::optional<QString> m_userAccount;
    bool m_hasPassword = false;
    QString m_old, m_new, m_confirm;
    FieldErrors m_errors;
    bool m_submitting = false;
};

} // namespace mv

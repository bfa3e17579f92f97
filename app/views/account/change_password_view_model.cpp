/*
 * Checks a password form and sends it as a change or as a first password, depending on whether the
 * account already has one. submit() validates the trimmed texts and starts run(), which confirms
 * the sign-in and sends. After a change run() signs out and returns to the tabs; after a first
 * password it refreshes the user record and closes the page. It notes the page's current showing
 * at the start and compares it before touching the form again, so a late answer does not disturb a
 * form opened since.
 */
#include "views/account/change_password_view_model.h"

#include "common/common_print.h"
#include "common/diagnostic_exceptions.h"
#include "l10n/app_text.h"
#include "platform/coro.h"
#include "platform/detached.h"
#include "services/api_exception.h"
#include "services/user_service.h"
#include "state/global_user.h"
#include "views/root/view_services.h"

#include <QPointer>

namespace mv {

namespace {
// Compared with QString::size() of the trimmed text, in UTF-16 units: " abc12 " counts as 5 and
// fails, "abc123" passes.
constexpr int kMinLength = 6;
} // namespace

ChangePasswordViewModel::ChangePasswordViewModel(const ViewServices &services, QObject *parent)
    : AccountPageModel(services, parent), m_service(services.account),
      m_accountStatus(services.accountStatus) {
    // The errors are stored as source texts and, like the name placeholder, translated on each
    // read. These signals make the page read them again in the new language; no stored value
    // changes.
    connect(this, &AccountPageModel::languageChanged, this, [this] {
        Q_EMIT accountChanged();
        Q_EMIT errorsChanged();
    });
    follow(globalUserProvider, [this](const GlobalUserState &s) {
        // Without userInfo both names are absent and m_hasPassword is false, so the form takes its
        // two-field shape.
        m_userName = s.userInfo ? s.userInfo->userName : std::nullopt;
        m_userAccount = s.userInfo ? s.userInfo->userAccount : std::nullopt;
        m_hasPassword = s.userInfo && s.userInfo->hasPassword;
        Q_EMIT accountChanged();
    });
}

// Each field gets at most one message, from the first rule it breaks. The messages are
// untranslated source texts, and the function touches no member, so it can be called without a
// model.
ChangePasswordViewModel::FieldErrors ChangePasswordViewModel::validate(bool hasPassword,
                                                                       const QString &oldText,
                                                                       const QString &newText,
                                                                       const QString &confirmText) {
    // What is checked is what is sent: the trimmed texts.
    const QString oldSent = hasPassword ? oldText.trimmed() : QString();
    const QString newSent = newText.trimmed();
    const QString confirmSent = confirmText.trimmed();
    FieldErrors e;
    if (hasPassword) {
        if (oldSent.isEmpty())
            e.oldPassword = QStringLiteral("请输入旧密码");
        else if (oldSent.size() < kMinLength)
            e.oldPassword = QStringLiteral("密码长度至少6位");
    }
    // Old "abc123" with new " abc123 " is refused as unchanged, because both are compared after
    // trimming. A first password skips that rule, having no old text.
    if (newSent.isEmpty())
        e.newPassword = QStringLiteral("请输入新密码");
    else if (newSent.size() < kMinLength)
        e.newPassword = QStringLiteral("密码长度至少6位");
    else if (hasPassword && newSent == oldSent)
        e.newPassword = QStringLiteral("新密码不能与旧密码相同");
    // Judged apart from the new password's own rules: "abc" typed twice gives only the length
    // message, while two empty fields give a message each.
    if (confirmSent.isEmpty())
        e.confirmation = QStringLiteral("请确认新密码");
    else if (confirmSent != newSent)
        e.confirmation = QStringLiteral("两次输入的密码不一致");
    return e;
}

// Falls back on absence, not emptiness: a userName that is present but empty is returned as it is.
QString ChangePasswordViewModel::userName() const {
    if (m_userName) return *m_userName;
    if (m_userAccount) return *m_userAccount;
    return appText(QStringLiteral("未知用户"));
}

// The equality test keeps a two-way binding from echoing the same text back. Typing leaves the
// last error messages in place until the next submission.
void ChangePasswordViewModel::setOldPassword(const QString &v) {
    if (v == m_old) return;
    m_old = v;
    Q_EMIT fieldsChanged();
}

void ChangePasswordViewModel::setNewPassword(const QString &v) {
    if (v == m_new) return;
    m_new = v;
    Q_EMIT fieldsChanged();
}

void ChangePasswordViewModel::setConfirmation(const QString &v) {
    if (v == m_confirm) return;
    m_confirm = v;
    Q_EMIT fieldsChanged();
}

QString ChangePasswordViewModel::oldError() const {
    return m_errors.oldPassword.isEmpty() ? QString() : appText(m_errors.oldPassword);
}
QString ChangePasswordViewModel::newError() const {
    return m_errors.newPassword.isEmpty() ? QString() : appText(m_errors.newPassword);
}
QString ChangePasswordViewModel::confirmError() const {
    return m_errors.confirmation.isEmpty() ? QString() : appText(m_errors.confirmation);
}

void ChangePasswordViewModel::setErrors(const FieldErrors &errors) {
    if (errors == m_errors) return;
    m_errors = errors;
    Q_EMIT errorsChanged();
}

void ChangePasswordViewModel::setSubmitting(bool v) {
    if (v == m_submitting) return;
    m_submitting = v;
    Q_EMIT submittingChanged();
}

void ChangePasswordViewModel::onOpened() {
    // A new form each time: nothing typed earlier is kept.
    setOldPassword(QString());
    setNewPassword(QString());
    setConfirmation(QString());
    setErrors({});
    // A run() whose page was left returns early without lowering the flag. Without this reset the
    // reopened form would ignore every submission.
    setSubmitting(false);
}

// Drops the typed passwords as soon as the page goes. A send already under way is not affected,
// since run() works on its own copies.
void ChangePasswordViewModel::onClosed() {
    setOldPassword(QString());
    setNewPassword(QString());
    setConfirmation(QString());
    setErrors({});
}

void ChangePasswordViewModel::submit() {
    if (m_submitting || !shown()) return;
    // Read once, so the form is checked and sent in the same mode even if the user cell changes
    // during the waits.
    const bool change = m_hasPassword;
    const FieldErrors errors = validate(change, m_old, m_new, m_confirm);
    // Stored before the early return, and also when every field passes, which wipes the messages
    // of an earlier attempt.
    setErrors(errors);
    if (!errors.ok()) return;
    setSubmitting(true);
    detach(run(change, change ? m_old.trimmed() : QString(), m_new.trimmed(), m_confirm.trimmed()),
           QStringLiteral("Password change failed"));
}

// The texts come by value because the coroutine outlives submit(), and onClosed() may clear the
// fields while it waits.
QCoro::Task<> ChangePasswordViewModel::run(bool change, QString oldText, QString newText,
                                           QString confirmText) {
    QPointer<ChangePasswordViewModel> self(this);
    const quint64 showing = this->showing();
    auto checking = AuthChecker::isLoggedIn(m_accountStatus);
    const bool signedIn = co_await std::move(checking);
    if (!self || !stillShown(showing)) co_return;
    if (!signedIn) {
        notify(QStringLiteral("请先登录"));
        closePage();
        co_return;
    }
    const QString failureTitle = change ? QStringLiteral("修改密码失败") : QStringLiteral("设置密码失败");
    // Held until the page has been checked, then rethrown below to be sorted by type.
    std::exception_ptr failure;
    try {
        if (change) {
            auto sending = m_service.changePassword(oldText, newText, confirmText);
            co_await std::move(sending);
        } else {
            // Read from the cell right before sending. The account becomes an empty string when
            // there is no userInfo or it carries no account.
            const QString account =
                cells().read(globalUserProvider).userInfo
                    ? cells().read(globalUserProvider).userInfo->userAccount.value_or(QString())
                    : QString();
            auto sending = m_service.setPassword(account, newText, confirmText);
            co_await std::move(sending);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !stillShown(showing)) co_return;
    if (failure) {
        // Lowered only on failure: the typed texts stay, so the user can try again. After a
        // success it stays up through the leaving delay, which blocks a second send.
        setSubmitting(false);
        try {
            // Handlers are tried in order, so the one for ApiException stays ahead of the general
            // one and its friendly message is used.
            std::rethrow_exception(failure);
        } catch (const ApiException &e) {
            notifyTranslated(e.friendlyMessage());
            commonPrint().logError(failureTitle, failure);
        } catch (const std::exception &e) {
            notify(QStringLiteral("密码修改失败: {error}"),
                   {{QStringLiteral("error"), QString::fromUtf8(e.what())}});
            commonPrint().logError(QStringLiteral("修改密码失败"), failure);
        } catch (...) {
            notify(QStringLiteral("密码修改失败: {error}"),
                   {{QStringLiteral("error"), QStringLiteral("unknown")}});
            commonPrint().logError(QStringLiteral("修改密码失败"), failure);
        }
        co_return;
    }
    auto user = cells().notifier(globalUserProvider);
    if (change) {
        // The new password ends this session: sign in again with it.
        notify(QStringLiteral("密码修改成功，请重新登录"));
        // A failed sign-out is logged and goes no further, so the page still leaves: the password
        // has already been changed.
        try {
            auto leaving = user->logout();
            co_await std::move(leaving);
        } catch (...) {
            commonPrint().logError(QStringLiteral("退出登录失败"), std::current_exception());
        }
        if (!self) co_return;
        co_await sleepFor(kLeaveDelay);
        if (!self || !stillShown(showing)) co_return;
        popToTabs();
    } else {
        notify(QStringLiteral("密码设置成功"));
        // Detached, so the page does not wait for the reload and closes after the delay even if
        // that is slow or fails.
        detach(user->onlyUpdateUserInfo(), QStringLiteral("Account refresh after setting a password failed"));
        co_await sleepFor(kLeaveDelay);
        // The user may have left during the half second; closing without this check could hit a
        // page opened since.
        if (!self || !stillShown(showing)) co_return;
        closePage();
    }
}

} // namespace mv

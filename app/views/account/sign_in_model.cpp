/*
 * Checks the form, starts a sign-in and reports how it ended. Both ways to sign in go through
 * start(), which hands the running task to finish(). The opening number ties the two together:
 * clear() raises it whenever the sheet opens or is dismissed, and finish() drops an outcome whose
 * number is no longer current.
 */
#include "views/account/sign_in_model.h"

#include "common/app_exception.h"
#include "l10n/app_text.h"
#include "platform/detached.h"
#include "state/global_state.h"
#include "state/global_user.h"
#include "views/root/view_services.h"

#include <QPointer>

namespace mv {

SignInModel::SignInModel(const ViewServices &services, QObject *parent)
    : CellViewModel(parent, &services.cells), m_state(services.state) {}

SignInModel::~SignInModel() = default;

void SignInModel::setAccount(const QString &v) {
    if (v == m_account) return;
    m_account = v;
    Q_EMIT accountChanged();
}

void SignInModel::setPassword(const QString &v) {
    if (v == m_password) return;
    m_password = v;
    Q_EMIT passwordChanged();
}

void SignInModel::setPasswordHidden(bool v) {
    if (v == m_passwordHidden) return;
    m_passwordHidden = v;
    Q_EMIT passwordHiddenChanged();
}

void SignInModel::setBusy(bool v) {
    if (v == m_busy) return;
    m_busy = v;
    Q_EMIT busyChanged();
}

void SignInModel::notify(const SourceText &text) {
    // The translated text is kept for the sheet itself, while the notice bar is given the source
    // text.
    m_lastNotice = appText(text);
    m_state.showNotifier(text);
    Q_EMIT noticeShown(m_lastNotice);
}

void SignInModel::clear() {
    // Raised first, so a sign-in still running counts as outdated. Its finish() will then not
    // reset the busy flag, which is why that is done below.
    ++m_opening;
    setAccount(QString());
    setPassword(QString());
    setPasswordHidden(true);
    setBusy(false);
}

void SignInModel::begin() {
    clear();
}

void SignInModel::dismiss() {
    clear();
    Q_EMIT closeRequested();
}

void SignInModel::signInWithPassword() {
    start(true);
}

void SignInModel::signInWithDevice() {
    start(false);
}

void SignInModel::start(bool withPassword) {
    // One sign-in at a time: finish() or clear() lifts this block.
    if (m_busy) return;
    QString account;
    if (withPassword) {
        account = m_account.trimmed();
        if (account.isEmpty()) {
            notify(QStringLiteral("请输入账号"));
            return;
        }
        // The password goes out exactly as typed (blanks included).
        if (m_password.isEmpty()) {
            notify(QStringLiteral("请输入密码"));
            return;
        }
    }
    auto user = cells().notifier(globalUserProvider);
    setBusy(true);
    auto signing = withPassword ? user->login(account, m_password) : user->deviceLogin();
    const QString fallback =
        withPassword ? QStringLiteral("登录失败，请稍后重试") : QStringLiteral("设备登录失败，请稍后重试");
    // The opening number is copied now, to be compared when the sign-in ends.
    detach(finish(QPointer<SignInModel>(this), m_opening, std::move(signing), fallback),
           QStringLiteral("Sign-in failed"));
}

QCoro::Task<> SignInModel::finish(QPointer<SignInModel> self, quint64 opening, QCoro::Task<bool> signing,
                                  QString fallback) {
    bool ok = false;
    QString failure;
    try {
        ok = co_await std::move(signing);
    } catch (const AppException &e) {
        failure = e.message();
    } catch (...) {
        failure = fallback;
    }
    if (!self || self->m_opening != opening) co_return;
    if (ok) {
        bool revoked = false;
        if (auto user = self->cells().notifier(globalUserProvider))
            revoked = user->lastLoginRevokedCancellation();
        Q_EMIT self->signedIn();
        // Handlers of signedIn run inside the emit and may close the sheet or delete the model, so
        // both conditions are tested again.
        if (!self || self->m_opening != opening) co_return;
        self->setBusy(false);
        Q_EMIT self->closeRequested();
        self->notify(revoked ? QStringLiteral("注销申请已撤销，账号已恢复正常") : QStringLiteral("登录成功"));
        co_return;
    }
    // A sign-in that returns false without throwing leaves no failure text and ends silently, with
    // just the busy flag cleared.
    if (!failure.isEmpty()) {
        // The prefix is 11 characters long: "Exception: no network" is shown as "no network".
        if (failure.startsWith(QLatin1String("Exception: "))) failure = failure.mid(11);
        self->notify(failure);
    }
    self->setBusy(false);
}

} // namespace mv

/*
 * Keeps the page's name in step with the user state and runs its two long operations, cancellation
 * and sign-out. Each starts in a method that checks `busy()`, raises its flag and detaches a
 * coroutine, which awaits the user notifier, reports the outcome and lowers the flag. The page may
 * close, reopen or be destroyed during that wait, so each coroutine checks first that the object
 * lives and then, before showing anything, that the same showing lasts.
 */
#include "views/account/account_management_view_model.h"

#include "common/common_print.h"
#include "l10n/app_text.h"
#include "platform/detached.h"
#include "services/api_exception.h"
#include "state/global_user.h"

#include <QPointer>

namespace mv {

AccountManagementViewModel::AccountManagementViewModel(const ViewServices &services, QObject *parent)
    : AccountPageModel(services, parent) {
    // The fallback name is translated when it is read, so a language change must make bindings
    // read `displayName` again.
    connect(this, &AccountPageModel::languageChanged, this, &AccountManagementViewModel::displayNameChanged);
    follow(globalUserProvider, [this](const GlobalUserState &s) {
        // While signing out the page keeps the name it showed.
        if (!m_signingOut) setName(chooseName(m_name, s.userInfo));
    });
}

QString AccountManagementViewModel::chooseName(const QString &shown, const std::optional<UserInfo> &info) {
    if (info) {
        // A blank user name falls through to the account name: "  " and " bob " give "bob".
        for (const auto &candidate : {info->userName, info->userAccount}) {
            const QString name = validName(candidate);
            if (!name.isEmpty()) return name;
        }
    }
    return shown;
}

QString AccountManagementViewModel::validName(const std::optional<QString> &name) {
    return name ? name->trimmed() : QString();
}

void AccountManagementViewModel::prepare(const QString &initialName) {
    // The given name is only the fallback; a usable name in the user state wins. With neither, the
    // stored name becomes empty and `displayName` supplies the translated placeholder.
    setName(chooseName(validName(initialName), cells().read(globalUserProvider).userInfo));
}

QString AccountManagementViewModel::displayName() const {
    return m_name.isEmpty() ? appText(QStringLiteral("用户")) : m_name;
}

void AccountManagementViewModel::setName(const QString &name) {
    if (name == m_name) return;
    m_name = name;
    Q_EMIT displayNameChanged();
}

void AccountManagementViewModel::setAcknowledged(bool v) {
    if (v == m_acknowledged) return;
    m_acknowledged = v;
    Q_EMIT acknowledgedChanged();
}

void AccountManagementViewModel::setCancelling(bool v) {
    if (v == m_cancelling) return;
    m_cancelling = v;
    Q_EMIT busyChanged();
}

void AccountManagementViewModel::setSigningOut(bool v) {
    if (v == m_signingOut) return;
    m_signingOut = v;
    Q_EMIT busyChanged();
}

void AccountManagementViewModel::openChangePassword() {
    if (busy()) return;
    openPage(PageRoutes::ChangePassword);
}

void AccountManagementViewModel::openFillInviteCode() {
    if (busy()) return;
    openPage(PageRoutes::FillInviteCode);
}

void AccountManagementViewModel::beginCancellation() {
    setAcknowledged(false);
}

void AccountManagementViewModel::confirmCancellation() {
    if (!m_acknowledged || busy() || !shown()) return;
    // The tick is used up here, so another request needs a new acknowledgement. The flag goes up
    // before the coroutine is created, so a second confirmation is already turned away by
    // `busy()`.
    setAcknowledged(false);
    setCancelling(true);
    detach(runCancellation(), QStringLiteral("Account cancellation failed"));
}

void AccountManagementViewModel::signOut() {
    if (busy() || !shown()) return;
    setSigningOut(true);
    detach(runSignOut(), QStringLiteral("Sign-out failed"));
}

QCoro::Task<> AccountManagementViewModel::runSignOut() {
    QPointer<AccountManagementViewModel> self(this);
    // Taken before the wait: if the page is closed and reopened meanwhile, `stillShown` is false
    // and the new showing is neither closed nor given this notice.
    const quint64 showing = this->showing();
    auto user = cells().notifier(globalUserProvider);
    std::exception_ptr failure;
    try {
        auto leaving = user->logout();
        co_await std::move(leaving);
    } catch (...) {
        failure = std::current_exception();
    }
    // The view-model may have been destroyed during the wait, so no member may be touched before
    // this check. The exception is only stored above so that both outcomes pass through here.
    if (!self) co_return;
    if (failure) {
        commonPrint().logError(QStringLiteral("退出登录失败"), failure);
        if (stillShown(showing)) notify(QStringLiteral("退出登录失败"));
    } else if (stillShown(showing)) {
        closePage();
        notify(QStringLiteral("已退出登录"));
    }
    // Reached even when the page has been closed; otherwise `busy()` would stay true and block the
    // next showing's actions.
    setSigningOut(false);
}

QCoro::Task<> AccountManagementViewModel::runCancellation() {
    QPointer<AccountManagementViewModel> self(this);
    const quint64 showing = this->showing();
    auto user = cells().notifier(globalUserProvider);
    std::optional<UserCancellationResult> result;
    std::exception_ptr failure;
    try {
        auto requesting = user->requestAccountCancellation();
        result = co_await std::move(requesting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Either the await filled `result` or the handler stored `failure`, so the rethrow below never
    // gets a null exception pointer.
    if (result) {
        if (stillShown(showing)) {
            closePage();
            notify(QStringLiteral("注销申请已提交，{days}天内重新登录可撤销"),
                   {{QStringLiteral("days"), result->gracePeriodDays}});
        }
    } else {
        try {
            // Rethrown only to sort it by type: an `ApiException` carries a message for the user
            // and is not logged, while any other failure is logged and shown as a general notice.
            std::rethrow_exception(failure);
        } catch (const ApiException &e) {
            if (stillShown(showing)) notifyTranslated(e.friendlyMessage());
        } catch (...) {
            commonPrint().logError(QStringLiteral("发起账号注销失败"), failure);
            if (stillShown(showing)) notify(QStringLiteral("发起注销失败，请稍后重试"));
        }
    }
    setCancelling(false);
}

} // namespace mv

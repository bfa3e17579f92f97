/*
 * Takes an invite code from raw typing to an accepted binding, and follows the account's own code
 * while the page is shown. Typing passes through `normalize`; `submit` marks the page busy and
 * starts `run`, a detached coroutine that checks the sign-in, fetches the invited accounts, sends
 * the code, refreshes the account data and schedules the close request. The model may be destroyed
 * or its page reopened while `run` waits, so `m_opening` and `m_shown` together decide whether a
 * late step may still touch the page.
 */
#include "views/invite/fill_invite_code_model.h"

#include "common/common_print.h"
#include "common/diagnostic_exceptions.h"
#include "l10n/app_text.h"
#include "platform/detached.h"
#include "services/api_exception.h"
#include "services/user_service.h"
#include "state/global_state.h"
#include "state/global_user.h"
#include "views/root/view_services.h"

namespace mv {

FillInviteCodeModel::FillInviteCodeModel(const ViewServices &services, QObject *parent)
    : CellViewModel(parent, &services.cells), m_account(&services.account), m_state(&services.state),
      m_accountStatus(services.accountStatus) {}

FillInviteCodeModel::~FillInviteCodeModel() = default;

QString FillInviteCodeModel::normalize(const QString &text) {
    // Upper-casing comes first so that lower-case letters survive the A-Z filter: "ab-12" becomes
    // "AB12".
    const QString upper = text.toUpper();
    QString out;
    out.reserve(std::min<qsizetype>(upper.size(), kMaxLength));
    for (const QChar c : upper) {
        // The limit counts kept characters, so dropped separators do not use it up.
        if (out.size() >= kMaxLength) break;
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) out.append(c);
    }
    return out;
}

void FillInviteCodeModel::setCode(const QString &text) {
    const QString next = normalize(text);
    // Always notify, so a field that showed the raw edit takes the normal form.
    const bool changed = next != m_code;
    m_code = next;
    Q_EMIT codeChanged();
    if (changed) Q_EMIT stateChanged();
}

void FillInviteCodeModel::pageOpened() {
    // A new number makes `isShown` false for coroutines and timers of an earlier opening.
    ++m_opening;
    m_shown = true;
    m_closeTimer.cancel();
    // A submission from an earlier opening may still be running, and it will no longer clear the
    // flag itself.
    setBusy(false);
    unfollowAll();
    follow(globalUserProvider, [this](const GlobalUserState &s) {
        // Signing out or missing statistics empties the own code, which also turns `copyMyCode`
        // into a no-op.
        const QString own = s.isLoggedIn && s.inviteStats ? s.inviteStats->myInviteCode : QString();
        if (own == m_myCode) return;
        m_myCode = own;
        Q_EMIT myInviteCodeChanged();
    });
}

void FillInviteCodeModel::pageClosed() {
    ++m_opening;
    m_shown = false;
    m_closeTimer.cancel();
    unfollowAll();
    m_code.clear();
    Q_EMIT codeChanged();
    setBusy(false);
}

void FillInviteCodeModel::setBusy(bool v) {
    if (v == m_busy) return;
    m_busy = v;
    Q_EMIT stateChanged();
}

void FillInviteCodeModel::notify(const SourceText &text) {
    m_lastNotice = appText(text);
    m_state->showNotifier(text);
    Q_EMIT noticeShown(m_lastNotice);
}

void FillInviteCodeModel::copyMyCode() {
    if (m_myCode.isEmpty()) return;
    // The notice depends on the writer reporting success; otherwise nothing is shown.
    if (m_writer(m_myCode)) notify(QStringLiteral("邀请码已复制"));
}

void FillInviteCodeModel::submit() {
    if (!canSubmit() || !m_shown) return;
    const QString code = m_code.trimmed().toUpper();
    // An unknown own code is empty and cannot match here, since `canSubmit` requires a non-empty
    // code.
    if (code == m_myCode) {
        notify(QStringLiteral("不能填写自己的邀请码"));
        return;
    }
    // Set before the coroutine starts, so a second tap fails `canSubmit`.
    setBusy(true);
    detach(run(QPointer<FillInviteCodeModel>(this), m_opening, code),
           QStringLiteral("Filling an invite code"));
}

QCoro::Task<> FillInviteCodeModel::run(QPointer<FillInviteCodeModel> self, quint64 opening, QString code) {
    // `self` must be alive on entry: it is dereferenced unchecked until the first await, and what
    // is needed later is copied out here.
    std::shared_ptr<GlobalUser> user = self->cells().notifier(globalUserProvider);
    // The page may be gone before the answers come; the account API stays.
    UserService *account = self->m_account;
    AccountStatusSource *status = self->m_accountStatus;
    bool accepted = false;
    try {
        auto checking = AuthChecker::isLoggedIn(status);
        const bool signedIn = co_await std::move(checking);
        if (!signedIn) {
            if (self && self->isShown(opening)) self->notify(QStringLiteral("请先登录后再填写邀请码"));
        } else {
            // The list serves only the mutual-binding check below. If loading it fails, it stays
            // empty and the code is still sent.
            std::vector<InviteItem> invited;
            try {
                auto listing = account->getInviteList();
                invited = (co_await std::move(listing)).list;
            } catch (...) {
                commonPrint().logError(QStringLiteral("获取邀请列表失败，跳过双向绑定检查"),
                                       std::current_exception());
            }
            auto filling = account->fillInviteCode(code);
            const Json answer = co_await std::move(filling);
            // Set as soon as the backend has answered, so an exception from any later step is
            // logged but not shown as a failed submission.
            accepted = true;
            std::optional<QString> inviter;
            // An answer without a textual inviter name leaves `inviter` unset and skips the check.
            if (answer.is_object() && answer.contains("inviter_name") && answer["inviter_name"].is_string())
                inviter = QString::fromStdString(answer["inviter_name"].get<std::string>());
            if (inviter) {
                for (const InviteItem &item : invited) {
                    if (item.beInviteAccount != *inviter) continue;
                    // The backend bound the accounts both ways; the page still
                    // reports what the backend did, and the case is recorded.
                    DiagnosticInfo info;
                    info.cause = QStringLiteral("invite_mutual_binding_accepted");
                    info.component = QStringLiteral("fill_invite_code");
                    info.errorCode = QStringLiteral("APP_INVITE_MUTUAL_BINDING");
                    info.operation = QStringLiteral("fill_invite_code");
                    info.schema = QStringLiteral("account_flow_v1");
                    info.logLevel = LogLevel::warning;
                    commonPrint().logDiagnostic(QStringLiteral("该用户已被您邀请，无法双向绑定"), info);
                    break;
                }
            }
            if (self && self->isShown(opening)) self->notify(QStringLiteral("邀请码填写成功"));
            // The account data shows the binding even when the page was left meanwhile.
            if (user) {
                // Has its own catch so that a failed refresh does not stop the close from being
                // scheduled.
                try {
                    auto refreshing = user->refreshUserData();
                    co_await std::move(refreshing);
                } catch (...) {
                    commonPrint().logError(QStringLiteral("填写邀请码后刷新用户数据失败"),
                                           std::current_exception());
                }
            }
            if (self && self->isShown(opening)) {
                QPointer<FillInviteCodeModel> target = self;
                self->m_closeTimer = appClock().schedule(kCloseDelay, [target, opening] {
                    // The page can be closed or reopened during the delay, so the opening is
                    // checked again when the timer fires.
                    if (target && target->isShown(opening)) Q_EMIT target->closeRequested(true);
                });
            }
        }
    } catch (...) {
        const auto error = std::current_exception();
        commonPrint().logError(QStringLiteral("填写邀请码失败"), error);
        if (!accepted && self && self->isShown(opening)) {
            QString text = QStringLiteral("填写失败");
            try {
                // Rethrown to recover the type: an `ApiException` with a message replaces the
                // general text, while other errors keep it.
                std::rethrow_exception(error);
            } catch (const ApiException &e) {
                if (!e.message().isEmpty()) text = e.message();
            } catch (...) {
            }
            self->notify(text);
        }
    }
    // Reached after success, refusal and failure alike. After a reopening the flag belongs to the
    // newer opening and is left alone.
    if (self && self->isShown(opening)) self->setBusy(false);
}

} // namespace mv

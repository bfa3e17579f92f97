#pragma once
// The foundation's own diagnostic exceptions, the login gate and the observer
// that reports failures of state cells.
#include "common/app_exception.h"
#include "common/diagnostic_facts.h"
#include "common/safe_diagnostic_exception.h"
#include "common/service_slot.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <exception>
#include <memory>

namespace mv {

/// The user must sign in before the action: "请先登录后再" + the action.
class AuthException : public AppException, public SafeDiagnosticException {
public:
    explicit AuthException(const QString &action) : AppException(QStringLiteral("请先登录后再") + action) {}
    MV_EXCEPTION_NAME(AuthException)
    QString diagnosticErrorCode() const override { return QStringLiteral("APP_AUTHENTICATION_REQUIRED"); }
    QString diagnosticCause() const override { return QStringLiteral("authentication_required"); }
};

/// A failed account operation: a message for the user, the operation's code,
/// and the cause and facts found for the error underneath.
class OperationDiagnosticException : public AppException, public SafeDiagnosticException {
public:
    OperationDiagnosticException(QString userMessage, QString code, QString cause, TextMap facts)
        : AppException(userMessage), m_userMessage(std::move(userMessage)), m_code(std::move(code)),
          m_cause(std::move(cause)), m_facts(std::move(facts)) {}
    MV_EXCEPTION_NAME(OperationDiagnosticException)

    /// Wraps `error`: the caller's facts first, then upstream_type, the
    /// upstream code when there is one, then the upstream facts.
    static OperationDiagnosticException fromError(const std::exception_ptr &error, const QString &code,
                                                  const QString &fallbackCause, const QString &userMessage,
                                                  const TextMap &facts = {});

    const QString &userMessage() const { return m_userMessage; }
    QString diagnosticErrorCode() const override { return m_code; }
    QString diagnosticCause() const override { return m_cause; }
    TextMap diagnosticFacts() const override { return m_facts; }

private:
    QString m_userMessage;
    QString m_code;
    QString m_cause;
    TextMap m_facts;
};

/// What the account layer tells the login gate. Installed by the account
/// state once it exists; until then every gated action is refused.
class AccountStatusSource {
public:
    virtual ~AccountStatusSource() = default;
    /// Whether a sign-in session with a non-empty access token is stored.
    virtual QCoro::Task<bool> hasSignedInSession() = 0;
    /// Whether the account's plan still allows connecting (not expired, traffic left).
    virtual QCoro::Task<bool> isPlanUsable() = 0;
};
MV_SERVICE_SLOT(AccountStatusSource);

/// The login gate for account actions.
class AuthChecker {
public:
    /// Signed in? The source is the account layer's, installed in the
    /// application context (`serviceSlot<AccountStatusSource>()`). A failing source is reported
    /// ("检查登录状态失败") and reads as signed out; so does a missing one.
    static QCoro::Task<bool> isLoggedIn();
    /// The same against a given source (a view-model's own, from the services
    /// it was built with); none reads as signed out.
    static QCoro::Task<bool> isLoggedIn(AccountStatusSource *source);
    /// Fails with AuthException when not signed in.
    static QCoro::Task<void> requireLogin(QString action);
    /// Whether the plan allows connecting; false when signed out or unknown.
    static QCoro::Task<bool> isPlanUsable();
};

/// Reports failures of state cells through the logger, once per error object
/// and stack.
class ProviderErrorObserver {
public:
    static inline const QString kMessage = QStringLiteral("State cell failed");

    /// `providerName` names the failing cell (may be empty).
    void providerDidFail(const QString &providerName, std::exception_ptr error, StackTrace stackTrace);
    /// Whether a failure is worth a report (sign-in refusals, cancelled
    /// requests and business refusals are not).
    static bool shouldReport(const std::exception_ptr &error);
};

} // namespace mv

/*
 * Checks how failures turn into diagnostics: the login gate's refusals, the wrapping of a caught
 * exception into an operation failure with upstream facts, and the filtering of failures passed on
 * by state cells. Two fakes play the account layer and a backend error, so a test picks the
 * answers itself. Reports are read back from a DiagnosticSink created at the start of a test, and
 * its count adds up from step to step, so the order of the calls matters.
 */
#include "diagnostics_tests.h"

#include "common/diagnostic_exceptions.h"
#include "common/http_client_exception.h"
#include "support/await.h"
#include "support/diagnostic_sink.h"

#include <QTest>

using namespace mv;
using mv::test::DiagnosticSink;

namespace {

/// The account layer as the gate sees it, with answers a test sets.
class FakeAccount : public AccountStatusSource {
public:
    // A fresh fake reads as signed out, without a usable plan and not broken. The flags are read
    // when a query runs, so a test can change them between steps while the fake stays installed.
    bool signedIn = false;
    bool planUsable = false;
    bool broken = false;
    QCoro::Task<bool> hasSignedInSession() override {
        // Checked before signedIn, so a broken source fails even for a signed-in account. As this
        // is a coroutine, the exception is kept in the task and comes out when the task is
        // awaited, not at the call.
        if (broken) throw DecodeError("session: expected object");
        co_return signedIn;
    }
    QCoro::Task<bool> isPlanUsable() override { co_return planUsable; }
};

/// A backend refusal as the backend client reports it.
class BackendRefusal : public AppException, public SafeDiagnosticException {
public:
    explicit BackendRefusal(int code) : AppException("refused"), m_code(code) {}
    // Differs from the C++ class name on purpose of the checks below: this text is what has to
    // appear as upstream_type.
    const char *typeName() const noexcept override { return "ApiException"; }
    QString diagnosticErrorCode() const override { return QStringLiteral("APP_API_RESPONSE_ERROR"); }
    QString diagnosticCause() const override {
        // A code of 401 counts as an authentication problem, while 500, for example, gives
        // business_response_error. The tests in this file pass 401.
        return m_code == 401 ? QStringLiteral("authentication_or_authorization")
                             : QStringLiteral("business_response_error");
    }
    // The key has no prefix here; fromError puts "upstream_" in front of it when it copies the
    // fact.
    TextMap diagnosticFacts() const override { return {{"response_code", QString::number(m_code)}}; }

private:
    int m_code;
};

// The gate's tasks finish without waiting when the source answers at once.
using mv::test::runNow;

// Runs a gate task to its end and returns the refusal's message, or an empty string if the gate
// let the caller through. Another kind of exception stays in the wrapper task and leaves the flag
// unset, so it ends in the logic_error below.
QString failureOf(QCoro::Task<void> task) {
    bool finished = false;
    QString failure;
    // The coroutine takes the task by value, so its frame owns it. QCoro starts a task at the
    // call, so with a source that answers at once the flag is already set when this statement
    // ends.
    [](QCoro::Task<void> t, bool &f, QString &msg) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (const AuthException &e) {
            msg = e.message();
        }
        // Reached after a normal end and after a caught refusal alike; the message tells the two
        // apart.
        f = true;
    }(std::move(task), finished, failure);
    if (!finished) throw std::logic_error("task did not finish");
    return failure;
}

} // namespace

// Takes the gate from no account layer through signed out, signed in and a usable plan to a broken
// session. The steps build on the flags left by the step before.
void DiagnosticExceptionsTest::loginGate() {
    DiagnosticSink sink;
    // No account layer yet: every gated action is refused.
    QCOMPARE(failureOf(AuthChecker::requireLogin(QStringLiteral("领取奖励"))),
             QStringLiteral("请先登录后再领取奖励"));

    FakeAccount account;
    // The handle is declared after the fake, and locals are destroyed in reverse order, so the
    // handle goes while the fake still exists.
    auto installed = installService<AccountStatusSource>(account);
    QCOMPARE(failureOf(AuthChecker::requireLogin(QStringLiteral("获取邀请数据"))),
             QStringLiteral("请先登录后再获取邀请数据"));
    QCOMPARE(runNow(AuthChecker::isPlanUsable()), false);
    account.signedIn = true;
    QCOMPARE(failureOf(AuthChecker::requireLogin(QStringLiteral("领取奖励"))), QString());
    // Signing in does not make a plan usable by itself: planUsable is still false here.
    QCOMPARE(runNow(AuthChecker::isPlanUsable()), false);
    account.planUsable = true;
    QCOMPARE(runNow(AuthChecker::isPlanUsable()), true);
    // Ordinary refusals leave no report. This also ties the count of one further down to the
    // broken session alone.
    QVERIFY(sink.events.empty());
    // A view-model asks the source it was built with, not the installed one.
    FakeAccount own;
    // The installed account is signed in at this point and own is not, so false must come from
    // own. The next lines swap both flags to show the same for true.
    QCOMPARE(runNow(AuthChecker::isLoggedIn(&own)), false);
    own.signedIn = true;
    account.signedIn = false;
    QCOMPARE(runNow(AuthChecker::isLoggedIn(&own)), true);
    QCOMPARE(runNow(AuthChecker::isLoggedIn(nullptr)), false);
    // Signed in again, so that the false below comes from the failure and not from this flag.
    account.signedIn = true;

    // A broken session store reads as signed out and is reported once.
    account.broken = true;
    QCOMPARE(runNow(AuthChecker::isLoggedIn()), false);
    QCOMPARE(sink.events.size(), std::size_t(1));
    QCOMPARE(sink.events.front().title, QStringLiteral("检查登录状态失败"));
    QCOMPARE(sink.events.front().metadata.value(QStringLiteral("error_cause")),
             QStringLiteral("invalid_format"));

    // The action name passed in does not turn up among the facts, which stay empty.
    const AuthException auth(QStringLiteral("领取奖励"));
    QCOMPARE(auth.diagnosticErrorCode(), QStringLiteral("APP_AUTHENTICATION_REQUIRED"));
    QCOMPARE(auth.diagnosticCause(), QStringLiteral("authentication_required"));
    QVERIFY(auth.diagnosticFacts().isEmpty());
}

// Gives fromError exceptions of several kinds and checks what it derives from them. The arguments
// are the error, the operation's code, a fallback cause, the user message and, if wanted, the
// caller's own facts.
void DiagnosticExceptionsTest::fromErrorFacts() {
    // A safe exception: its cause, its code and its facts behind "upstream_".
    auto e = OperationDiagnosticException::fromError(
        std::make_exception_ptr(BackendRefusal(401)), QStringLiteral("APP_INVITE_REWARD_CLAIM_FAILED"),
        QStringLiteral("invite_reward_claim_failed"), QStringLiteral("领取奖励失败"),
        {{"reward_level", "2"}, {"upstream_response_code", "0"}});
    QCOMPARE(e.userMessage(), QStringLiteral("领取奖励失败"));
    QCOMPARE(e.message(), QStringLiteral("领取奖励失败"));
    // The code stays the caller's; the backend's own code lives on as upstream_error_code.
    QCOMPARE(e.diagnosticErrorCode(), QStringLiteral("APP_INVITE_REWARD_CLAIM_FAILED"));
    QCOMPARE(e.diagnosticCause(), QStringLiteral("authentication_or_authorization"));
    // The caller's key comes first and keeps its place; the upstream value wins.
    QCOMPARE(e.diagnosticFacts(), (TextMap{{"reward_level", "2"},
                                           {"upstream_response_code", "401"},
                                           {"upstream_type", "ApiException"},
                                           {"upstream_error_code", "APP_API_RESPONSE_ERROR"}}));

    // An unknown kind: the fallback cause and only upstream_type.
    e = OperationDiagnosticException::fromError(
        std::make_exception_ptr(std::runtime_error("x")), QStringLiteral("APP_INVITE_DATA_LOAD_FAILED"),
        QStringLiteral("invite_data_load_failed"), QStringLiteral("获取邀请数据失败"));
    QCOMPARE(e.diagnosticCause(), QStringLiteral("invite_data_load_failed"));
    QCOMPARE(e.diagnosticFacts(), (TextMap{{"upstream_type", "runtime_error"}}));

    // HTTP client failures, time-outs and platform failures.
    e = OperationDiagnosticException::fromError(
        std::make_exception_ptr(
            HttpClientException(HttpFailureKind::connectionTimeout, QStringLiteral("GET"))),
        QStringLiteral("APP_X"), QStringLiteral("x"), QStringLiteral("m"));
    // The calls from here on pass "x" as the fallback cause, so any other cause must have come
    // from the exception.
    QCOMPARE(e.diagnosticCause(), QStringLiteral("timeout"));
    QCOMPARE(e.diagnosticFacts(), (TextMap{{"upstream_type", "HttpClientException"},
                                           {"upstream_error_code", "APP_HTTP_CONNECTIONTIMEOUT"},
                                           {"upstream_request_method", "GET"},
                                           {"upstream_transport_type", "connectionTimeout"}}));
    e = OperationDiagnosticException::fromError(
        std::make_exception_ptr(TimeoutError(QStringLiteral("t"), std::chrono::milliseconds(2000))),
        QStringLiteral("APP_X"), QStringLiteral("x"), QStringLiteral("m"));
    QCOMPARE(e.diagnosticFacts().value(QStringLiteral("upstream_timeout_ms")), QStringLiteral("2000"));
    // The platform code given here looks like personal data, so the facts must carry a fixed code
    // in its place.
    e = OperationDiagnosticException::fromError(
        std::make_exception_ptr(PlatformChannelError(QStringLiteral("bob@example.com"), QStringLiteral("m"))),
        QStringLiteral("APP_X"), QStringLiteral("x"), QStringLiteral("m"));
    QCOMPARE(e.diagnosticCause(), QStringLiteral("platform_channel"));
    QCOMPARE(e.diagnosticFacts().value(QStringLiteral("upstream_platform_code")),
             QStringLiteral("PLATFORM_CHANNEL_ERROR"));
    e = OperationDiagnosticException::fromError(std::make_exception_ptr(RangeError("r")),
                                                QStringLiteral("APP_X"), QStringLiteral("x"),
                                                QStringLiteral("m"));
    QCOMPARE(e.diagnosticCause(), QStringLiteral("invalid_argument"));
}

// One observer and one sink serve the whole test, because spotting a repeat depends on what was
// reported before. The count is 0 after the refusals, 1 after the format error and its repeats,
// and 2 after the socket error.
void DiagnosticExceptionsTest::stateCellObserver() {
    DiagnosticSink sink;
    ProviderErrorObserver observer;
    const StackTrace stack =
        StackTrace::fromText(QStringLiteral("cell() at marovane/app/providers/invite.cpp:5"));

    // Refusals and cancellations are not failures worth a report.
    observer.providerDidFail(QStringLiteral("inviteData"),
                             std::make_exception_ptr(AuthException(QStringLiteral("领取奖励"))), stack);
    observer.providerDidFail(
        QStringLiteral("inviteData"),
        std::make_exception_ptr(HttpClientException(HttpFailureKind::cancelled, QStringLiteral("GET"))),
        stack);
    // A 401 from the backend is passed over in the same way as the login gate's own refusal.
    observer.providerDidFail(QStringLiteral("plans"), std::make_exception_ptr(BackendRefusal(401)), stack);
    QVERIFY(sink.events.empty());

    // A format error, rethrown by the cell with the same stack: reported once.
    const auto format = std::make_exception_ptr(FormatError(QStringLiteral("bad json")));
    // The padding around the name is trimmed, as the title checked below shows. Both calls share
    // one exception_ptr and so refer to the same exception object.
    observer.providerDidFail(QStringLiteral("  inviteData "), format, stack);
    observer.providerDidFail(QStringLiteral("inviteData"), format, stack);
    QCOMPARE(sink.events.size(), std::size_t(1));
    QCOMPARE(sink.events.front().title, ProviderErrorObserver::kMessage + QStringLiteral(" [inviteData]"));
    QCOMPARE(sink.events.front().type, ErrorLogType::exception);

    // A dependent cell's failure is reported as the failure underneath, with
    // its own stack; the same object through the wrapper is not repeated.
    observer.providerDidFail(QStringLiteral("summary"),
                             std::make_exception_ptr(ProviderException(format, stack)), StackTrace());
    QCOMPARE(sink.events.size(), std::size_t(1));
    const auto inner = std::make_exception_ptr(SocketError(QStringLiteral("reset"), 104));
    // Both wrappers are peeled off to reach the SocketError. The outer stack is empty, so the
    // reported source comes from the inner wrapper's stack. An empty cell name becomes
    // unnamed_provider.
    observer.providerDidFail(QString(),
                             std::make_exception_ptr(ProviderException(
                                 std::make_exception_ptr(ProviderException(inner, stack)), StackTrace())),
                             StackTrace());
    QCOMPARE(sink.events.size(), std::size_t(2));
    const ErrorLogEvent &e = sink.events.back();
    QCOMPARE(e.title, ProviderErrorObserver::kMessage + QStringLiteral(" [unnamed_provider]"));
    // The line breaks on both sides make this match a whole line, not a part of a longer one.
    QVERIFY(e.content.contains(QLatin1String("\nexception_type=SocketError\n")));
    QVERIFY(e.content.contains(QLatin1String("\nos_error_code=104\n")));
    QCOMPARE(e.metadata.value(QStringLiteral("error_source")),
             QStringLiteral("marovane/app/providers/invite.cpp:5"));
}

/*
 * Turns caught errors into structured diagnostics, guards account actions behind the sign-in
 * state, and decides which state cell failures reach the log. Wrapping an error rethrows it to
 * learn its type, then merges what was found with the caller's facts. The account checks ask the
 * installed status source and share one sign-in test, in which a missing or failing source reads
 * as signed out. The refusal thrown by the login gate is one of the errors the observer keeps
 * quiet about.
 */
#include "common/diagnostic_exceptions.h"

#include "common/common_print.h"
#include "common/error_classification.h"
#include "common/http_client_exception.h"

#include <nlohmann/json.hpp>
#include <yaml-cpp/exceptions.h>

#include <QStringList>

namespace mv {

namespace {

struct UpstreamDiagnostic {
    QString cause; // empty: use the caller's fallback
    QString code;  // may be empty
    TextMap facts;
};

// Rethrows the error and lets the first matching handler describe it, so a handler for a base type
// must stand below those for its derived types. Errors that carry their own diagnostics are asked
// first and keep their cause and code. Message texts are not copied. A null or unknown error gives
// an empty result, which makes fromError use its fallback cause.
UpstreamDiagnostic describeUpstream(const std::exception_ptr &error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const SafeDiagnosticException &e) {
        // The prefix keeps the inner error's facts apart from the caller's. It is added at each
        // wrapping, so "upstream_type" from an already wrapped error becomes
        // "upstream_upstream_type".
        TextMap facts;
        for (const auto &[k, v] : e.diagnosticFacts())
            facts.set(QStringLiteral("upstream_") + k, v);
        return {e.diagnosticCause(), e.diagnosticErrorCode(), facts};
    } catch (const HttpClientException &e) {
        TextMap facts;
        facts.set(QStringLiteral("upstream_request_method"), e.requestMethod());
        facts.set(QStringLiteral("upstream_transport_type"), e.kindName());
        if (e.statusCode())
            facts.set(QStringLiteral("upstream_http_status"), QString::number(*e.statusCode()));
        // The HTTP layer's short name, then the kind without separators.
        return {httpFailureCause(e.kind(), QStringLiteral("unknown_transport")),
                QStringLiteral("APP_HTTP_") + e.kindName().toUpper(), facts};
    } catch (const TimeoutError &e) {
        TextMap facts;
        if (e.duration())
            facts.set(QStringLiteral("upstream_timeout_ms"), QString::number(e.duration()->count()));
        return {QStringLiteral("timeout"), {}, facts};
    } catch (const FileSystemError &e) {
        TextMap facts;
        if (e.osErrorCode())
            facts.set(QStringLiteral("upstream_os_error_code"), QString::number(*e.osErrorCode()));
        return {QStringLiteral("filesystem_io"), {}, facts};
    } catch (const SocketError &e) {
        TextMap facts;
        if (e.osErrorCode())
            facts.set(QStringLiteral("upstream_os_error_code"), QString::number(*e.osErrorCode()));
        return {QStringLiteral("socket_io"), {}, facts};
    } catch (const FormatError &) {
        return {QStringLiteral("invalid_format"), {}, {}};
    } catch (const nlohmann::json::parse_error &) {
        return {QStringLiteral("invalid_format"), {}, {}};
    } catch (const YAML::Exception &) {
        return {QStringLiteral("invalid_format"), {}, {}};
    } catch (const PlatformChannelError &) {
        // The channel's own code could carry user data: never copied.
        return {QStringLiteral("platform_channel"),
                {},
                {{QStringLiteral("upstream_platform_code"), QStringLiteral("PLATFORM_CHANNEL_ERROR")}}};
    } catch (const StateError &) {
        return {QStringLiteral("invalid_state"), {}, {}};
    } catch (const InvalidArgumentError &) {
        return {QStringLiteral("invalid_argument"), {}, {}};
    } catch (const std::invalid_argument &) {
        return {QStringLiteral("invalid_argument"), {}, {}};
    } catch (const std::out_of_range &) {
        return {QStringLiteral("invalid_argument"), {}, {}};
    } catch (...) {
        return {};
    }
}

} // namespace

// Later entries replace earlier ones with the same key but keep their position, so upstream facts
// win over the caller's. A TimeoutError of 5000 ms gives the cause "timeout" and adds
// upstream_type and upstream_timeout_ms=5000; the fallback cause is then unused.
OperationDiagnosticException OperationDiagnosticException::fromError(const std::exception_ptr &error,
                                                                     const QString &code,
                                                                     const QString &fallbackCause,
                                                                     const QString &userMessage,
                                                                     const TextMap &facts) {
    const UpstreamDiagnostic upstream = describeUpstream(error);
    TextMap all = facts;
    all.set(QStringLiteral("upstream_type"), errorTypeName(error));
    if (!upstream.code.isEmpty()) all.set(QStringLiteral("upstream_error_code"), upstream.code);
    for (const auto &[k, v] : upstream.facts)
        all.set(k, v);
    return OperationDiagnosticException(userMessage, code,
                                        upstream.cause.isEmpty() ? fallbackCause : upstream.cause, all);
}

MV_DEFINE_SERVICE_SLOT(AccountStatusSource)

QCoro::Task<bool> AuthChecker::isLoggedIn() {
    return isLoggedIn(serviceSlot<AccountStatusSource>().get());
}

// A null source returns false without a log entry, while an exception from the source is logged
// and then also gives false.
QCoro::Task<bool> AuthChecker::isLoggedIn(AccountStatusSource *source) {
    if (!source) co_return false;
    try {
        co_return co_await source->hasSignedInSession();
    } catch (...) {
        commonPrint().logError(QStringLiteral("检查登录状态失败"), std::current_exception());
    }
    co_return false;
}

// The action is taken by value because it is used after a suspension, when a reference to a
// caller's temporary could already dangle.
QCoro::Task<void> AuthChecker::requireLogin(QString action) {
    // Named first: GCC 12 mishandles a co_await inside a condition.
    const bool signedIn = co_await isLoggedIn();
    if (!signedIn) throw AuthException(action);
}

QCoro::Task<bool> AuthChecker::isPlanUsable() {
    const bool signedIn = co_await isLoggedIn();
    if (!signedIn) co_return false;
    // Looked up only after the sign-in check has finished, and tested for null again, since that
    // check may have suspended in between.
    AccountStatusSource *source = serviceSlot<AccountStatusSource>().get();
    if (!source) co_return false;
    try {
        co_return co_await source->isPlanUsable();
    } catch (...) {
        commonPrint().logError(QStringLiteral("检查套餐状态失败"), std::current_exception());
    }
    co_return false;
}

// Needs a non-null error, because rethrowing a null pointer is undefined; providerDidFail tests
// for that first. Types it does not know are reported.
bool ProviderErrorObserver::shouldReport(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const AuthException &) {
        return false;
    } catch (const HttpClientException &e) {
        return e.kind() != HttpFailureKind::cancelled;
    } catch (const SafeDiagnosticException &e) {
        static const QStringList quiet = {"authentication_required", "authentication_or_authorization",
                                          "business_validation", "cancelled"};
        return !quiet.contains(e.diagnosticCause());
    } catch (...) {
        return true;
    }
}

// Peels off ProviderException layers until it reaches another type or a wrapper without an inner
// error, which is then reported itself. The limit of 64 rounds keeps a very long chain from
// holding up the report.
void ProviderErrorObserver::providerDidFail(const QString &providerName, std::exception_ptr error,
                                            StackTrace stackTrace) {
    if (!error) return;
    // Report the failure where it arose, not the cells it passed through.
    for (int depth = 0; depth < 64; ++depth) {
        try {
            std::rethrow_exception(error);
        } catch (const ProviderException &wrapper) {
            if (!wrapper.inner()) break;
            // Error and stack are replaced together, so the logged trace belongs to the logged
            // error.
            stackTrace = wrapper.innerStack();
            error = wrapper.inner();
            continue;
        } catch (...) {
        }
        break;
    }
    // The filter runs after unwrapping; otherwise a sign-in refusal inside a ProviderException
    // would be reported as an unknown type.
    if (!shouldReport(error)) return;
    QString name = providerName.trimmed();
    if (name.isEmpty()) name = QStringLiteral("unnamed_provider");
    LogErrorOptions options;
    options.deduplicate = true;
    commonPrint().logError(kMessage + QStringLiteral(" [") + name + u']', error, stackTrace, options);
}

} // namespace mv

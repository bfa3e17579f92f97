#pragma once
#include "common/http_client_exception.h"
// Turns any caught error into what a report can be searched by (an "APP_"
// error code, a lower-case cause and a few safe facts), and prepares stacks
// for a report: cleaned and cut application stacks, the first frame in this
// project's own sources, and native frames filtered to a safe shape.
#include "common/diagnostic_facts.h"
#include "common/stack_trace.h"

#include <QString>
#include <QStringList>

#include <exception>

namespace mv {

struct ErrorDiagnostic {
    QString errorCode;
    QString cause;
    TextMap facts;
    bool operator==(const ErrorDiagnostic &) const = default;
};

/// The stable name of an error's run-time type: `typeName()` for our own
/// exceptions, else the unqualified C++ class name ("out_of_range").
QString errorTypeName(const std::exception_ptr &error);
/// Code, cause and facts of any error.
ErrorDiagnostic describeError(const std::exception_ptr &error);
/// transport_cause and os_error_code of the error inside an HTTP client failure.
TextMap describeTransportError(const std::exception_ptr &inner);

/// Cause of an HTTP failure by its kind; `fallback` for kinds without one.
QString httpFailureCause(HttpFailureKind kind, const QString &fallback = QStringLiteral("unknown"));
/// A platform failure's code when it is one of the known codes, else
/// "PLATFORM_CHANNEL_ERROR" (other codes could carry user data).
QString safePlatformExceptionCode(const QString &code);

/// At most this many stack lines go into a report.
inline constexpr int kMaxStackLines = 40;
/// The stack's text without the logger's own frames, cut to 40 lines, each
/// passed through the log sanitiser, blank lines dropped.
QString sanitizeStackTrace(const StackTrace &stack);
/// The first reference "marovane/<path>.<ext>:<line>[:<col>]" in a cleaned
/// stack, or "unknown".
QString firstApplicationFrame(const QString &cleanedStack);
/// Native frames that have the shape of a frame of the product's mobile
/// application or of the proxy core: of the first 32, those of at most 300
/// characters that match, at most 16.
QStringList sanitizeNativeDiagnosticFrames(const QStringList &frames);

} // namespace mv

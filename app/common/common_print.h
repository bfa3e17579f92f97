#pragma once
// CommonPrint: the one place where failures become structured error events.
// It writes no log file; each event goes to the single reporter in the
// logger's slot `errorLogReporter()` (the client error-report service installs
// itself there at start-up) and is lost while the slot is empty. Every text in an event has
// passed the log sanitiser; codes and causes are normalised identifiers; the
// stack is cleaned and cut.
//
// Local developer output goes to the logging category "marovane.diagnostics"
// (off by default; QT_LOGGING_RULES="marovane.diagnostics.debug=true").
#include "common/diagnostic_facts.h"
#include "common/json.h"
#include "common/service_slot.h"
#include "common/stack_trace.h"
#include "enum/enum.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcDiagnostics)

namespace mv {

/// What kind of failure an event reports.
MV_ENUM(ErrorLogType, crash, exception, diagnostic)

/// The end of an event's content that comes from its stack, kept as frame
/// addresses until the report is built: symbolising takes long and must not
/// run on the main thread at the moment of the failure.
struct ErrorLogStackPart {
    /// The stack whose cleaned text follows "stack:" (null: no stack).
    StackTrace stack;
    /// The filtered native frames; when there are any, the first is the source.
    QStringList nativeFrames;
};

/// One reportable event; the reporter owns it once handed over.
struct ErrorLogEvent {
    QString title;
    /// key=value lines joined by "\n", no trailing line feed. While the stack
    /// is pending, the lines up to and including "stack_origin=".
    QString content;
    LogLevel level = LogLevel::error;
    ErrorLogType type = ErrorLogType::diagnostic;
    /// When the event was built, in UTC.
    QDateTime occurredAt;
    /// error_source is empty while the stack is pending.
    TextMap metadata;
    /// The stack still to be written into the content ("source=", the native
    /// frames, "stack:") and into error_source; none once complete.
    std::shared_ptr<const ErrorLogStackPart> pendingStack;

    bool isComplete() const { return !pendingStack; }
    /// The event with its stack written in; symbolises on the calling thread
    /// when the stack was not symbolised yet.
    ErrorLogEvent completed() const;
    /// Whether the two complete events are equal in content and metadata,
    /// decided without symbolising (the same frames give the same text).
    bool sameContentAs(const ErrorLogEvent &other) const;
    bool operator==(const ErrorLogEvent &) const = default;
};

/// The events completed, their stacks symbolised together in one session
/// (call it off the main thread: it reads debug information).
std::vector<ErrorLogEvent> completeErrorLogEvents(std::vector<ErrorLogEvent> events);

using ErrorLogReporter = std::function<void(const ErrorLogEvent &)>;

/// Whether an event of this level and type is reported: never at silent;
/// crashes and exceptions always; diagnostics only at warning and error.
bool shouldReportErrorLog(LogLevel level, ErrorLogType type);

struct LogErrorOptions {
    /// Report an error object only once for the same stack trace object.
    bool deduplicate = false;
    LogLevel logLevel = LogLevel::error;
    /// The stack was taken at the logging call, not where the error arose.
    bool stackTraceIsFallback = false;
    ErrorLogType type = ErrorLogType::exception;
};

struct DiagnosticInfo {
    QString cause;
    QString component;
    QString errorCode;
    QString operation;
    QString schema;
    TextMap facts = {};
    LogLevel logLevel = LogLevel::error;
    QStringList nativeFrames = {};
    bool nativeLogCallsite = false;
    std::optional<StackTrace> stackTrace = std::nullopt;
    ErrorLogType type = ErrorLogType::diagnostic;
};

/// The message of an error nothing else caught: an escape from an event
/// handler, from a detached task or to `std::terminate`.
inline const QString kUnhandledErrorMessage = QStringLiteral("Unhandled application error");

class CommonPrint {
public:
    /// The word written as error_component for caught errors: the
    /// application's own code.
    static inline const QString kAppComponent = QStringLiteral("app");
    static constexpr int kDeduplicationCapacity = 128;

    /// A plain message; only at level error does it become an event.
    void log(const Json &message, LogLevel logLevel = LogLevel::info);
    void log(const QString &message, LogLevel logLevel = LogLevel::info) {
        log(Json(message.toStdString()), logLevel);
    }

    /// A caught error with the stack it was thrown with.
    void logError(const QString &message, const std::exception_ptr &error, const StackTrace &stackTrace,
                  LogErrorOptions options = {});
    /// A caught error; the stack is the one our exceptions carry from where
    /// they were created, else the stack of this call (marked as such).
    void logError(const QString &message, const std::exception_ptr &error, LogErrorOptions options = {});

    /// An error nothing caught, reported as a crash under
    /// `kUnhandledErrorMessage` (level error).
    void logUnhandledError(const std::exception_ptr &error);

    /// A failure the caller has already named.
    void logDiagnostic(const QString &message, const DiagnosticInfo &info);

    /// The single reporter slot. Empty at start; filling it again replaces the
    /// reporter. Events raised while it is empty are lost.
    ErrorLogReporter reporter;

private:
    void emitError(ErrorLogEvent event);

    struct Remembered {
        std::exception_ptr error;
        StackTrace stack;
    };
    std::list<Remembered> m_reported;
    bool m_emitting = false;
};

/// The application context's logger; where no context was built (tools,
/// benchmarks), a logger of its own whose events are lost.
CommonPrint &commonPrint();
MV_SERVICE_SLOT(CommonPrint);
/// The reporter slot of `commonPrint()`.
inline ErrorLogReporter &errorLogReporter() {
    return commonPrint().reporter;
}

} // namespace mv

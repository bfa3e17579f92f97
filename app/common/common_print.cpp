/*
 * Turns log messages at level error, caught errors and named failures into structured events for a
 * single reporter. Each way in builds key=value lines with metadata beside them, attaches the
 * stack unsymbolised as a pending part and ends in emitError(). The stack text is written in
 * later, by completed() or for a batch by completeErrorLogEvents(), which append to the content,
 * so the lines built here must end with stack_origin. The logger itself keeps a short list of
 * errors already seen and a flag that stops a reporter from re-entering itself.
 */
#include "common/common_print.h"

#include "common/app_exception.h"
#include "common/clock.h"
#include "common/error_classification.h"
#include "common/log_sanitizer.h"

Q_LOGGING_CATEGORY(lcDiagnostics, "marovane.diagnostics", QtWarningMsg)

namespace mv {

namespace {

// An empty stack adds nothing, not even the heading.
void appendStack(QStringList &lines, const QString &stack) {
    if (stack.isEmpty()) return;
    lines << QStringLiteral("stack:");
    lines << stack.split(u'\n');
}

QString line(const char *key, const QString &value) {
    return QString::fromLatin1(key) + u'=' + value;
}

/// The stack part of an event: written in when the report is built.
std::shared_ptr<const ErrorLogStackPart> pendingStackPart(StackTrace stack, QStringList native = {}) {
    // Shared and const, so copies of an event point to one part and none can change it for the
    // others.
    return std::make_shared<const ErrorLogStackPart>(ErrorLogStackPart{std::move(stack), std::move(native)});
}

} // namespace

bool shouldReportErrorLog(LogLevel level, ErrorLogType type) {
    if (level == LogLevel::silent) return false;
    if (type == ErrorLogType::crash || type == ErrorLogType::exception) return true;
    return level == LogLevel::error || level == LogLevel::warning;
}

MV_DEFINE_SERVICE_SLOT(CommonPrint)

CommonPrint &commonPrint() {
    if (CommonPrint *installed = serviceSlot<CommonPrint>().get()) return *installed;
    // Made on first use, so that a log written while another file's globals
    // are built finds it (its lists and reporter cannot be made at compile time).
    static CommonPrint unreported;
    return unreported;
}

void CommonPrint::log(const Json &message, LogLevel logLevel) {
    const Json safe = LogSanitizer::sanitize(message);
    // A plain string is taken as it is, because dump() would add quotes and escapes around it.
    const QString text = safe.is_string() ? QString::fromStdString(safe.get<std::string>())
                                          : QString::fromStdString(safe.dump());
    // Warnings stop here too, although shouldReportErrorLog() would let a diagnostic warning
    // through: this path makes events at level error only.
    if (logLevel != LogLevel::error) {
        qCDebug(lcDiagnostics).noquote() << text;
        return;
    }
    const QStringList lines = {line("diagnostic", QStringLiteral("app_log_v1")),
                               line("error_code", QStringLiteral("APP_DIAGNOSTIC_ERROR")),
                               line("message", text), line("stack_origin", QStringLiteral("log_callsite"))};
    ErrorLogEvent event;
    event.title = QStringLiteral("Application error");
    event.content = lines.join(u'\n');
    event.level = LogLevel::error;
    event.type = ErrorLogType::diagnostic;
    event.metadata = {{"diagnostic_schema", "app_log_v1"},
                      {"error_code", "APP_DIAGNOSTIC_ERROR"},
                      {"error_source", ""},
                      {"stack_origin", "log_callsite"}};
    event.pendingStack = pendingStackPart(StackTrace::capture());
    emitError(std::move(event));
}

void CommonPrint::logError(const QString &message, const std::exception_ptr &error, LogErrorOptions options) {
    StackTrace own;
    // An exception_ptr cannot be looked into directly, so the error is thrown again to reach the
    // stack an AppException carries. A null pointer or any other type leaves `own` null and takes
    // the fallback below.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const AppException &e) {
        own = e.stackTrace();
    } catch (...) {
    }
    if (own.isNull()) {
        // Makes the other overload write stack_origin as log_callsite instead of throw_stack.
        options.stackTraceIsFallback = true;
        own = StackTrace::capture();
    }
    logError(message, error, own, options);
}

void CommonPrint::logError(const QString &message, const std::exception_ptr &error,
                           const StackTrace &stackTrace, LogErrorOptions options) {
    // Tested before the list is touched, so an error that is not reported is not remembered
    // either.
    if (!shouldReportErrorLog(options.logLevel, options.type)) return;

    // Errors match by pointer identity, not by text. The list holds the exception_ptr and so keeps
    // the exception alive, which means its identity cannot pass to a new error while it is
    // remembered.
    auto known = std::find_if(m_reported.begin(), m_reported.end(),
                              [&](const Remembered &r) { return r.error == error; });
    if (options.deduplicate && known != m_reported.end() && known->stack.sameAs(stackTrace)) return;
    // Removing the old entry before adding the new one keeps a single entry per error and moves it
    // to the young end. Errors are remembered even without `deduplicate`, so a later call that
    // sets it can still find them. At 128 entries, one more error drops the oldest.
    if (known != m_reported.end()) m_reported.erase(known);
    m_reported.push_back({error, stackTrace});
    while (int(m_reported.size()) > kDeduplicationCapacity)
        m_reported.pop_front();

    const QString title = LogSanitizer::sanitizeText(message);
    const QString typeName = LogSanitizer::sanitizeText(errorTypeName(error));
    const ErrorDiagnostic diagnostic = describeError(error);
    const QString origin =
        options.stackTraceIsFallback ? QStringLiteral("log_callsite") : QStringLiteral("throw_stack");
    QStringList lines = {line("diagnostic", QStringLiteral("app_exception_v1")), line("operation", title),
                         line("exception_type", typeName), line("error_code", diagnostic.errorCode),
                         line("cause", diagnostic.cause)};
    for (const auto &[k, v] : diagnostic.facts)
        lines << k + u'=' + v;
    lines << line("stack_origin", origin);

    ErrorLogEvent event;
    event.title = title;
    event.content = lines.join(u'\n');
    event.level = options.logLevel;
    event.type = options.type;
    event.metadata = {{"diagnostic_schema", "app_exception_v1"},
                      {"error_code", diagnostic.errorCode},
                      {"error_component", kAppComponent},
                      {"error_operation", title},
                      {"error_cause", diagnostic.cause},
                      {"error_source", ""},
                      {"stack_origin", origin}};
    event.pendingStack = pendingStackPart(stackTrace);
    emitError(std::move(event));
}

// As a crash, the event passes the level filter, and with `deduplicate` left off the same error is
// reported again at each call.
void CommonPrint::logUnhandledError(const std::exception_ptr &error) {
    LogErrorOptions options;
    options.type = ErrorLogType::crash;
    logError(kUnhandledErrorMessage, error, options);
}

void CommonPrint::logDiagnostic(const QString &message, const DiagnosticInfo &info) {
    if (!shouldReportErrorLog(info.logLevel, info.type)) return;

    const QString title = LogSanitizer::sanitizeText(message);
    const QString code = diagnosticIdentifier(info.errorCode);
    const QString schema = diagnosticIdentifierLower(info.schema);
    const QString component = diagnosticIdentifierLower(info.component);
    const QString operation = diagnosticIdentifierLower(info.operation);
    const QString cause = diagnosticIdentifierLower(info.cause);
    const TextMap facts = safeDiagnosticFacts(info.facts);
    const QStringList native = sanitizeNativeDiagnosticFrames(info.nativeFrames);

    QString origin;
    // Decided on the sanitised list: native frames, if any remain, outweigh a given stackTrace.
    // With one frame left and nativeLogCallsite false, the origin is native_throw_stack even when
    // stackTrace is set.
    if (native.isEmpty())
        origin = info.stackTrace ? QStringLiteral("throw_stack") : QStringLiteral("log_callsite");
    else
        origin = info.nativeLogCallsite ? QStringLiteral("native_log_callsite")
                                        : QStringLiteral("native_throw_stack");

    QStringList lines = {line("diagnostic", schema), line("error_code", code), line("component", component),
                         line("operation", operation), line("cause", cause)};
    for (const auto &[k, v] : facts)
        lines << k + u'=' + v;
    lines << line("stack_origin", origin);

    ErrorLogEvent event;
    event.title = title;
    event.content = lines.join(u'\n');
    event.level = info.logLevel;
    event.type = info.type;
    event.metadata = {{"diagnostic_schema", schema},  {"error_code", code},   {"error_component", component},
                      {"error_operation", operation}, {"error_cause", cause}, {"error_source", ""},
                      {"stack_origin", origin}};
    // Without a given stack, this call's own is captured even beside native frames, so the
    // completed event can hold both.
    event.pendingStack = pendingStackPart(info.stackTrace ? *info.stackTrace : StackTrace::capture(), native);
    emitError(std::move(event));
}

// Works on a copy and leaves this event pending. Content ending in "stack_origin=throw_stack"
// gains a source line, then the native frames if there are any, then the stack if its text is not
// empty.
ErrorLogEvent ErrorLogEvent::completed() const {
    if (!pendingStack) return *this;
    const QString stack = sanitizeStackTrace(pendingStack->stack);
    const QStringList &native = pendingStack->nativeFrames;
    const QString source = native.isEmpty() ? firstApplicationFrame(stack) : native.first();
    QStringList lines = {line("source", source)};
    if (!native.isEmpty()) lines << QStringLiteral("native_stack:") << native;
    appendStack(lines, stack);
    ErrorLogEvent done = *this;
    // With the part gone, completing the result again returns it unchanged instead of appending
    // the stack twice.
    done.pendingStack.reset();
    done.content += u'\n' + lines.join(u'\n');
    done.metadata.set(QStringLiteral("error_source"), source);
    return done;
}

std::vector<ErrorLogEvent> completeErrorLogEvents(std::vector<ErrorLogEvent> events) {
    std::vector<StackTrace> stacks;
    // Events already complete add no stack here and pass through the second loop unchanged; the
    // order of events is kept.
    for (const ErrorLogEvent &e : events)
        if (e.pendingStack) stacks.push_back(e.pendingStack->stack);
    symbolizeAll(stacks);
    for (ErrorLogEvent &e : events)
        e = e.completed();
    return events;
}

bool ErrorLogEvent::sameContentAs(const ErrorLogEvent &other) const {
    if (content != other.content || metadata != other.metadata) return false;
    // A pending event never equals a complete one here, even if completing it would give the same
    // text; two without a pending part are equal by now.
    if (!pendingStack || !other.pendingStack) return !pendingStack && !other.pendingStack;
    return pendingStack->nativeFrames == other.pendingStack->nativeFrames &&
           pendingStack->stack.sameFrames(other.pendingStack->stack);
}

// The shared last step: stamps the time, writes a short local line even when no reporter is set,
// then calls the reporter synchronously. An event raised from inside the reporter gets that local
// line but goes no further.
void CommonPrint::emitError(ErrorLogEvent event) {
    event.occurredAt = appClock().now().toUTC();
    qCInfo(lcDiagnostics).noquote() << enumText(event.type) << event.title
                                    << event.metadata.value(QStringLiteral("error_code"));
    // A reporter that itself logs a failure must not recurse into itself.
    if (!reporter || m_emitting) return;
    m_emitting = true;
    try {
        reporter(event);
    } catch (...) {
        qCWarning(lcDiagnostics) << "error reporter failed; event dropped";
    }
    m_emitting = false;
}

} // namespace mv

/*
 * Reduces a caught exception to a code, a cause and a few facts for a report, and filters stack
 * text for the same use. describeError() rethrows the exception_ptr and lets an ordered list of
 * handlers pick the description; the code is built on errorTypeName(), and an HTTP failure also
 * takes in what describeTransportError() finds in its inner error. No handler reads what(), so
 * message text does not reach the result that way. firstApplicationFrame() works on text that
 * sanitizeStackTrace() has already filtered. The functions share only constants, so they can be
 * called in any order.
 */
#include "common/error_classification.h"

#include "build_config.h"
#include "common/app_exception.h"
#include "common/http_client_exception.h"
#include "common/log_sanitizer.h"
#include "common/safe_diagnostic_exception.h"

#include <nlohmann/json.hpp>
#include <yaml-cpp/exceptions.h>

#include <QRegularExpression>
#include <QSet>

#include <cxxabi.h>
#include <filesystem>
#include <memory>
#include <typeinfo>

namespace mv {

namespace {

QString shortTypeName(const std::type_info *type) {
    if (!type) return QStringLiteral("UnknownError");
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. On a non-zero
    // status the mangled name is used instead.
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : type->name());
    // Drop template arguments, then the namespaces.
    const qsizetype lt = name.indexOf(u'<');
    // The arguments must go first: "a::Box<b::C>" becomes "a::Box" and then "Box". Searching for
    // the last "::" first would find the one inside the brackets and leave "C>".
    if (lt >= 0) name.truncate(lt);
    const qsizetype sep = name.lastIndexOf(QLatin1String("::"));
    if (sep >= 0) name = name.mid(sep + 2);
    return name.isEmpty() ? QStringLiteral("UnknownError") : name;
}

// Rethrows the error once more to read its type. That is allowed inside a handler for the same
// error, and the handler's own reference stays valid.
QString baseCode(const std::exception_ptr &error) {
    return QStringLiteral("APP_") + diagnosticIdentifier(errorTypeName(error));
}

// For errors whose type alone makes the code: two errors of one class get the same code, and
// differ in cause or facts at most.
ErrorDiagnostic plain(const std::exception_ptr &error, const char *cause, TextMap facts = {}) {
    return {baseCode(error), QString::fromLatin1(cause), std::move(facts)};
}

// Without a code the key is left out, so a reported 0 always means that the system gave 0.
void addOsError(TextMap &facts, const char *key, std::optional<int> code) {
    if (code) facts.set(QString::fromLatin1(key), QString::number(*code));
}

} // namespace

QString httpFailureCause(HttpFailureKind kind, const QString &fallback) {
    switch (kind) {
    // The three phases share one cause; describeError() keeps them apart through the kind name in
    // its code and in "transport_type".
    case HttpFailureKind::connectionTimeout:
    case HttpFailureKind::sendTimeout:
    case HttpFailureKind::receiveTimeout:
        return QStringLiteral("timeout");
    case HttpFailureKind::badCertificate:
        return QStringLiteral("tls_certificate");
    case HttpFailureKind::cancelled:
        return QStringLiteral("cancelled");
    case HttpFailureKind::connectionError:
        return QStringLiteral("connection_failed");
    case HttpFailureKind::badResponse:
        return QStringLiteral("http_response");
    // Reached by `unknown`. A kind added to the enum lands here too, and the default label keeps
    // the compiler's missing-case warning quiet.
    default:
        return fallback;
    }
}

namespace {

// Compared with the output of diagnosticIdentifier(), so an entry must be spelled exactly as that
// function returns it or it never matches. A platform code not listed here loses its name in
// reports.
const QSet<QString> kAllowedPlatformCodes = {"INVALID_ARGUMENT",
                                             "NOT_IMPLEMENTED",
                                             "PERMISSION_DENIED",
                                             "SERVICE_UNAVAILABLE",
                                             "UNAVAILABLE",
                                             "VPN_START_FAILED",
                                             "VPN_START_OPTIONS_INVALID",
                                             "VPN_START_REPLACE_STOP_FAILED",
                                             "VPN_START_STATE_NOT_STOPPED",
                                             "VPN_START_NOTIFICATION_FLOW_INTERRUPTED",
                                             "VPN_START_PERMISSION_ACTIVITY_UNAVAILABLE",
                                             "VPN_START_PERMISSION_DENIED",
                                             "VPN_START_PERMISSION_NOT_COMMITTED",
                                             "VPN_START_PERMISSION_PLUGIN_UNAVAILABLE",
                                             "VPN_START_PERMISSION_NOT_READY",
                                             "VPN_START_SERVICE_UNAVAILABLE",
                                             "VPN_START_SERVICE_DISCONNECTED",
                                             "VPN_START_TRANSACTION_UNCONFIRMED",
                                             "VPN_START_NATIVE_OPTIONS_MISSING",
                                             "VPN_START_MODULE_LOAD_FAILED",
                                             "VPN_START_PHYSICAL_DNS_UNAVAILABLE",
                                             "VPN_START_INTERFACE_SECURITY_ERROR",
                                             "VPN_START_INTERFACE_CONFIGURATION_FAILED",
                                             "VPN_START_INTERFACE_REJECTED",
                                             "VPN_START_CORE_TUN_FAILED",
                                             "VPN_START_BINDER_SERVICE_FAILED",
                                             "VPN_START_REMOTE_SERVICE_EXCEPTION",
                                             "VPN_START_NATIVE_SERVICE_REJECTED",
                                             "VPN_START_SECURITY_EXCEPTION",
                                             "VPN_START_ILLEGAL_STATE",
                                             "VPN_START_NATIVE_EXCEPTION",
                                             "VPN_START_PLUGIN_EXCEPTION",
                                             "VPN_STOP_FAILED",
                                             "VPN_STOP_STATE_PENDING",
                                             "VPN_STOP_SERVICE_DISCONNECTED",
                                             "VPN_STOP_TRANSACTION_UNCONFIRMED",
                                             "VPN_STOP_MODULE_UNLOAD_FAILED",
                                             "VPN_STOP_CORE_TUN_FAILED",
                                             "VPN_STOP_SERVICE_TERMINATION_FAILED",
                                             "VPN_STOP_BINDER_SERVICE_FAILED",
                                             "VPN_STOP_REMOTE_SERVICE_EXCEPTION",
                                             "VPN_STOP_NATIVE_SERVICE_REJECTED",
                                             "VPN_STOP_SECURITY_EXCEPTION",
                                             "VPN_STOP_ILLEGAL_STATE",
                                             "VPN_STOP_NATIVE_EXCEPTION",
                                             "VPN_STOP_PLUGIN_EXCEPTION"};

// Bounds the unwrapping of HTTP failures nested in each other. After four layers a fifth is not
// opened, and its cause becomes "unknown".
constexpr int kMaxTransportUnwrap = 4;

} // namespace

QString errorTypeName(const std::exception_ptr &error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so null needs its own answer before
    // the try.
    if (!error) return QStringLiteral("NullError");
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        return QString::fromLatin1(e.typeName());
    } catch (...) {
        // The runtime knows the current exception only while a handler is active, so this call has
        // to stay inside the catch block.
        return shortTypeName(abi::__cxa_current_exception_type());
    }
}

// Works in two passes: the first peels off HTTP client wrappers, the second classifies what lies
// beneath. describeError() merges the result into the facts of the outer failure.
TextMap describeTransportError(const std::exception_ptr &innerError) {
    std::exception_ptr error = innerError;
    for (int i = 0; i < kMaxTransportUnwrap && error; ++i) {
        try {
            std::rethrow_exception(error);
        } catch (const HttpClientException &e) {
            // May become null when the wrapper has no inner error; the loop condition then stops
            // before the next rethrow.
            error = e.inner();
        } catch (...) {
            break;
        }
    }
    TextMap facts;
    // No inner error gives no facts at all, which differs from an inner error of unrecognised
    // type: that one yields "transport_cause" = "unknown".
    if (!error) return facts;
    QString cause;
    std::optional<int> os;
    try {
        // Handlers are tried from top to bottom, so a class must stand above its bases. Moving a
        // general one such as TlsError or OsError upwards could swallow the more specific causes.
        std::rethrow_exception(error);
    } catch (const SocketError &e) {
        cause = QStringLiteral("socket_io"), os = e.osErrorCode();
    } catch (const TlsHandshakeError &e) {
        cause = QStringLiteral("tls_handshake"), os = e.osErrorCode();
    } catch (const TlsCertificateError &e) {
        cause = QStringLiteral("tls_certificate"), os = e.osErrorCode();
    } catch (const TlsError &e) {
        cause = QStringLiteral("tls_protocol"), os = e.osErrorCode();
    } catch (const OsError &e) {
        cause = QStringLiteral("os_error"), os = e.code();
    } catch (const HttpProtocolError &) {
        cause = QStringLiteral("http_protocol");
    } catch (const TimeoutError &) {
        cause = QStringLiteral("timeout");
    } catch (...) {
        cause = QStringLiteral("unknown");
    }
    facts.set(QStringLiteral("transport_cause"), cause);
    addOsError(facts, "os_error_code", os);
    return facts;
}

ErrorDiagnostic describeError(const std::exception_ptr &error) {
    // Has a fixed code of its own; baseCode() would build one from "NullError" instead.
    if (!error) return {QStringLiteral("APP_UNKNOWN"), QStringLiteral("unknown"), {}};
    try {
        // The first matching handler wins, so the order is part of the result. Exceptions that
        // bring their own diagnosis come first and therefore override the class-based handlers
        // below.
        std::rethrow_exception(error);
    } catch (const SafeDiagnosticException &e) {
        // The exception's own code is used only if it starts with "APP_" after normalising;
        // otherwise the code comes from its type, while its cause and facts are still used.
        const QString own = diagnosticIdentifier(e.diagnosticErrorCode());
        return {own.startsWith(QLatin1String("APP_")) ? own : baseCode(error),
                diagnosticIdentifierLower(e.diagnosticCause()), safeDiagnosticFacts(e.diagnosticFacts())};
    } catch (const ProviderDisposedError &) {
        return plain(error, "provider_disposed_after_async_gap");
    } catch (const UiFrameworkError &) {
        return plain(error, "ui_framework_error");
    } catch (const HttpClientException &e) {
        TextMap facts;
        facts.set(QStringLiteral("request_method"), diagnosticIdentifier(e.requestMethod()));
        facts.set(QStringLiteral("transport_type"), e.kindName());
        if (e.statusCode()) facts.set(QStringLiteral("http_status"), QString::number(*e.statusCode()));
        // These keys, "transport_cause" and "os_error_code", do not collide with the three set
        // above, so nothing is overwritten.
        for (const auto &[k, v] : describeTransportError(e.inner()))
            facts.set(k, v);
        // The kind is appended so that one exception class splits into searchable codes. A
        // receiveTimeout with a socket error inside has the cause "timeout" and the fact
        // "transport_cause" = "socket_io".
        return {baseCode(error) + u'_' + diagnosticIdentifier(e.kindName()), httpFailureCause(e.kind()),
                facts};
    } catch (const TimeoutError &e) {
        TextMap facts;
        if (e.duration()) facts.set(QStringLiteral("timeout_ms"), QString::number(e.duration()->count()));
        return plain(error, "timeout", facts);
    } catch (const TlsHandshakeError &) {
        return plain(error, "tls_handshake");
    } catch (const SocketError &e) {
        TextMap facts;
        addOsError(facts, "os_error_code", e.osErrorCode());
        return plain(error, "socket_io", facts);
    } catch (const FileSystemError &e) {
        TextMap facts;
        addOsError(facts, "os_error_code", e.osErrorCode());
        return plain(error, "filesystem_io", facts);
    } catch (const std::filesystem::filesystem_error &e) {
        // Takes the number alone, because the text of this standard exception can contain file
        // paths.
        return plain(error, "filesystem_io",
                     {{QStringLiteral("os_error_code"), QString::number(e.code().value())}});
    } catch (const ProcessError &e) {
        return plain(error, "process_failed",
                     {{QStringLiteral("os_error_code"), QString::number(e.errorCode())}});
    } catch (const HttpProtocolError &) {
        return plain(error, "http_protocol");
    } catch (const PlatformChannelError &e) {
        // Filtered before use, since the code goes into both the error code and a fact. An
        // unlisted one appears in both places as "PLATFORM_CHANNEL_ERROR".
        const QString code = safePlatformExceptionCode(e.code());
        return {baseCode(error) + u'_' + code,
                QStringLiteral("platform_channel"),
                {{QStringLiteral("platform_code"), code}}};
    } catch (const MissingPluginError &) {
        return plain(error, "plugin_missing");
    } catch (const FormatError &e) {
        TextMap facts;
        if (e.offset()) facts.set(QStringLiteral("format_offset"), QString::number(*e.offset()));
        return plain(error, "invalid_format", facts);
    } catch (const nlohmann::json::parse_error &e) {
        // Covers syntax errors only; other exceptions of the JSON library, such as type_error,
        // match no handler above the last and end as "unknown".
        return plain(error, "invalid_format", {{QStringLiteral("format_offset"), QString::number(e.byte)}});
    } catch (const YAML::Exception &e) {
        TextMap facts;
        // A null mark holds -1 as its position, which would otherwise be reported as an offset.
        if (!e.mark.is_null()) facts.set(QStringLiteral("format_offset"), QString::number(e.mark.pos));
        return plain(error, "invalid_format", facts);
    } catch (const RangeError &) {
        return plain(error, "range_error");
    } catch (const std::out_of_range &) {
        // Shares its cause with RangeError, but the code still tells them apart because it is
        // built from the type name.
        return plain(error, "range_error");
    } catch (const InvalidArgumentError &) {
        return plain(error, "invalid_argument");
    } catch (const std::invalid_argument &) {
        return plain(error, "invalid_argument");
    } catch (const StateError &e) {
        // Only the plain state error; its specialisations are other kinds.
        return plain(error, typeid(e) == typeid(StateError) ? "invalid_state" : "unknown");
    } catch (const UnsupportedError &) {
        return plain(error, "unsupported");
    } catch (...) {
        return plain(error, "unknown");
    }
}

QString safePlatformExceptionCode(const QString &code) {
    // The normalised form is both looked up and returned, so the raw text never leaves this
    // function.
    const QString id = diagnosticIdentifier(code);
    return kAllowedPlatformCodes.contains(id) ? id : QStringLiteral("PLATFORM_CHANNEL_ERROR");
}

QString sanitizeStackTrace(const StackTrace &stack) {
    if (stack.isNull()) return {};
    // The logger's own frames, the capture itself and the exception
    // constructors say nothing about the failure.
    static const QStringList ownFiles = {QStringLiteral("common/common_print."),
                                         QStringLiteral("common/stack_trace."),
                                         QStringLiteral("common/app_exception.")};
    // The limit counts lines that remain after the own frames are skipped: with 3 own frames
    // followed by 50 others, the first 40 of those 50 are kept.
    QStringList kept;
    const QStringList lines = stack.text().split(u'\n');
    for (const QString &line : lines) {
        bool own = false;
        for (const QString &f : ownFiles)
            own = own || line.contains(f);
        if (own) continue;
        kept << line;
        if (kept.size() == kMaxStackLines) break;
    }
    // Sanitising comes after the cut, so at most 40 lines are processed. Lines that turn out blank
    // are not replaced by later ones, and the result can be shorter than 40.
    QStringList out;
    for (const QString &line : kept) {
        const QString clean = LogSanitizer::sanitizeText(line);
        if (!clean.trimmed().isEmpty()) out << clean;
    }
    return out.join(u'\n');
}

QString firstApplicationFrame(const QString &cleanedStack) {
    // The path stops at white space or ")", so a reference in parentheses comes out without them.
    // The colon after the extension makes "x.hpp:12" match as "hpp" although "h" is tried first.
    static const QRegularExpression ownFrame(QRegularExpression::escape(StackTrace::kSourcePrefix) +
                                             QStringLiteral(R"([^\s)]+\.(?:cpp|h|hpp|qml):\d+(?::\d+)?)"));
    const auto m = ownFrame.match(cleanedStack);
    return m.hasMatch() ? m.captured(0) : QStringLiteral("unknown");
}

QStringList sanitizeNativeDiagnosticFrames(const QStringList &frames) {
    // Anchored at both ends, so a frame with any extra text is rejected whole. The line number has
    // 1 to 7 digits and no leading zero: "(A.kt:12)" fits, "(A.kt:0)" does not.
    static const QRegularExpression mobileFrame(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(com\.tarvel\.marovane\.[A-Za-z0-9_.$]+\((?:[A-Za-z0-9_$-]+\.(?:kt|java)|r8-map-id-[0-9a-f]{64}):[1-9][0-9]{0,6}\))")));
    // The module prefix is escaped so that its dots match only dots. "main.run(server.go:12)"
    // passes; characters outside the set, such as "=", "@" or quotes, reject the frame, as does a
    // directory path inside the last parentheses.
    static const QRegularExpression coreFrame(QRegularExpression::anchoredPattern(
        QStringLiteral("(?:%1|core\\.|core/|main\\.)")
            .arg(QRegularExpression::escape(QStringLiteral(MAROVANE_CORE_MODULE_PREFIX))) +
        QStringLiteral(R"([A-Za-z0-9_./*()\[\], -]{1,220}\([A-Za-z0-9_-]+\.go:[1-9][0-9]{0,6}\))")));
    constexpr int kLookAt = 32, kMaxFrameLength = 300, kKeep = 16;
    QStringList out;
    // Rejected frames count towards the 32 looked at, which bounds the matching work however long
    // the list is.
    for (int i = 0; i < frames.size() && i < kLookAt && out.size() < kKeep; ++i) {
        const QString &f = frames.at(i);
        // Checked before the patterns run, so overlong text never reaches them; 300 characters
        // still pass.
        if (f.size() > kMaxFrameLength) continue;
        // Frames are kept or dropped, never rewritten, so order and duplicates stay as they came.
        if (mobileFrame.match(f).hasMatch() || coreFrame.match(f).hasMatch()) out << f;
    }
    return out;
}

} // namespace mv

/*
 * Checks how exceptions are turned into diagnostics: a code, a cause and a map of facts from
 * describeError, the transport facts of nested HTTP failures, and stack traces cut down to their
 * permitted lines. Errors are built as exception_ptr by the make helper or caught from a real
 * parser, then compared with exact expected values, so a renamed type or an added fact shows up as
 * a failure. The tests use no shared state and do not depend on their order. The stack tests work
 * on made-up frames, except the last, which captures a real trace.
 */
#include "diagnostics_tests.h"

#include "common/app_exception.h"
#include "common/error_classification.h"
#include "common/http_client_exception.h"
#include "common/safe_diagnostic_exception.h"

#include <yaml-cpp/yaml.h>

#include <QTest>

using namespace mv;

namespace {

// An exception that brings its own code, cause and facts. Its type name, InviteClaimError, differs
// from the class name and supplies the fallback code when m_code is not usable.
class OwnCodeError : public AppException, public SafeDiagnosticException {
public:
    OwnCodeError(QString code, TextMap facts)
        : AppException("own"), m_code(std::move(code)), m_facts(std::move(facts)) {}
    const char *typeName() const noexcept override { return "InviteClaimError"; }
    QString diagnosticErrorCode() const override { return m_code; }
    QString diagnosticCause() const override { return QStringLiteral("inviteClaimFailed"); }
    TextMap diagnosticFacts() const override { return m_facts; }

private:
    QString m_code;
    TextMap m_facts;
};

// E has to be the exact type under test: make_exception_ptr stores the static type it is given, so
// an object passed as one of its bases would be sliced and classified as that base.
template<class E, class... Args> std::exception_ptr make(Args &&...args) {
    return std::make_exception_ptr(E(std::forward<Args>(args)...));
}

std::exception_ptr yamlParseError() {
    // The unclosed bracket makes the parser throw. current_exception keeps the exception alive
    // after the handler ends; the nullptr below is reached only if the text is accepted.
    try {
        YAML::Load("a: [1, 2");
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

void ClassificationTest::errorKinds() {
    struct Case {
        const char *name;
        std::exception_ptr error;
        ErrorDiagnostic expected;
    };
    // In the first row appInviteClaimFailed becomes APP_INVITE_CLAIM_FAILED, the key rewardLevel
    // becomes reward_level, and the email value is replaced while its key stays. In the second,
    // BACKEND_ERROR lacks the app prefix, so the code is built from the type name:
    // InviteClaimError gives APP_INVITE_CLAIM_ERROR. Optional numbers become facts only when
    // present: the file system error has no OS code and so an empty map.
    const std::vector<Case> cases = {
        {"own APP_ code is used",
         make<OwnCodeError>(QStringLiteral("appInviteClaimFailed"),
                            TextMap{{"rewardLevel", "2"}, {"email", "a@b.io"}}),
         {"APP_INVITE_CLAIM_FAILED",
          "invite_claim_failed",
          {{"reward_level", "2"}, {"email", "<redacted>"}}}},
        {"foreign code falls back to the type",
         make<OwnCodeError>(QStringLiteral("BACKEND_ERROR"), TextMap{}),
         {"APP_INVITE_CLAIM_ERROR", "invite_claim_failed", {}}},
        {"range before argument", make<RangeError>("index 9"), {"APP_RANGE_ERROR", "range_error", {}}},
        {"standard range", make<std::out_of_range>("x"), {"APP_OUT_OF_RANGE", "range_error", {}}},
        {"argument",
         make<InvalidArgumentError>("bad"),
         {"APP_INVALID_ARGUMENT_ERROR", "invalid_argument", {}}},
        {"timeout with duration",
         make<TimeoutError>(QStringLiteral("slow"), std::chrono::milliseconds(1500)),
         {"APP_TIMEOUT_ERROR", "timeout", {{"timeout_ms", "1500"}}}},
        {"socket with os error",
         make<SocketError>(QStringLiteral("refused"), 111),
         {"APP_SOCKET_ERROR", "socket_io", {{"os_error_code", "111"}}}},
        {"file system without os error",
         make<FileSystemError>(QStringLiteral("gone")),
         {"APP_FILE_SYSTEM_ERROR", "filesystem_io", {}}},
        {"process",
         make<ProcessError>(QStringLiteral("exec"), 2),
         {"APP_PROCESS_ERROR", "process_failed", {{"os_error_code", "2"}}}},
        {"format offset",
         make<FormatError>(QStringLiteral("bad"), 17),
         {"APP_FORMAT_ERROR", "invalid_format", {{"format_offset", "17"}}}},
        {"decode error is a format error",
         make<DecodeError>("x: expected string"),
         {"APP_DECODE_ERROR", "invalid_format", {}}},
        {"plain state error", make<StateError>("closed"), {"APP_STATE_ERROR", "invalid_state", {}}},
        {"disposed cell",
         make<ProviderDisposedError>("gone"),
         {"APP_PROVIDER_DISPOSED_ERROR", "provider_disposed_after_async_gap", {}}},
        {"unimplemented", make<UnimplementedError>("later"), {"APP_UNIMPLEMENTED_ERROR", "unsupported", {}}},
        {"missing plug-in",
         make<MissingPluginError>("tray"),
         {"APP_MISSING_PLUGIN_ERROR", "plugin_missing", {}}},
        {"ui framework", make<UiFrameworkError>("qml"), {"APP_UI_FRAMEWORK_ERROR", "ui_framework_error", {}}},
        {"anything else", make<std::runtime_error>("x"), {"APP_RUNTIME_ERROR", "unknown", {}}},
        {"retry error", make<RetryError>(), {"APP_RETRY_ERROR", "unknown", {}}},
    };
    for (const auto &c : cases) {
        const ErrorDiagnostic d = describeError(c.error);
        // The row's name and the actual result go into the message, because a failure inside a
        // loop does not tell which case it was.
        QVERIFY2(d == c.expected, qPrintable(QStringLiteral("%1: %2 %3").arg(c.name, d.errorCode, d.cause)));
    }
    // The parser libraries' failures are format errors with their offset.
    const ErrorDiagnostic yaml = describeError(yamlParseError());
    QCOMPARE(yaml.errorCode, QStringLiteral("APP_PARSER_EXCEPTION"));
    QCOMPARE(yaml.cause, QStringLiteral("invalid_format"));
    // A missing fact also fails here: value() gives an empty string, and toInt() turns that into
    // 0.
    QVERIFY(yaml.facts.value(QStringLiteral("format_offset")).toInt() > 0);
}

void ClassificationTest::httpClientFailures() {
    // No response, no inner error: no http_status, no transport facts.
    auto d =
        describeError(make<HttpClientException>(HttpFailureKind::connectionTimeout, QStringLiteral("get")));
    // The kind becomes part of the code in upper snake case, but transport_type keeps its own
    // spelling; the method is upper-cased from get to GET.
    QCOMPARE(d.errorCode, QStringLiteral("APP_HTTP_CLIENT_EXCEPTION_CONNECTION_TIMEOUT"));
    QCOMPARE(d.cause, QStringLiteral("timeout"));
    QCOMPARE(d.facts, (TextMap{{"request_method", "GET"}, {"transport_type", "connectionTimeout"}}));

    // With a response and an inner error both sets of facts appear: 502 from the response, and the
    // transport cause and OS code 104 from the socket error, while the main cause stays
    // http_response.
    d = describeError(make<HttpClientException>(HttpFailureKind::badResponse, QStringLiteral("POST"), 502,
                                                make<SocketError>(QStringLiteral("reset"), 104)));
    QCOMPARE(d.cause, QStringLiteral("http_response"));
    QCOMPARE(d.facts, (TextMap{{"request_method", "POST"},
                               {"transport_type", "badResponse"},
                               {"http_status", "502"},
                               {"transport_cause", "socket_io"},
                               {"os_error_code", "104"}}));

    // Inner errors by kind.
    QCOMPARE(describeTransportError(make<TlsCertificateError>(QStringLiteral("x"))),
             (TextMap{{"transport_cause", "tls_certificate"}}));
    QCOMPARE(describeTransportError(make<TlsError>(QStringLiteral("x"), 5)),
             (TextMap{{"transport_cause", "tls_protocol"}, {"os_error_code", "5"}}));
    QCOMPARE(describeTransportError(make<OsError>(QStringLiteral("x"), 13)),
             (TextMap{{"transport_cause", "os_error"}, {"os_error_code", "13"}}));
    QCOMPARE(describeTransportError(nullptr), TextMap{});

    // Five nested HTTP failures around a socket error: four are unwrapped,
    // the fifth is what is classified.
    std::exception_ptr chain = make<SocketError>(QStringLiteral("x"), 1);
    for (int i = 0; i < 5; ++i)
        chain =
            make<HttpClientException>(HttpFailureKind::unknown, QStringLiteral("GET"), std::nullopt, chain);
    QCOMPARE(describeTransportError(chain).value(QStringLiteral("transport_cause")),
             QStringLiteral("unknown"));
    // One wrapper fewer is the largest depth that still reaches the socket error: all four HTTP
    // failures are unwrapped and the error inside is classified.
    std::exception_ptr shorter = make<SocketError>(QStringLiteral("x"), 1);
    for (int i = 0; i < 4; ++i)
        shorter =
            make<HttpClientException>(HttpFailureKind::unknown, QStringLiteral("GET"), std::nullopt, shorter);
    QCOMPARE(describeTransportError(shorter).value(QStringLiteral("transport_cause")),
             QStringLiteral("socket_io"));
}

void ClassificationTest::platformCodes() {
    QCOMPARE(safePlatformExceptionCode(QStringLiteral("permission_denied")),
             QStringLiteral("PERMISSION_DENIED"));
    QCOMPARE(safePlatformExceptionCode(QStringLiteral("vpnStopFailed")), QStringLiteral("VPN_STOP_FAILED"));
    // An address is not accepted as a code, so a fixed one replaces it and its text does not reach
    // the diagnostic.
    QCOMPARE(safePlatformExceptionCode(QStringLiteral("a@b.com")), QStringLiteral("PLATFORM_CHANNEL_ERROR"));
    const auto d =
        describeError(make<PlatformChannelError>(QStringLiteral("permission_denied"), QStringLiteral("no")));
    QCOMPARE(d.errorCode, QStringLiteral("APP_PLATFORM_CHANNEL_ERROR_PERMISSION_DENIED"));
    QCOMPARE(d.cause, QStringLiteral("platform_channel"));
    QCOMPARE(d.facts, (TextMap{{"platform_code", "PERMISSION_DENIED"}}));
}

void ClassificationTest::stackCleaning() {
    QStringList frames;
    frames << QStringLiteral(
        "mv::CommonPrint::logError(QString const&) at marovane/app/common/common_print.cpp:77");
    frames << QStringLiteral("mv::StackTrace::capture(int) at marovane/app/common/stack_trace.cpp:30");
    // With the two logger frames in front, value i lands at index i + 2: the blank frame is index
    // 7, and the two frames replaced below are i = 8 and 9, inside the 40 that are kept.
    for (int i = 0; i < 100; ++i)
        frames << (i == 5 ? QStringLiteral("   ")
                          : QStringLiteral("/usr/lib/libQt6Core.so.6 frame %1").arg(i));
    frames[10] = QStringLiteral("mv::load(QString) at marovane/app/common/profile_loader.cpp:12:3");
    frames[11] = QStringLiteral("reader at /Users/alice/src/x.cpp:9 token=abc");
    const QString cleaned = sanitizeStackTrace(StackTrace::fromText(frames.join(u'\n')));
    const QStringList lines = cleaned.split(u'\n');
    // 40 kept after dropping the logger's own frames, then the blank one goes.
    QCOMPARE(lines.size(), kMaxStackLines - 1);
    QVERIFY(!cleaned.contains(QLatin1String("common_print")));
    QVERIFY(!cleaned.contains(QLatin1String("stack_trace.cpp")));
    // The user name and the token are gone, yet the line count above still includes their frame:
    // it is rewritten, not dropped.
    QVERIFY(!cleaned.contains(QLatin1String("alice")));
    QVERIFY(!cleaned.contains(QLatin1String("abc")));
    QCOMPARE(lines.first(), QStringLiteral("/usr/lib/libQt6Core.so.6 frame 0"));
    // Library frames are passed over, and of the first frame in the project only path, line and
    // column are returned, without the function.
    QCOMPARE(firstApplicationFrame(cleaned), QStringLiteral("marovane/app/common/profile_loader.cpp:12:3"));
    QCOMPARE(firstApplicationFrame(QStringLiteral("f at /usr/include/x.h:3")), QStringLiteral("unknown"));
    QCOMPARE(sanitizeStackTrace(StackTrace()), QString());
}

void ClassificationTest::nativeFrames() {
    auto coreFrame = [](int i) {
        return QStringLiteral("core/hub/executor.applyConfig(executor_%1.go:%2)").arg(i).arg(i + 1);
    };
    QStringList frames;
    for (int i = 0; i < 20; ++i)
        frames << coreFrame(i);
    // Would match but is 301 characters long.
    frames[2] =
        QStringLiteral("core/") + QString(200, u'a') + u'(' + QString(89, u'b') + QStringLiteral(".go:1)");
    // 5 + 200 + 1 + 89 + 6 = 301 characters; at300 below has one b fewer and is kept, so the limit
    // is 300 inclusive.
    QCOMPARE(frames[2].size(), 301);
    frames[4] = QStringLiteral("com.tarvel.marovane.MainActivity.onCreate(MainActivity.kt:42)");
    frames[5] = QStringLiteral("com.tarvel.marovane.a.b(r8-map-id-%1:7)").arg(QString(64, u'f'));
    frames[6] = QStringLiteral("core/x.run(x.go:0)");              // no line 0
    frames[7] = QStringLiteral("core/x.run(x.go:07)");             // no leading zero
    frames[8] = QStringLiteral("evil/x.run(x.go:7)");              // not the core's module
    frames[9] = QStringLiteral("core/x.run(x.go:7) user@mail.io"); // whole line only
    const QStringList kept = sanitizeNativeDiagnosticFrames(frames);
    // Frames 2, 6, 7, 8 and 9 are refused, which leaves 15 of 20. That is below the cap of 16, so
    // the cap cannot be what removed a frame here.
    QCOMPARE(kept.size(), 15);
    QVERIFY(!kept.contains(frames[2]));
    const QString at300 =
        QStringLiteral("core/") + QString(200, u'a') + u'(' + QString(88, u'b') + QStringLiteral(".go:1)");
    QCOMPARE(sanitizeNativeDiagnosticFrames({at300}), QStringList{at300});
    QCOMPARE(kept.at(2), frames[3]);
    QCOMPARE(kept.at(3), frames[4]);
    QCOMPARE(kept.at(4), frames[5]);
    for (int i = 6; i <= 9; ++i)
        QVERIFY(!kept.contains(frames[i]));

    // Only the first 32 are looked at, and at most 16 kept.
    QStringList many;
    // The eight valid frames sit at positions 32 to 39, behind the window. The empty result shows
    // that the 32 counts frames read, not frames accepted.
    for (int i = 0; i < 40; ++i)
        many << (i < 32 ? QStringLiteral("junk") : coreFrame(i));
    QVERIFY(sanitizeNativeDiagnosticFrames(many).isEmpty());
    many.clear();
    for (int i = 0; i < 20; ++i)
        many << coreFrame(i);
    const QStringList sixteen = sanitizeNativeDiagnosticFrames(many);
    QCOMPARE(sixteen, many.mid(0, 16));
}

void ClassificationTest::capturedStackNamesOwnSources() {
    // A real capture resolves to function, file and line; frames of this
    // project are written relative to its source tree.
    const StackTrace here = StackTrace::capture();
    const QString text = here.text();
    QVERIFY(!text.isEmpty());
    if (!text.contains(QLatin1String(" at ")))
        QSKIP("built without debug information: frames have no source lines");
    QVERIFY2(text.contains(QLatin1String("marovane/tests/common/classification_test.cpp:")),
             qPrintable(text.left(400)));
    // An exception carries the stack of where it was created.
    const InvalidArgumentError e("x");
    QVERIFY(e.stackTrace().text().contains(QLatin1String("classification_test.cpp")));
    // sameAs is true for two reads of one exception's trace and false for a separate capture, even
    // one made in the same function.
    QVERIFY(e.stackTrace().sameAs(e.stackTrace()));
    QVERIFY(!e.stackTrace().sameAs(here));
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_diagnostics_tests.cpp"

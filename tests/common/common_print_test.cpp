#include "diagnostics_tests.h"

#include "common/app_exception.h"
#include "common/common_print.h"
#include "common/error_classification.h"
#include "support/diagnostic_sink.h"
#include "support/manual_clock.h"

#include "common/stack_symbolizer.h"

#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace mv;
using mv::test::DiagnosticSink;

namespace {

const QDateTime kPinned(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);

StackTrace pinnedStack() {
    return StackTrace::fromText(QStringLiteral(
        "mv::CommonPrint::logDiagnostic(QString const&) at marovane/app/common/common_print.cpp:120\n"
        "mv::CoreService::bind() at marovane/app/core/core_service.cpp:88\n"
        "mv::CoreService::start() at marovane/app/core/core_service.cpp:41:7\n"
        "QObject::event(QEvent*) in libQt6Core.so.6"));
}

/// How pinnedStack() ends an event's content: the logging frame is cleaned away.
const QString kPinnedStackLines =
    QStringLiteral("stack_origin=throw_stack\n"
                   "source=marovane/app/core/core_service.cpp:88\n"
                   "stack:\n"
                   "mv::CoreService::bind() at marovane/app/core/core_service.cpp:88\n"
                   "mv::CoreService::start() at marovane/app/core/core_service.cpp:41:7\n"
                   "QObject::event(QEvent*) in libQt6Core.so.6");

QStringList lines(const ErrorLogEvent &e) {
    return e.content.split(u'\n');
}

} // namespace

void CommonPrintTest::init() {}

void CommonPrintTest::namedDiagnosticContent() {
    test::ManualClockScope clock{};
    clock.clock.advance(
        std::chrono::milliseconds(kPinned.toMSecsSinceEpoch() - clock.clock.now().toMSecsSinceEpoch()));
    DiagnosticSink sink;
    commonPrint().logDiagnostic(
        QStringLiteral("Core IPC server unavailable"),
        {.cause = "retry_exhausted",
         .component = "coreProcess",
         .errorCode = "CORE_IPC_SERVER_UNAVAILABLE",
         .operation = "bind_ipc_server",
         .schema = "core_process_v1",
         .facts = {{"attempts", "3"}, {"path", "/tmp/a b"}, {"stackTrace", "x"}, {"Error-Code", "y"}},
         .stackTrace = pinnedStack(),
         .type = ErrorLogType::crash});
    QCOMPARE(sink.events.size(), std::size_t(1));
    const ErrorLogEvent &e = sink.events.front();
    QCOMPARE(e.title, QStringLiteral("Core IPC server unavailable"));
    QCOMPARE(e.content, QStringLiteral("diagnostic=core_process_v1\n"
                                       "error_code=CORE_IPC_SERVER_UNAVAILABLE\n"
                                       "component=core_process\n"
                                       "operation=bind_ipc_server\n"
                                       "cause=retry_exhausted\n"
                                       "attempts=3\n"
                                       "path=<redacted>\n"
                                       "%1")
                            .arg(kPinnedStackLines));
    QCOMPARE(e.metadata, (TextMap{{"diagnostic_schema", "core_process_v1"},
                                  {"error_code", "CORE_IPC_SERVER_UNAVAILABLE"},
                                  {"error_component", "core_process"},
                                  {"error_operation", "bind_ipc_server"},
                                  {"error_cause", "retry_exhausted"},
                                  {"error_source", "marovane/app/core/core_service.cpp:88"},
                                  {"stack_origin", "throw_stack"}}));
    QCOMPARE(e.level, LogLevel::error);
    QCOMPARE(e.type, ErrorLogType::crash);
    QCOMPARE(e.occurredAt, kPinned);
    QCOMPARE(e.occurredAt.timeSpec(), Qt::UTC);
}

void CommonPrintTest::caughtErrorContent() {
    DiagnosticSink sink;
    std::exception_ptr error;
    try {
        throw TimeoutError(QStringLiteral("profile download slow"), std::chrono::milliseconds(1500));
    } catch (...) {
        error = std::current_exception();
    }
    commonPrint().logError(QStringLiteral("Profile update failed: token=abc123"), error, pinnedStack());
    QCOMPARE(sink.events.size(), std::size_t(1));
    const ErrorLogEvent &e = sink.events.front();
    QCOMPARE(e.title, QStringLiteral("Profile update failed: <redacted>"));
    QCOMPARE(e.content, QStringLiteral("diagnostic=app_exception_v1\n"
                                       "operation=Profile update failed: <redacted>\n"
                                       "exception_type=TimeoutError\n"
                                       "error_code=APP_TIMEOUT_ERROR\n"
                                       "cause=timeout\n"
                                       "timeout_ms=1500\n"
                                       "%1")
                            .arg(kPinnedStackLines));
    QCOMPARE(e.metadata, (TextMap{{"diagnostic_schema", "app_exception_v1"},
                                  {"error_code", "APP_TIMEOUT_ERROR"},
                                  {"error_component", CommonPrint::kAppComponent},
                                  {"error_operation", "Profile update failed: <redacted>"},
                                  {"error_cause", "timeout"},
                                  {"error_source", "marovane/app/core/core_service.cpp:88"},
                                  {"stack_origin", "throw_stack"}}));
    QCOMPARE(e.type, ErrorLogType::exception);

    // A stack of 100 frames is cut to 40 lines after "stack:".
    QStringList deep;
    for (int i = 0; i < 100; ++i)
        deep << QStringLiteral("f%1() at marovane/app/x.cpp:%2").arg(i).arg(i + 1);
    commonPrint().logError(QStringLiteral("deep"), error, StackTrace::fromText(deep.join(u'\n')));
    const QStringList deepLines = lines(sink.events.back());
    QCOMPARE(deepLines.size() - deepLines.indexOf(QStringLiteral("stack:")) - 1, kMaxStackLines);
    QCOMPARE(deepLines.last(), deep.at(kMaxStackLines - 1));

    // Without a stack: our exceptions carry theirs; others are marked as
    // taken at the logging call.
    commonPrint().logError(QStringLiteral("own"), error);
    QCOMPARE(sink.events.back().metadata.value(QStringLiteral("stack_origin")),
             QStringLiteral("throw_stack"));
    commonPrint().logError(QStringLiteral("foreign"), std::make_exception_ptr(std::runtime_error("x")));
    QCOMPARE(sink.events.back().metadata.value(QStringLiteral("stack_origin")),
             QStringLiteral("log_callsite"));
    QVERIFY(lines(sink.events.back()).contains(QStringLiteral("exception_type=runtime_error")));
    LogErrorOptions fallback;
    fallback.stackTraceIsFallback = true;
    commonPrint().logError(QStringLiteral("fallback"), error, pinnedStack(), fallback);
    QCOMPARE(sink.events.back().metadata.value(QStringLiteral("stack_origin")),
             QStringLiteral("log_callsite"));
}

void CommonPrintTest::coreLineWithoutStack() {
    DiagnosticSink sink;
    commonPrint().logDiagnostic(QStringLiteral("Core error"), {.cause = "dns_lookup_failed",
                                                               .component = "dns",
                                                               .errorCode = "CORE_DNS_RUNTIME_FAILED",
                                                               .operation = "resolve",
                                                               .schema = "core_diag_v1",
                                                               .facts = {{"core_level", "error"}},
                                                               .nativeFrames = {"not a frame"},
                                                               .nativeLogCallsite = true});
    QCOMPARE(sink.events.size(), std::size_t(1));
    const ErrorLogEvent &e = sink.events.front();
    const QStringList l = lines(e);
    QCOMPARE(l.mid(0, 7), (QStringList{"diagnostic=core_diag_v1", "error_code=CORE_DNS_RUNTIME_FAILED",
                                       "component=dns", "operation=resolve", "cause=dns_lookup_failed",
                                       "core_level=error", "stack_origin=log_callsite"}));
    // The source is the first own frame of the current stack, which follows.
    QVERIFY(l.at(7).startsWith(QLatin1String("source=")));
    const qsizetype stackAt = l.indexOf(QStringLiteral("stack:"));
    QVERIFY(stackAt >= 8);
    QVERIFY(!l.contains(QStringLiteral("native_stack:")));
    const QString stack = l.mid(stackAt + 1).join(u'\n');
    QCOMPARE(l.at(7), QStringLiteral("source=") + firstApplicationFrame(stack));
    QVERIFY(!stack.contains(QLatin1String("common_print.cpp")));
    QCOMPARE(e.metadata.value(QStringLiteral("error_source")), firstApplicationFrame(stack));
}

void CommonPrintTest::nativeFramesComeFirst() {
    DiagnosticSink sink;
    const QString frame = QStringLiteral("core/tunnel.handleTCPConn(tunnel.go:612)");
    commonPrint().logDiagnostic(QStringLiteral("Core process crashed"), {.cause = "panic",
                                                                         .component = "core",
                                                                         .errorCode = "CORE_INTERNAL_PANIC",
                                                                         .operation = "run",
                                                                         .schema = "core_process_v1",
                                                                         .nativeFrames = {"junk", frame},
                                                                         .stackTrace = pinnedStack()});
    const QStringList l = lines(sink.events.front());
    QVERIFY(l.contains(QStringLiteral("stack_origin=native_throw_stack")));
    QVERIFY(l.contains(QStringLiteral("source=") + frame));
    const qsizetype native = l.indexOf(QStringLiteral("native_stack:"));
    QVERIFY(native > 0);
    QCOMPARE(l.at(native + 1), frame);
    QCOMPARE(l.at(native + 2), QStringLiteral("stack:"));
}

void CommonPrintTest::identifiersAndFacts() {
    QCOMPARE(diagnosticIdentifier(QStringLiteral("coreBridge")), QStringLiteral("CORE_BRIDGE"));
    QCOMPARE(diagnosticIdentifier(QStringLiteral("core_bridge_v1")), QStringLiteral("CORE_BRIDGE_V1"));
    QCOMPARE(diagnosticIdentifier(QStringLiteral("ABCDef")), QStringLiteral("ABCDEF"));
    QCOMPARE(diagnosticIdentifier(QStringLiteral("v2Api--x")), QStringLiteral("V2_API_X"));
    QCOMPARE(diagnosticIdentifier(QStringLiteral("!!!")), QStringLiteral("UNKNOWN"));
    QCOMPARE(diagnosticIdentifier(QString(100, u'a')).size(), 80);

    DiagnosticSink sink;
    TextMap facts{{"ok", "abc-1"},
                  {"neg", " -42 "},
                  {"decimal", "1.5"},
                  {"blank", "a b"},
                  {"big", QString(19, u'9')},
                  {"long", QString(65, u'w')},
                  {"user-id", "first"},
                  {"operation", "x"},
                  {"user_id", "second"},
                  {"n10", "10"},
                  {"n11", "11"},
                  {"n12", "12"},
                  {"thirteenth", "13"}};
    commonPrint().logDiagnostic(QString(), {.cause = "",
                                            .component = "coreBridge",
                                            .errorCode = "",
                                            .operation = QString(100, u'o'),
                                            .schema = "!!!",
                                            .facts = facts});
    const ErrorLogEvent &e = sink.events.front();
    QCOMPARE(e.title, QString());
    QCOMPARE(lines(e).mid(0, 16),
             (QStringList{"diagnostic=unknown", "error_code=UNKNOWN", "component=core_bridge",
                          "operation=" + QString(80, u'o'), "cause=unknown", "ok=abc-1", "neg=-42",
                          "decimal=<redacted>", "blank=<redacted>", "big=<redacted>", "long=<redacted>",
                          "user_id=second", "n10=10", "n11=11", "n12=12", "stack_origin=log_callsite"}));
}

void CommonPrintTest::reportingRules() {
    struct Rule {
        LogLevel level;
        ErrorLogType type;
        bool reported;
    };
    const std::vector<Rule> rules = {
        {LogLevel::silent, ErrorLogType::crash, false},
        {LogLevel::silent, ErrorLogType::exception, false},
        {LogLevel::silent, ErrorLogType::diagnostic, false},
        {LogLevel::debug, ErrorLogType::crash, true},
        {LogLevel::debug, ErrorLogType::exception, true},
        {LogLevel::debug, ErrorLogType::diagnostic, false},
        {LogLevel::info, ErrorLogType::diagnostic, false},
        {LogLevel::warning, ErrorLogType::diagnostic, true},
        {LogLevel::error, ErrorLogType::diagnostic, true},
    };
    for (const Rule &r : rules) {
        QCOMPARE(shouldReportErrorLog(r.level, r.type), r.reported);
        DiagnosticSink sink;
        LogErrorOptions options;
        options.logLevel = r.level;
        options.type = r.type;
        commonPrint().logError(QStringLiteral("e"), std::make_exception_ptr(StateError("x")), StackTrace(),
                               options);
        commonPrint().logDiagnostic(QStringLiteral("d"), {.cause = "c",
                                                          .component = "c",
                                                          .errorCode = "APP_X",
                                                          .operation = "o",
                                                          .schema = "s_v1",
                                                          .logLevel = r.level,
                                                          .type = r.type});
        QCOMPARE(sink.events.size(), std::size_t(r.reported ? 2 : 0));
    }

    // Plain log lines: only level error produces an event.
    DiagnosticSink sink;
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::silent})
        commonPrint().log(QStringLiteral("x"), level);
    QVERIFY(sink.events.empty());
    commonPrint().log(Json::parse(R"({"password":"pw1","step":2})"), LogLevel::error);
    QCOMPARE(sink.events.size(), std::size_t(1));
    const ErrorLogEvent &e = sink.events.front();
    QCOMPARE(e.title, QStringLiteral("Application error"));
    QCOMPARE(e.type, ErrorLogType::diagnostic);
    QCOMPARE(e.level, LogLevel::error);
    const QStringList l = lines(e);
    QCOMPARE(l.mid(0, 4),
             (QStringList{"diagnostic=app_log_v1", "error_code=APP_DIAGNOSTIC_ERROR",
                          R"(message={"password":"<redacted>","step":2})", "stack_origin=log_callsite"}));
    QVERIFY(l.at(4).startsWith(QLatin1String("source=")));
    QCOMPARE(e.metadata.size(), 4);
}

void CommonPrintTest::deduplication() {
    DiagnosticSink sink;
    LogErrorOptions dedup;
    dedup.deduplicate = true;
    const auto error = std::make_exception_ptr(FormatError(QStringLiteral("x")));
    const StackTrace stack = StackTrace::fromText(QStringLiteral("f at marovane/app/a.cpp:1"));
    commonPrint().logError(QStringLiteral("m"), error, stack, dedup);
    commonPrint().logError(QStringLiteral("m"), error, stack, dedup);
    QCOMPARE(sink.events.size(), std::size_t(1));
    // Same error, another stack object (even with equal text): reported again.
    commonPrint().logError(QStringLiteral("m"), error, StackTrace::fromText(stack.text()), dedup);
    QCOMPARE(sink.events.size(), std::size_t(2));
    // Without deduplicate every call reports, and updates the memory.
    commonPrint().logError(QStringLiteral("m"), error, stack);
    commonPrint().logError(QStringLiteral("m"), error, stack, dedup);
    QCOMPARE(sink.events.size(), std::size_t(3));

    // After 128 other errors the first is forgotten.
    for (int i = 0; i < CommonPrint::kDeduplicationCapacity; ++i)
        commonPrint().logError(QStringLiteral("o"), std::make_exception_ptr(StateError("o")), stack);
    sink.events.clear();
    commonPrint().logError(QStringLiteral("m"), error, stack, dedup);
    QCOMPARE(sink.events.size(), std::size_t(1));
    // A silent call is not reported and not remembered.
    LogErrorOptions silent;
    silent.logLevel = LogLevel::silent;
    const auto other = std::make_exception_ptr(FormatError(QStringLiteral("y")));
    commonPrint().logError(QStringLiteral("s"), other, stack, silent);
    commonPrint().logError(QStringLiteral("s"), other, stack, dedup);
    QCOMPARE(sink.events.size(), std::size_t(2));
}

void CommonPrintTest::reporterFailures() {
    // Nothing is reported while the slot is empty, and nothing fails.
    const ErrorLogReporter previous = errorLogReporter();
    errorLogReporter() = nullptr;
    commonPrint().log(QStringLiteral("lost"), LogLevel::error);

    // A reporter that throws is ignored; one that logs does not recurse.
    int calls = 0;
    errorLogReporter() = [&](const ErrorLogEvent &) {
        ++calls;
        commonPrint().log(QStringLiteral("inside"), LogLevel::error);
        throw std::runtime_error("upload broke");
    };
    commonPrint().log(QStringLiteral("one"), LogLevel::error);
    commonPrint().log(QStringLiteral("two"), LogLevel::error);
    QCOMPARE(calls, 2);
    errorLogReporter() = previous;
}

namespace {

int g_depthReached = 0;

[[gnu::noinline]] void failDeepInsideTheApp(int depth) {
    if (depth == 0) throw StateError(QStringLiteral("deep"));
    failDeepInsideTheApp(depth - 1);
    ++g_depthReached; // not a tail call: every level keeps its frame
}

} // namespace

void CommonPrintTest::stackSymbolisedWhenTheReportIsBuilt() {
    // Logging on the main thread keeps the stack as addresses: no debug
    // information is read there, whatever the failure.
    std::vector<ErrorLogEvent> raw;
    const ErrorLogReporter previous = errorLogReporter();
    errorLogReporter() = [&](const ErrorLogEvent &e) { raw.push_back(e); };
    const SymbolizerCounts before = symbolizerCounts();
    try {
        failDeepInsideTheApp(60);
    } catch (...) {
        commonPrint().logError(QStringLiteral("Deep failure"), std::current_exception());
    }
    for (int i = 0; i < 2; ++i)
        commonPrint().log(QStringLiteral("plain"), LogLevel::error);
    commonPrint().logDiagnostic(QStringLiteral("named"), {.cause = "c",
                                                          .component = "k",
                                                          .errorCode = "CODE",
                                                          .operation = "o",
                                                          .schema = "s",
                                                          .nativeFrames = {"main.run(main.go:12)"}});
    errorLogReporter() = previous;
    QCOMPARE(symbolizerCounts().runs, before.runs);
    QCOMPARE(raw.size(), std::size_t(4));
    for (const ErrorLogEvent &e : raw) {
        QVERIFY(!e.isComplete());
        QVERIFY(!e.pendingStack->stack.isSymbolized());
        QVERIFY(lines(e).last().startsWith(QLatin1String("stack_origin=")));
        QCOMPARE(e.metadata.value(QStringLiteral("error_source")), QString());
    }

    // Built on a worker, the report has the frames the reporter specifies:
    // the source, the cleaned stack of at most 40 lines, native frames first.
    auto building = QtConcurrent::run([raw] {
        std::vector<ErrorLogEvent> done;
        for (const ErrorLogEvent &e : raw)
            done.push_back(e.completed());
        return done;
    });
    const std::vector<ErrorLogEvent> done = building.result();
    QCOMPARE(symbolizerCounts().onMainThread, before.onMainThread);
    QVERIFY(symbolizerCounts().runs > before.runs);

    const QStringList deep = lines(done[0]);
    const QString source = done[0].metadata.value(QStringLiteral("error_source"));
    QVERIFY2(source.startsWith(QLatin1String("marovane/tests/common/common_print_test.cpp:")),
             qPrintable(done[0].content));
    QCOMPARE(deep.at(deep.indexOf(QStringLiteral("stack_origin=throw_stack")) + 1),
             QStringLiteral("source=") + source);
    const qsizetype stackAt = deep.indexOf(QStringLiteral("stack:"));
    QVERIFY(stackAt > 0);
    QVERIFY2(deep.size() - stackAt - 1 == kMaxStackLines, qPrintable(done[0].content));
    QVERIFY(deep.at(stackAt + 1).contains(QLatin1String("failDeepInsideTheApp")));
    QVERIFY(!done[0].content.contains(QLatin1String("common/app_exception.")));

    QVERIFY(lines(done[1]).contains(QStringLiteral("stack:")));
    QVERIFY(
        done[1].metadata.value(QStringLiteral("error_source")).startsWith(QLatin1String("marovane/tests/")));
    const QStringList named = lines(done[3]);
    QCOMPARE(named.at(named.indexOf(QStringLiteral("native_stack:")) - 1),
             QStringLiteral("source=main.run(main.go:12)"));
    QVERIFY(named.indexOf(QStringLiteral("native_stack:")) < named.indexOf(QStringLiteral("stack:")));

    // The same failure logged twice from one place is the same report
    // before either is symbolised; another place is not.
    QVERIFY(raw[1].sameContentAs(raw[2]));
    QVERIFY(!raw[0].sameContentAs(raw[1]));
    QVERIFY(done[1].sameContentAs(done[2]));
    QCOMPARE(done[1].content, done[2].content);
}

void CommonPrintTest::noSecretLeaves() {
    struct Input {
        QString text;
        QStringList secrets;
        bool singleLine = true;
    };
    const std::vector<Input> inputs = {
        {R"({"token":"tok_Zq81","items":[{"password":"pw_Lm22"}]})", {"tok_Zq81", "pw_Lm22"}},
        {"Authorization: Bearer bear_Xy77.zz", {"bear_Xy77"}},
        {"see https://usr9:pw_Qa55@example.com/a/12345678/b?q=qv_Rt66#frg_Uu.",
         {"usr9", "pw_Qa55", "12345678", "qv_Rt66", "frg_Uu"}},
        {"GET https://api.example.com/cb?code=cq_Ab12&state=st_Cd34 200", {"cq_Ab12", "st_Cd34"}},
        {"import ss://c3NfcGF5bG9hZA@10.9.8.7:8388#HK now", {"c3NfcGF5bG9hZA", "10.9.8.7"}},
        {"VMESS://eyJhZGQiOiJ2bWVzc2hvc3QifQ== next", {"eyJhZGQiOiJ2bWVzc2hvc3QifQ"}},
        {"mail zed.secret@example.com tel 13912345678", {"zed.secret", "13912345678"}},
        {R"(/Users/quentin/Library and C:\Users\ramona\x)", {"quentin", "ramona"}},
        {"id 123e4567-e89b-12d3-a456-426614174000 hash 0123456789abcdef0123456789abcdef",
         {"123e4567-e89b-12d3-a456-426614174000", "0123456789abcdef0123456789abcdef"}},
        {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJqd3QifQ.c2lnX0p3MQ", {"eyJzdWIiOiJqd3QifQ", "c2lnX0p3MQ"}},
        {"opaque Zm9vYmFyYmF6cXV4cXV1eHF1dXhxdXV4cXV1eHF1dXg end",
         {"Zm9vYmFyYmF6cXV4cXV1eHF1dXhxdXV4cXV1eHF1dXg"}},
        {"refresh_token=rt_Pq90, device-id: dv_Ee55", {"rt_Pq90", "dv_Ee55"}},
        {"load failed: user_secret_payload", {"user_secret_payload"}},
        {"step ===> arrow_secret_tail", {"arrow_secret_tail"}},
        {"请求失败: 中文秘密内容", {"中文秘密内容"}},
        {"key:\n-----BEGIN PRIVATE "
         "KEY-----\nMIIBVgIBADANBgkqhkiG9w0BAQEFAASCAUAwggE8AgEAAkEA\nk7j2\n-----END PRIVATE KEY-----",
         {"MIIBVgIBADANBgkqhkiG9w0BAQEFAASCAUAwggE8AgEAAkEA", "k7j2"},
         false},
        {"proxies:\n  - name: hk\n    server: srv.hidden.example\n    password: yaml_pw_Kk3\n",
         {"srv.hidden.example", "yaml_pw_Kk3"},
         false},
    };

    DiagnosticSink sink;
    QStringList allTexts, nativeFrames, stackLines;
    TextMap facts;
    for (const Input &in : inputs) {
        allTexts << in.text;
        facts.set(QStringLiteral("f%1").arg(facts.size()), in.text);
        nativeFrames << QStringLiteral("core/x.f(x.go:1) ") + in.text;
        if (in.singleLine) stackLines << QStringLiteral("g() at marovane/app/y.cpp:2 ") + in.text;
    }
    for (const Input &in : inputs) {
        // Codes, causes and the like are the caller's constants; every free
        // text goes in: the message, facts, native frames, stack lines.
        commonPrint().logDiagnostic(in.text, {.cause = "c",
                                              .component = "c",
                                              .errorCode = "APP_C",
                                              .operation = "o",
                                              .schema = "s_v1",
                                              .facts = facts,
                                              .nativeFrames = nativeFrames,
                                              .stackTrace = StackTrace::fromText(stackLines.join(u'\n'))});
        commonPrint().logError(in.text, std::make_exception_ptr(FormatError(in.text)),
                               StackTrace::fromText(stackLines.join(u'\n')));
        commonPrint().logError(in.text, std::make_exception_ptr(std::runtime_error(in.text.toStdString())));
        commonPrint().log(in.text, LogLevel::error);
        commonPrint().log(Json{{"context", in.text.toStdString()}, {"list", {in.text.toStdString()}}},
                          LogLevel::error);
    }
    QCOMPARE(sink.events.size(), inputs.size() * 5);
    for (const ErrorLogEvent &e : sink.events) {
        QStringList fields = {e.title, e.content};
        for (const auto &[k, v] : e.metadata)
            fields << k << v;
        for (const Input &in : inputs)
            for (const QString &secret : in.secrets)
                for (const QString &field : fields)
                    QVERIFY2(!field.contains(secret),
                             qPrintable(QStringLiteral("%1 leaked in: %2").arg(secret, field)));
    }
}

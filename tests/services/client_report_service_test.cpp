/*
 * Drives the complete reporting path against a fake backend process: a logged failure is buffered,
 * a flush turns it into a queue item kept in the preferences, and the uploader posts it to the
 * telemetry address that the endpoint store has discovered. A typical test builds a rig,
 * initialises the service under the name "main", logs something, flushes and then reads the
 * requests the fake has recorded. Time comes from a manual clock, so back-off is stepped through
 * rather than waited for. The restart test differs: it takes its queue from a killed helper
 * process and puts the service together by hand.
 */
#include "client_report_tests.h"

#include "common/app_path.h"
#include "common/async_context.h"
#include "common/common_print.h"
#include "common/stack_symbolizer.h"
#include "platform/preferences.h"
#include "services/client_log_upload.h"

#include <QProcess>
#include <QTest>

using namespace mv;
using namespace mv::test;
using namespace std::chrono_literals;

// The members stand in order of dependence: the store is built on the client, the uploader on the
// store, the service on the uploader. They are destroyed in reverse, so the raw pointers handed
// out in makeRig() do not outlive their targets. The two tokens stay empty in a signed-out rig.
struct ClientReportServiceTest::Rig {
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<TelemetryEndpointStore> store;
    std::shared_ptr<ClientLogUploader> uploader;
    std::unique_ptr<ClientErrorReportService> service;
    QString token;
    QString refreshToken;
};

namespace {

// The preferences key of the stored queue. It ends in the name given to initialize(), and the same
// text is sent as the "source" of a report.
const QString kQueueKey = QStringLiteral("client_error_report_queue_v1_main");

// Returns the body of a recorded request as JSON, whether the log holds it as text or already
// parsed. A request without a body gives null.
Json bodyOf(const Json &logged) {
    const auto it = logged.find("body");
    if (it == logged.end()) return nullptr;
    // With exceptions switched off, malformed text gives a discarded value instead of ending the
    // test with a throw.
    if (it->is_string()) return Json::parse(it->get<std::string>(), nullptr, false);
    return *it;
}

// Returns a null string for a header that was not sent, which lets a test check for absence by
// comparing with QString(). Of a header recorded as a list the first value is taken.
QString header(const Json &logged, const char *name) {
    const Json h = logged.value("headers", Json::object());
    if (!h.is_object() || !h.contains(name)) return {};
    const Json &v = h.at(name);
    return QString::fromStdString(v.is_array() ? v.at(0).get<std::string>() : v.get<std::string>());
}

// Gives a string without its JSON quotes and anything else in its JSON form, so numbers and null
// can be compared as text too.
QString text(const Json &j) {
    return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString::fromStdString(j.dump());
}

/// Logs the same failure from one place, so every call is the same report.
void logSameFailure() {
    commonPrint().log(QStringLiteral("Profile refresh failed: upstream closed"), LogLevel::error);
}

// The number goes into both title and message, so different numbers make different reports and
// equal numbers make repeats of one. The time is read from the application clock and plays no part
// in that.
ErrorLogEvent burstEvent(int n) {
    ErrorLogEvent e;
    e.title = QStringLiteral("Burst failure %1").arg(n);
    e.content =
        QStringLiteral("diagnostic=app_log_v1\nerror_code=APP_DIAGNOSTIC_ERROR\nmessage=burst %1").arg(n);
    e.occurredAt = appClock().now().toUTC();
    e.metadata = {{"error_code", "APP_DIAGNOSTIC_ERROR"}};
    return e;
}

} // namespace

// The fake process is started once for the suite; init() and cleanup() renew the rest of the
// fixture around each test.
void ClientReportServiceTest::initTestCase() {
    QString error;
    QVERIFY2(m_fx.startFake(&error), qPrintable(error));
}

void ClientReportServiceTest::init() {
    m_fx.setUp();
}

void ClientReportServiceTest::cleanup() {
    m_fx.tearDown();
}

// Builds the chain from client to service and, if asked, signs in first. A failed sign-in is not
// reported here: the tokens just stay empty, so a test that depends on them should check.
std::unique_ptr<ClientReportServiceTest::Rig> ClientReportServiceTest::makeRig(bool signIn) {
    auto rig = std::make_unique<Rig>();
    rig->client = m_fx.makeClient();
    if (signIn) {
        const Json data = m_fx.signIn(*rig->client);
        if (data.is_object()) {
            rig->token = text(data["token"]);
            rig->refreshToken = text(data["refresh_token"]);
        }
    }
    rig->store = std::make_unique<TelemetryEndpointStore>(rig->client.get(), m_fx.prefs.get());
    rig->uploader = std::make_shared<ClientLogUploader>(rig->store.get(), m_fx.prefs.get());
    // The fake's TLS certificate comes from its own authority, so the uploader needs a
    // configuration that trusts it.
    rig->uploader->setTlsConfiguration(m_fx.fake->trustingConfiguration());
    rig->service = std::make_unique<ClientErrorReportService>(rig->uploader, m_fx.prefs.get());
    // From here on, failures logged through commonPrint() reach this service, which is why the
    // tests can log without naming it.
    rig->service->install();
    // Forgets the sign-in traffic. The tests count recorded requests, some over all paths, and
    // must see only what they cause themselves.
    m_fx.fake->control("POST", QStringLiteral("requests/clear"), Json::object());
    return rig;
}

// Follows one diagnostic from the log call to the recorded request and checks headers, body,
// network data, the emptied queue and the saved endpoint. It runs signed in, so the upload takes
// the path that carries a token.
void ClientReportServiceTest::reportArrivesOnceWithItsPayload() {
    auto rig = makeRig(true);
    QVERIFY(!rig->token.isEmpty());
    awaitVoid(rig->service->initialize(QStringLiteral("main")));
    // Neither of the two facts has a key of its own in the metadata expected below; user_email is
    // there to show that an unlisted key is not passed on.
    DiagnosticInfo info{.cause = QStringLiteral("socket_closed"),
                        .component = QStringLiteral("core_bridge"),
                        .errorCode = QStringLiteral("CORE_SOCKET_CLOSED"),
                        .operation = QStringLiteral("connect"),
                        .schema = QStringLiteral("core_bridge_v1"),
                        .facts = {{"attempt", "2"}, {"user_email", "someone@example.com"}}};
    // The counters run on across the process, so only their change during this test says anything.
    const SymbolizerCounts before = symbolizerCounts();
    commonPrint().logDiagnostic(QStringLiteral("Core connection lost for someone@example.com"), info);
    awaitVoid(rig->service->flush());
    // The second flush must find nothing left to send; a report not removed after its success
    // would show up as a second upload.
    awaitVoid(rig->service->flush());
    // The report's stack was symbolised while it was built, on a worker.
    QVERIFY(symbolizerCounts().runs > before.runs);
    // Symbolising a stack is slow, so none of it may happen on the main thread, where it would
    // block the event loop.
    QCOMPARE(symbolizerCounts().onMainThread, before.onMainThread);

    const Json uploads = m_fx.logged(kClientLogUploadPath, QStringLiteral("telemetry"));
    QCOMPARE(int(uploads.size()), 1);
    // Asked without an origin, so an anonymous upload to any of the fake's origins would count.
    QCOMPARE(int(m_fx.logged(kClientLogAnonymousUploadPath).size()), 0);
    const Json &request = uploads[0];
    // The token is sent exactly as the sign-in returned it, with nothing put in front.
    QCOMPARE(header(request, "authorization"), rig->token);
    QCOMPARE(header(request, "content-type"), QStringLiteral("application/json"));
    QCOMPARE(header(request, "platform"), QStringLiteral("4"));
    QCOMPARE(header(request, "clientcode"), QStringLiteral("MAROVANE"));
    QCOMPARE(header(request, "channelcode"), QStringLiteral("vuziv"));
    QCOMPARE(header(request, "x-app-version"), clientLogPackageVersion());
    QCOMPARE(header(request, "version"), clientLogPackageVersion());

    const Json body = bodyOf(request);
    QStringList keys;
    for (const auto &[k, v] : body.items())
        keys << QString::fromStdString(k);
    QCOMPARE(keys, QStringList({"log_type", "level", "title", "content", "occurred_at", "metadata",
                                "device_model", "os_version"}));
    QCOMPARE(jsonTextForm(body["log_type"]), QStringLiteral("diagnostic"));
    QCOMPARE(jsonTextForm(body["level"]), QStringLiteral("error"));
    QVERIFY(text(body["title"]).startsWith(QStringLiteral("Core connection lost for ")));
    QVERIFY(!text(body["title"]).contains(QStringLiteral("someone@example.com")));
    QVERIFY(text(body["content"])
                .startsWith(QStringLiteral("diagnostic=core_bridge_v1\nerror_code=CORE_SOCKET_CLOSED")));
    // The start time of the manual clock, which has not been advanced; the same holds for
    // network_observed_at below.
    QCOMPARE(text(body["occurred_at"]), QStringLiteral("2026-01-01T00:00:00.000Z"));
    QCOMPARE(jsonTextForm(body["device_model"]), QStringLiteral("unknown"));
    const Json &meta = body["metadata"];
    QStringList metaKeys;
    for (const auto &[k, v] : meta.items())
        metaKeys << QString::fromStdString(k);
    // Ordered like the list of body keys. The error_ entries for component, operation and cause
    // come from the DiagnosticInfo, and error_source comes from the place of the log call.
    QCOMPARE(metaKeys,
             QStringList({"source", "app_version", "build_number", "diagnostic_schema", "error_code",
                          "error_component", "error_operation", "error_cause", "error_source", "stack_origin",
                          "network_type", "local_ip", "public_ip", "ip_country", "ip_asn", "ip_isp",
                          "network_observed_at", "network_context_source"}));
    QCOMPARE(text(meta["source"]), kQueueKey);
    QCOMPARE(text(meta["error_code"]), QStringLiteral("CORE_SOCKET_CLOSED"));
    const QString reportedSource = text(meta["error_source"]);
    // Only the path is compared, since the line number after the colon changes with each edit
    // above the call. The path begins at the project folder, so no directory of the build machine
    // is sent.
    QVERIFY2(
        reportedSource.startsWith(QLatin1String("marovane/tests/services/client_report_service_test.cpp:")),
        qPrintable(reportedSource));
    // The content must name the same source as the metadata, on a line of its own.
    QVERIFY(text(body["content"]).contains(QStringLiteral("\nsource=") + reportedSource + u'\n'));
    QVERIFY(text(body["content"]).contains(QLatin1String("\nstack:\n")));
    // This address comes from the network lookup checked below; without a token there is no lookup
    // and the field stays "unknown".
    QCOMPARE(text(meta["public_ip"]), QStringLiteral("203.0.113.7"));
    QCOMPARE(text(meta["local_ip"]), QStringLiteral("127.0.0.1"));
    QCOMPARE(text(meta["network_context_source"]), QStringLiteral("desktop_system_route"));
    QCOMPARE(text(meta["network_observed_at"]), QStringLiteral("2026-01-01T00:00:00.000Z"));
    QCOMPARE(text(meta["ip_country"]), QStringLiteral("unknown")); // the core is not connected

    const Json lookups = m_fx.logged(kClientLogNetworkContextPath, QStringLiteral("telemetry"));
    QCOMPARE(int(lookups.size()), 1);
    QCOMPARE(header(lookups[0], "authorization"), rig->token);
    QVERIFY(rig->service->queue().empty());
    // The endpoint came from one discovery and is kept.
    QCOMPARE(int(m_fx.logged(TelemetryEndpointStore::kDiscoveryPath).size()), 1);
    // Saved so that the next start can do without a discovery.
    QCOMPARE(m_fx.prefs->store()->getString(TelemetryEndpointStore::kBaseUrlKey).value_or(QString()),
             m_fx.fake->baseUrl(FakeBackendProcess::Origin::Telemetry));
}

// Without a token the report takes the anonymous path, carries no authorization header and causes
// no network lookup. The fields that depend on the lookup are sent as "unknown", but the report
// itself is not held back.
void ClientReportServiceTest::signedOutReportsGoAnonymously() {
    auto rig = makeRig(false);
    awaitVoid(rig->service->initialize(QStringLiteral("main")));
    commonPrint().log(QStringLiteral("Start-up step failed"), LogLevel::error);
    awaitVoid(rig->service->flush());
    const Json uploads = m_fx.logged(kClientLogAnonymousUploadPath, QStringLiteral("telemetry"));
    QCOMPARE(int(uploads.size()), 1);
    QCOMPARE(header(uploads[0], "authorization"), QString());
    QCOMPARE(int(m_fx.logged(kClientLogUploadPath).size()), 0);
    QCOMPARE(int(m_fx.logged(kClientLogNetworkContextPath).size()), 0); // no lookup without a token
    const Json meta = bodyOf(uploads[0])["metadata"];
    QCOMPARE(text(meta["public_ip"]), QStringLiteral("unknown"));
    QCOMPARE(text(meta["network_observed_at"]), QStringLiteral("2026-01-01T00:00:00.000Z"));
    // The kind of network is found without asking the server, so it is known even when signed out.
    QVERIFY(text(meta["network_type"]) != QStringLiteral("unknown"));
}

// Each list gives the seconds between one attempt and the next. A wait is the larger of the
// doubling back-off (30, 60, 120, 240, 480) and the minimum that the answer demands, so with
// Retry-After 120 the first two waits rise to 120 and the last two are unaffected.
void ClientReportServiceTest::failingUploadsBackOff_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("retryAfter");
    QTest::addColumn<QList<int>>("waits");
    QTest::newRow("503") << 503 << QString() << QList<int>{30, 60, 120, 240, 480};
    QTest::newRow("503 with Retry-After 120") << 503 << "120" << QList<int>{120, 120, 120, 240, 480};
    QTest::newRow("429 without Retry-After") << 429 << QString() << QList<int>{60, 60, 120, 240, 480};
    // A refused token waits at least 300 seconds, which hides the first four steps of the
    // back-off.
    QTest::newRow("401") << 401 << QString() << QList<int>{300, 300, 300, 300, 480};
}

void ClientReportServiceTest::failingUploadsBackOff() {
    QFETCH(int, status);
    QFETCH(QString, retryAfter);
    QFETCH(QList<int>, waits);
    auto rig = makeRig(true);
    // The scenario has no limit on its use, so the upload path keeps failing for the whole test.
    Json scenario{{"path", kClientLogUploadPath.toStdString()}, {"origin", "telemetry"}, {"status", status}};
    if (!retryAfter.isEmpty()) scenario["headers"] = Json{{"Retry-After", retryAfter.toStdString()}};
    QVERIFY(m_fx.fake->addScenario(scenario) > 0);
    awaitVoid(rig->service->initialize(QStringLiteral("main")));
    commonPrint().log(QStringLiteral("Backend unreachable"), LogLevel::error);
    awaitVoid(rig->service->flush());
    const auto attempts = [&] {
        return int(m_fx.logged(kClientLogUploadPath, QStringLiteral("telemetry")).size());
    };
    QCOMPARE(attempts(), 1);
    int expected = 1;
    for (int wait : waits) {
        // Stops one second short of the due time, where a flush must send nothing, then takes the
        // last second and expects exactly one more request. For the first wait of 30 that means
        // one request at 29 seconds and two at 30.
        m_fx.clock->clock.advance(std::chrono::seconds(wait - 1));
        awaitVoid(rig->service->flush());
        QCOMPARE(attempts(), expected); // not before its time
        m_fx.clock->clock.advance(1s);
        awaitVoid(rig->service->flush());
        QCOMPARE(attempts(), ++expected);
    }
    QCOMPARE(int(rig->service->queue().size()), 1);
    // The first attempt is not in the list of waits, so five waits make six attempts.
    QCOMPARE(rig->service->queue().front().attempts, int(waits.size()) + 1);
    // The stored queue says the same.
    const Json stored = Json::parse(
        m_fx.prefs->store()->getString(kQueueKey).value_or(QString()).toStdString(), nullptr, false);
    QCOMPARE(stored["items"].size(), std::size_t(1));
    // The count has to be stored along with the item, otherwise a restart would begin the back-off
    // from 30 seconds again.
    QCOMPARE(stored["items"][0]["attempts"].get<int>(), int(waits.size()) + 1);
}

// The 503 keeps the item pending, which is what allows later occurrences to be folded into it. The
// test then shows the two ways folding ends: too much time has passed, or the item has been sent.
void ClientReportServiceTest::repeatsFoldIntoOneItem() {
    auto rig = makeRig(true);
    QVERIFY(m_fx.fake->addScenario(
                {{"path", kClientLogUploadPath.toStdString()}, {"origin", "telemetry"}, {"status", 503}}) >
            0);
    awaitVoid(rig->service->initialize(QStringLiteral("main")));
    // Logs at 0, 10, 20, 30 and 40 seconds. Each flush moves the event from the buffer into the
    // queue but uploads only when the item is due.
    for (int i = 0; i < 5; ++i) {
        if (i) m_fx.clock->clock.advance(10s);
        logSameFailure();
        awaitVoid(rig->service->flush());
    }
    QCOMPARE(int(rig->service->queue().size()), 1);
    const QueuedClientLog &item = rig->service->queue().front();
    QCOMPARE(item.repeatCount, 5);
    QCOMPARE(jsonTextForm(item.payload["metadata"]["repeat_count"]), QStringLiteral("5"));
    // The item keeps the time of its first occurrence in occurred_at and records the latest one,
    // at 40 seconds, separately in the metadata.
    QCOMPARE(jsonTextForm(item.payload["metadata"]["last_occurred_at"]),
             QStringLiteral("2026-01-01T00:00:40.000Z"));
    QCOMPARE(jsonTextForm(item.payload["occurred_at"]), QStringLiteral("2026-01-01T00:00:00.000Z"));
    // Sent at 0 s and, after its back-off, at 30 s: the same report, not one per occurrence.
    const Json sent = m_fx.logged(kClientLogUploadPath);
    // After the failure at 30 seconds the next attempt is due 60 seconds later, at 90, so the
    // flush at 40 seconds adds none.
    QCOMPARE(int(sent.size()), 2);
    QCOMPARE(jsonTextForm(bodyOf(sent[0])["content"]), jsonTextForm(bodyOf(sent[1])["content"]));

    // 25 hours after the first, with the item still pending: a new item.
    m_fx.clock->clock.advance(25h);
    logSameFailure();
    awaitVoid(rig->service->flush());
    // The older item is still there too, as its uploads keep failing; the new occurrence did not
    // change it into a fresh one.
    QCOMPARE(int(rig->service->queue().size()), 2);

    // Once sent and removed, the next occurrence is a new report.
    m_fx.fake->clearScenarios();
    // One hour exceeds the longest back-off, so both items are due and a single flush can empty
    // the queue.
    m_fx.clock->clock.advance(1h);
    awaitVoid(rig->service->flush());
    QVERIFY(rig->service->queue().empty());
    logSameFailure();
    awaitVoid(rig->service->flush());
    QVERIFY(rig->service->queue().empty());
    const Json uploads = m_fx.logged(kClientLogUploadPath);
    // A report that occurred once has no repeat_count at all, hence the default: a 1 or a count
    // left over from the old item would fail here.
    QCOMPARE(text(bodyOf(uploads[int(uploads.size()) - 1])["metadata"].value("repeat_count", Json("none"))),
             QStringLiteral("none"));
}

// A failure inside an upload must not become a report, or every failed upload would create the
// next one. The flag that prevents this has to follow the upload's own work only, so that failures
// elsewhere in the program are still reported meanwhile.
void ClientReportServiceTest::errorsInsideAnUploadAreNotReported() {
    auto rig = makeRig(true);
    // The endpoint discovery is held, then fails with 500: the backend client
    // logs "API request failed" and the store "Telemetry endpoint discovery
    // failed", both inside the network-context read of the first report.
    QVERIFY(m_fx.fake->addScenario({{"path", TelemetryEndpointStore::kDiscoveryPath.toStdString()},
                                    {"status", 500},
                                    {"hold", true},
                                    {"times", 1}}) > 0);
    awaitVoid(rig->service->initialize(QStringLiteral("main")));
    commonPrint().log(QStringLiteral("First failure"), LogLevel::error);
    // Started without waiting, because the flush cannot end before release() lets the held
    // discovery answer.
    auto flushing = start(ended(rig->service->flush()));
    // Waits until the fake holds the request, which proves that the flush is suspended inside its
    // upload work.
    QTRY_VERIFY_WITH_TIMEOUT(!m_fx.fake->held().isEmpty(), 10000);

    // Meanwhile, unrelated work fails: it is reported, whatever runs meanwhile.
    QCOMPARE(rig->service->bufferedCount(), 0);
    commonPrint().log(QStringLiteral("Unrelated failure"), LogLevel::error);
    QCOMPARE(rig->service->bufferedCount(), 1);
    // A flush asked from inside the upload context does nothing.
    {
        // Sets the upload flag for this block only. The message logged under it leaves the count
        // at 1, while the same kind of call outside the block was buffered.
        AsyncContextScope uploading(AsyncContext{true});
        commonPrint().log(QStringLiteral("Logged by an upload"), LogLevel::error);
        QCOMPARE(rig->service->bufferedCount(), 1);
    }

    m_fx.fake->release();
    QVERIFY(finish(20000, flushing));
    // The unrelated report was buffered after the first flush had taken its events, so more
    // flushes follow to be sure that it is sent.
    awaitVoid(rig->service->flush());
    awaitVoid(rig->service->flush());

    QStringList titles;
    for (const Json &r : m_fx.logged(kClientLogUploadPath))
        titles << text(bodyOf(r)["title"]);
    titles.sort();
    // Both reports have the same general title, so the titles show only that there are two; the
    // message lines collected below tell them apart.
    QCOMPARE(titles, QStringList({"Application error", "Application error"}));
    QStringList messages;
    for (const Json &r : m_fx.logged(kClientLogUploadPath)) {
        const QString content = text(bodyOf(r)["content"]);
        QVERIFY(!content.contains(QStringLiteral("Telemetry endpoint discovery failed")));
        QVERIFY(!content.contains(QStringLiteral("API request failed")));
        for (const QString &line : content.split(u'\n'))
            if (line.startsWith(QStringLiteral("message="))) messages << line;
    }
    // Sorted because the order of sending is not what this test is about.
    messages.sort();
    QCOMPARE(messages, QStringList({"message=First failure", "message=Unrelated failure"}));
    // The discovery really failed once and ran again.
    QCOMPARE(int(m_fx.logged(TelemetryEndpointStore::kDiscoveryPath).size()), 2);
    QVERIFY(rig->service->queue().empty());
}

void ClientReportServiceTest::uploadOutlivingItsEndpointStore() {
    // The application context, and with it the endpoint store, ends while an
    // upload waits for its answer: the answer still ends the upload, and the
    // store that is gone hears nothing of it.
    auto rig = makeRig(false);
    // The fake holds the upload until release() and then answers 503. An answer like this would
    // normally be told to the store as a backend failure, which is the call that must not reach a
    // store that is gone.
    QVERIFY(m_fx.fake->addScenario({{"path", kClientLogAnonymousUploadPath.toStdString()},
                                    {"origin", "telemetry"},
                                    {"status", 503},
                                    {"hold", true},
                                    {"times", 1}}) > 0);
    // Calls the uploader directly, without the service or its queue. Having no token, it uses the
    // anonymous path that the scenario holds.
    auto uploading = rig->uploader->upload(Json{{"metadata", Json::object()}}, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!m_fx.fake->held().isEmpty(), 10000);
    // The service goes first, then the store. The uploader stays alive in the rig, so its pending
    // upload continues and must notice by itself that the store has gone.
    rig->service.reset();
    rig->store.reset();
    m_fx.fake->release();
    // The caller still gets a proper result, the one a 503 stands for, so a waiting coroutine is
    // not left hanging.
    QVERIFY(await(std::move(uploading)) == ClientLogUploadResult::retry);
}

// The blocks share one preferences store and run in this order on purpose: what one leaves behind
// is either removed by the next steps or, as with the endpoint used in the last block, relied on.
void ClientReportServiceTest::endpointDiscoveryRules() {
    // An http endpoint is never used; every flush asks again.
    {
        auto rig = makeRig(true);
        QVERIFY(m_fx.fake->addScenario({{"path", TelemetryEndpointStore::kDiscoveryPath.toStdString()},
                                        {"variant", "http_url"}}) > 0);
        awaitVoid(rig->service->initialize(QStringLiteral("main")));
        commonPrint().log(QStringLiteral("Needs an endpoint"), LogLevel::error);
        awaitVoid(rig->service->flush());
        const int discoveries = int(m_fx.logged(TelemetryEndpointStore::kDiscoveryPath).size());
        QVERIFY(discoveries >= 1);
        // Past the first back-off of 30 seconds, so the pending report is due and needs an
        // endpoint again.
        m_fx.clock->clock.advance(30s);
        awaitVoid(rig->service->flush());
        QVERIFY(int(m_fx.logged(TelemetryEndpointStore::kDiscoveryPath).size()) > discoveries);
        // Every recorded request is a discovery, so nothing was sent to the refused address.
        QCOMPARE(int(m_fx.fake->requests().size()),
                 int(m_fx.logged(TelemetryEndpointStore::kDiscoveryPath).size()));
        // The report stays queued: no usable endpoint is a passing trouble, unlike a disabled one,
        // which drops the report in the next block.
        QCOMPARE(int(rig->service->queue().size()), 1);
        QVERIFY(!m_fx.prefs->store()->containsKey(TelemetryEndpointStore::kBaseUrlKey));
        m_fx.fake->clearScenarios();
    }
    // "enabled": "true" as text is disabled: the report is dropped without a request.
    {
        // The previous block ends with its report still queued. Left in place, it would be loaded
        // here and blur the check for an empty queue.
        m_fx.prefs->store()->remove(kQueueKey);
        auto rig = makeRig(true);
        QVERIFY(m_fx.fake->addScenario({{"path", TelemetryEndpointStore::kDiscoveryPath.toStdString()},
                                        {"variant", "enabled_text"}}) > 0);
        awaitVoid(rig->service->initialize(QStringLiteral("main")));
        commonPrint().log(QStringLiteral("Nobody wants this"), LogLevel::error);
        awaitVoid(rig->service->flush());
        QVERIFY(rig->service->queue().empty());
        // The empty path matches any request, so this covers network lookups as well as uploads.
        QCOMPARE(int(m_fx.logged(QString(), QStringLiteral("telemetry")).size()), 0);
        // The refusal is remembered as a stored false, which is different from a missing key.
        QCOMPARE(m_fx.prefs->store()->getBool(TelemetryEndpointStore::kEnabledKey),
                 std::optional<bool>(false));
        m_fx.fake->clearScenarios();
        // Removes the stored answer, or the next block would start from a disabled endpoint
        // instead of discovering one.
        m_fx.prefs->store()->remove(TelemetryEndpointStore::kBaseUrlKey);
        m_fx.prefs->store()->remove(TelemetryEndpointStore::kEnabledKey);
        m_fx.prefs->store()->remove(TelemetryEndpointStore::kFetchedAtKey);
    }
    // Three failures in a row forget the endpoint; a success in between resets the count.
    {
        auto rig = makeRig(true);
        auto &store = *rig->store;
        QVERIFY(test::await(store.ensureConfig()).has_value());
        QVERIFY(m_fx.prefs->store()->containsKey(TelemetryEndpointStore::kFetchedAtKey));
        // Four failures in all, but the success in the middle splits them into two runs of two,
        // and the limit is three in a row. The endpoint is therefore still stored; the next
        // failure completes a run of three.
        store.reportBackendFailure();
        store.reportBackendFailure();
        store.reportBackendSuccess();
        store.reportBackendFailure();
        store.reportBackendFailure();
        QVERIFY(m_fx.prefs->store()->containsKey(TelemetryEndpointStore::kBaseUrlKey));
        store.reportBackendFailure();
        // The three keys must go together, since a leftover flag or time without an address would
        // describe an endpoint that no longer exists.
        for (const QString &key : {TelemetryEndpointStore::kBaseUrlKey, TelemetryEndpointStore::kEnabledKey,
                                   TelemetryEndpointStore::kFetchedAtKey})
            QVERIFY(!m_fx.prefs->store()->containsKey(key));
        // Two asks at once share one discovery, which stores the endpoint again.
        m_fx.fake->control("POST", QStringLiteral("requests/clear"), Json::object());
        auto first = start(store.ensureConfig());
        // Starts while the first request is still under way, so it has to join that discovery
        // instead of sending its own.
        auto second = start(store.ensureConfig());
        QVERIFY(finish(20000, first, second));
        QCOMPARE(int(m_fx.logged(TelemetryEndpointStore::kDiscoveryPath).size()), 1);
        QCOMPARE(*first->value, *second->value);
    }
    // A stored enabled endpoint is used after a restart without a discovery.
    {
        m_fx.fake->control("POST", QStringLiteral("requests/clear"), Json::object());
        // Built without a client, so it has no means of asking the backend and can answer only
        // from the preferences filled by the block above.
        TelemetryEndpointStore restarted(nullptr, m_fx.prefs.get());
        const auto config = test::await(restarted.ensureConfig());
        QVERIFY(config && config->enabled);
        QCOMPARE(config->baseUrl, m_fx.fake->baseUrl(FakeBackendProcess::Origin::Telemetry));
        QCOMPARE(int(m_fx.fake->requests().size()), 0);
    }
}

// Puts secrets into the log by several routes and then searches the recorded bodies and the
// preferences file for them. A new way of logging, or a new field in a report, should get its own
// case here.
void ClientReportServiceTest::noSecretReachesAnyBody() {
    auto rig = makeRig(true);
    const QString password = FakeBackendProcess::demoPassword();
    // Occurs only as a query value inside an address, so it checks the masking of URLs separately
    // from that of the account's own tokens.
    const QString subscriptionSecret = QStringLiteral("Zq81subscriptionSecret");
    awaitVoid(rig->service->initialize(QStringLiteral("main")));
    commonPrint().log(QStringLiteral("login failed password=%1 token=%2 refresh_token=%3 for %4")
                          .arg(password, rig->token, rig->refreshToken, FakeBackendProcess::demoAccount()),
                      LogLevel::error);
    commonPrint().log(QStringLiteral("Authorization: %1 while fetching "
                                     "https://sub.example.com/api/v1/client/subscribe?token=%2")
                          .arg(rig->token, subscriptionSecret),
                      LogLevel::error);
    // Carries the refresh token in the text of an exception, which reaches the report by another
    // way than the log message does.
    const auto error = std::make_exception_ptr(
        std::runtime_error(QStringLiteral("refresh with %1 failed").arg(rig->refreshToken).toStdString()));
    commonPrint().logError(
        QStringLiteral("Token refresh for %1 failed").arg(FakeBackendProcess::demoAccount()), error);
    // Carries the token as a diagnostic fact, under a key that names it.
    DiagnosticInfo info{.cause = QStringLiteral("bad"),
                        .component = QStringLiteral("account"),
                        .errorCode = QStringLiteral("APP_X"),
                        .operation = QStringLiteral("sign_in"),
                        .schema = QStringLiteral("account_v1"),
                        .facts = {{"token", rig->token}}};
    commonPrint().logDiagnostic(QStringLiteral("Sign-in of %1 failed").arg(FakeBackendProcess::demoAccount()),
                                info);
    awaitVoid(rig->service->flush());
    awaitVoid(rig->service->flush());

    // Four log calls, four reports: none was folded into another or dropped, so each route has
    // really been searched.
    QCOMPARE(int(m_fx.logged(kClientLogUploadPath).size()), 4);
    // Takes the requests of all paths, so the bodies of discoveries and network lookups are
    // searched too.
    const Json all = m_fx.fake->requests();
    QVERIFY(!all.empty());
    for (const Json &r : all) {
        // Only bodies are searched, because the authorization header has to carry the token.
        const std::string body = r.contains("body") ? text(r["body"]).toStdString() : std::string();
        for (const QString &secret :
             {rig->token, rig->refreshToken, password, subscriptionSecret, FakeBackendProcess::demoAccount()})
            QVERIFY2(body.find(secret.toStdString()) == std::string::npos,
                     qPrintable(QStringLiteral("a secret in the body of %1").arg(text(r["path"]))));
    }
    // Nor in the stored queue or anywhere in the preferences file.
    QFile file(m_fx.prefs->store()->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Reads the raw file instead of single keys, so a secret stored under an unexpected key is
    // found as well.
    const QByteArray prefsText = file.readAll();
    QVERIFY(!prefsText.contains(rig->token.toUtf8()));
    QVERIFY(!prefsText.contains(password.toUtf8()));
}

// A separate process queues the reports and is killed, then a new service in this process loads
// the same preferences file and sends them. This shows that a report is on disk as soon as it is
// queued and does not depend on an orderly exit.
void ClientReportServiceTest::queueSurvivesKillAndRestart() {
    QTemporaryDir home;
    const int count = 3;
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper gets its home directory, the number of reports and a backend address that refuses
    // connections, so that its reports cannot be delivered and stay in the queue.
    helper.start(
        QStringLiteral(REPORT_QUEUE_HELPER_PATH),
        {home.filePath(QStringLiteral("home")), QString::number(count), ApiFixture::refusingBaseUrl()});
    QVERIFY(helper.waitForStarted(10000));
    QByteArray said;
    // Collects the output because it may arrive in pieces, and waits for "queued" so that the kill
    // does not come before the reports are written.
    QTRY_VERIFY_WITH_TIMEOUT((said += helper.readAllStandardOutput()).contains("queued"), 20000);
    helper.kill(); // SIGKILL: no clean-up of any kind
    QVERIFY(helper.waitForFinished(10000));
    // Confirms that the helper was really killed and had not ended normally before, which would
    // make the test prove less.
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

    // The next run: the same preferences file, an endpoint that answers.
    auto prefs =
        std::make_unique<Preferences>(AppPath(home.filePath(QStringLiteral("home"))).sharedPreferencesPath());
    QVERIFY(prefs->store());
    const Json stored =
        Json::parse(prefs->store()->getString(kQueueKey).value_or(QString()).toStdString(), nullptr, false);
    // Checked before a service is built on the file, so the reports can only be the helper's work.
    QCOMPARE(int(stored["items"].size()), count);
    // Writes the endpoint by hand in place of a discovery, so that the reports now have an address
    // that answers.
    prefs->store()->setString(TelemetryEndpointStore::kBaseUrlKey,
                              m_fx.fake->baseUrl(FakeBackendProcess::Origin::Telemetry));
    prefs->store()->setBool(TelemetryEndpointStore::kEnabledKey, true);

    // Later than the helper's back-off (it ran on real time).
    test::ManualClock later(QDateTime::currentDateTimeUtc().addSecs(3600));
    // Replaces the fixture's clock for as long as this object lives. The stored times come from
    // the real clock, and against the fixture's time at the start of 2026 they could still lie in
    // the future and hold the items back.
    auto clockInstalled = installService<Clock>(later);
    // Nobody signs in here, so the reports are expected on the anonymous path.
    auto client = m_fx.makeClient();
    TelemetryEndpointStore store(client.get(), prefs.get());
    auto uploader = std::make_shared<ClientLogUploader>(&store, prefs.get());
    uploader->setTlsConfiguration(m_fx.fake->trustingConfiguration());
    ClientErrorReportService restarted(uploader, prefs.get());
    awaitVoid(restarted.initialize(QStringLiteral("main")));
    // Loading alone must not drop or send anything; the upload starts with the flush.
    QCOMPARE(int(restarted.queue().size()), count);
    awaitVoid(restarted.flush());

    QStringList messages;
    for (const Json &r : m_fx.logged(kClientLogAnonymousUploadPath))
        for (const QString &line : text(bodyOf(r)["content"]).split(u'\n'))
            if (line.startsWith(QStringLiteral("message="))) messages << line;
    messages.sort();
    QCOMPARE(messages,
             QStringList({"message=queued report 0", "message=queued report 1", "message=queued report 2"}));
    QVERIFY(restarted.queue().empty());
    // Both forms of an empty queue are accepted, a missing key and a stored document without
    // items.
    QVERIFY(!prefs->store()->containsKey(kQueueKey) ||
            Json::parse(prefs->store()->getString(kQueueKey)->toStdString())["items"].empty());
}

// Checks the limits of buffer and queue and what is lost when they are exceeded: the oldest
// reports go, the newest stay.
void ClientReportServiceTest::burstStaysBounded() {
    auto rig = makeRig(false);
    auto &ops = rig->service->operations();
    int uploads = 0;
    // Replaces the real upload by a counter that always asks for a retry, so items are not removed
    // by success and only the limits can shrink the queue. The network lookup below is replaced as
    // well, which keeps the burst free of requests.
    ops.upload = [&uploads](Json, std::optional<QString>) -> QCoro::Task<ClientLogUploadResult> {
        ++uploads;
        co_return ClientLogUploadResult::retry;
    };
    ops.readNetworkContext = [](std::optional<QString>) -> QCoro::Task<ClientLogNetworkContext> {
        co_return ClientLogNetworkContext{};
    };
    // Before initialisation: the last 100 are kept.
    for (int i = 0; i < 150; ++i)
        rig->service->capture(burstEvent(i));
    // Of the events 0 to 149 the first 50 have been pushed out, so the queue must begin with
    // number 50 and end with 149.
    QCOMPARE(rig->service->bufferedCount(), ClientErrorReportService::kMaxBuffered);
    awaitVoid(rig->service->initialize(QStringLiteral("main")));
    QCOMPARE(int(rig->service->queue().size()), 100);
    QCOMPARE(text(rig->service->queue().front().payload["title"]), QStringLiteral("Burst failure 50"));
    QCOMPARE(text(rig->service->queue().back().payload["title"]), QStringLiteral("Burst failure 149"));

    // 10 000 distinct events at once: bounded buffer and queue, one flush waiting.
    for (int i = 0; i < 10000; ++i) {
        // The numbers start at 1000 so that none repeats an event of the first burst. The limit is
        // checked after each capture, not just at the end, since a buffer trimmed later could grow
        // in between.
        rig->service->capture(burstEvent(1000 + i));
        QVERIFY(rig->service->bufferedCount() <= ClientErrorReportService::kMaxBuffered);
    }
    awaitVoid(rig->service->flush());
    QCOMPARE(int(rig->service->queue().size()), ClientErrorReportService::kMaxQueued);
    // The queue is full, but the last event captured, 1000 + 9999, must be in it.
    QCOMPARE(text(rig->service->queue().back().payload["title"]), QStringLiteral("Burst failure 10999"));

    // 10 000 equal events: one report that counts them all.
    const ErrorLogEvent same = burstEvent(-1);
    for (int i = 0; i < 10000; ++i)
        rig->service->capture(same);
    // Equal events are already folded in the buffer and take one place, so a repeating failure
    // cannot push other reports out.
    QCOMPARE(rig->service->bufferedCount(), 1);
    awaitVoid(rig->service->flush());
    // The count gathered in the buffer has to pass into the queue item as a whole; counting the
    // folded entry as one occurrence would give 1.
    QCOMPARE(rig->service->queue().back().repeatCount, 10000);
    QCOMPARE(jsonTextForm(rig->service->queue().back().payload["metadata"]["repeat_count"]),
             QStringLiteral("10000"));
    // Only a lower bound, as the number of attempts depends on when the flushes run; it shows that
    // the replacement was called at all.
    QVERIFY(uploads >= 1);
}

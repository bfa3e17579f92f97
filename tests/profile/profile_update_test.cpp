/*
 * Follows a subscription update from download failure to saved file. Profile bytes go through
 * ProfileExtension, which must refuse bad content without touching the active file, or replace it
 * and clear what was staged. The staging test covers candidates that are valid only against the
 * active file they were made for. The last test checks that whatever a fetcher throws arrives as
 * one exception type that says whether a retry makes sense. Asynchronous calls are started with
 * launch, and their outcome is read from the object it returns.
 */
#include "profile_tests.h"

#include "common/app_exception.h"
#include "core_fixture.h"
#include "core_tests.h"
#include "profile/core_setup.h"
#include "profile/profile_extension.h"
#include "profile/profile_update_coordinator.h"
#include "services/api_exception.h"
#include "support/await.h"
#include "support/diagnostic_sink.h"
#include "support/launch.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace mv::test {

namespace {

// An accepted profile. Several hostile rows add one bad part to it, so that a refusal can be put
// down to that part.
const QByteArray kGood = R"(proxies:
  - name: "a"
    type: "socks5"
    server: "127.0.0.1"
    port: 1080
proxy-groups:
  - name: "Proxy"
    type: "select"
    proxies: ["a"]
rules:
  - "MATCH,Proxy"
)";

// A missing file reads as empty, which never equals kGood, so comparing content also proves that
// the file exists.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

Profile profileWithId(const QString &id) {
    Profile p;
    p.id = id;
    return p;
}

// Nine short lists, a to i, each later one naming the list before it ten times. Fully expanded, a
// has 10 items, b has 100 and i has 10^9, from roughly 350 bytes of added text. A size limit on
// the input therefore cannot catch it.
QByteArray aliasBomb() {
    QByteArray y = "a: &a [\"x\",\"x\",\"x\",\"x\",\"x\",\"x\",\"x\",\"x\",\"x\",\"x\"]\n";
    const char names[] = "abcdefghij";
    for (int i = 1; i < 9; ++i) {
        y += QByteArray(1, names[i]) + ": &" + names[i] + " [";
        for (int k = 0; k < 10; ++k)
            y += QByteArray(k ? "," : "") + "*" + names[i - 1];
        y += "]\n";
    }
    return kGood + y;
}

} // namespace

// The reason is the start of the expected message. An empty one means that some error text must
// come back, without fixing its wording.
void ProfileUpdateTest::hostileProfilesKeepThePrevious_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("alias bomb") << aliasBomb() << QStringLiteral("订阅配置错误：配置不是有效的 YAML");
    // Plain ASCII, so neither the encoding nor the YAML syntax gives a reason to refuse it; the
    // size has to.
    QTest::newRow("200 MB") << QByteArray(200 * 1024 * 1024, 'a')
                            << QStringLiteral("订阅配置错误：配置文件过大");
    // The bytes ff and fe never occur in UTF-8. They sit in a YAML comment, where they change
    // nothing in the profile's data.
    QTest::newRow("not UTF-8") << (kGood + "# \xff\xfe\n")
                               << QStringLiteral("订阅配置错误：配置不是有效的 UTF-8 文本");
    QTest::newRow("provider name with ../")
        << (kGood + "proxy-providers:\n  \"../x\":\n    type: http\n    url: \"https://e.test/a\"\n")
        << QStringLiteral("订阅配置错误：提供者名称不安全");
    QTest::newRow("provider path with ../")
        << (kGood + "rule-providers:\n  r:\n    type: file\n    path: \"../../../etc/passwd\"\n")
        << QStringLiteral("订阅配置错误：提供者路径不安全");
    QTest::newRow("malformed YAML") << QByteArray("proxies: [\n  - {")
                                    << QStringLiteral("订阅配置错误：配置不是有效的 YAML");
    // Only the group's inline list matches the search text. The top-level proxies key is followed
    // by a line break, so its node stays.
    QTest::newRow("empty node list") << QByteArray(kGood).replace("proxies: [\"a\"]", "proxies: [ ]")
                                     << kEmptyProxyListText;
    QTest::newRow("refused by the core") << QByteArray("mode: rule\n") << QString();
}

void ProfileUpdateTest::hostileProfilesKeepThePrevious() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    CoreFixture core;
    QVERIFY(core.startCore());
    ProfileExtension profile(profileWithId(QStringLiteral("p1")), *core.controller, core.paths);
    writeFile(profile.filePath(), kGood);
    // Created before the save starts, so that the event reported during it is counted.
    DiagnosticSink sink;
    auto save = launch(profile.saveSubscriptionUpdate(bytes));
    // The wait keeps the event loop running, which the save needs in order to finish.
    QTRY_VERIFY_WITH_TIMEOUT(save.done(), 20000);
    QVERIFY(*save.error);
    if (reason.isEmpty())
        QVERIFY(!save.errorMessage().isEmpty());
    else
        QVERIFY2(save.errorMessage().startsWith(reason), qPrintable(save.errorMessage()));
    if (reason == kEmptyProxyListText)
        QCOMPARE(countCode(sink.events, QStringLiteral("APP_PROFILE_EMPTY_PROXY_LIST")), 1);
    // The old profile must survive byte for byte, and the second check shows that the refused
    // update left no temporary file beside it.
    QCOMPARE(readAll(profile.filePath()), kGood);
    QCOMPARE(entries(core.paths.profilesPath()), QStringList{QStringLiteral("p1.yaml")});
}

void ProfileUpdateTest::unsafeIdsAndHugeStoredFilesRefused() {
    CoreFixture core;
    ProfileExtension evil(profileWithId(QStringLiteral("../evil")), *core.controller, core.paths);
    auto save = launch(evil.saveSubscriptionUpdate(kGood));
    // Done straight after launch, with no core started: the id is refused before the save waits
    // for anything.
    QVERIFY(save.done());
    QVERIFY(save.errorMessage().contains(QStringLiteral("is not a safe file name")));
    QVERIFY(!QFile::exists(core.paths.homeDirPath() + QStringLiteral("/evil.yaml")));

    // A stored profile grown to 200 MB (sparse) is refused before the core reads it, and stays.
    Config config;
    // The lambda refers to the local config, so config has to outlive setup.
    CoreSetup setup([&] { return config; }, *core.controller, core.paths);
    const QString path = core.paths.getProfilePath(QStringLiteral("big"));
    QDir().mkpath(core.paths.profilesPath());
    QFile big(path);
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(200LL * 1024 * 1024));
    big.close();
    auto read = launch(setup.getProfileConfig(QStringLiteral("big")));
    QVERIFY(read.done());
    QVERIFY2(read.errorMessage().startsWith(QStringLiteral("订阅配置错误：配置文件过大")),
             qPrintable(read.errorMessage()));
    // The refusal must neither delete nor shorten the stored file.
    QCOMPARE(QFileInfo(path).size(), 200LL * 1024 * 1024);
    bool refused = false;
    // The flag is needed because a call that returned normally would otherwise pass unnoticed. The
    // id ".." names a parent folder, so clearing must stop at the check on the id.
    try {
        await(setup.clearEffect(QStringLiteral("..")));
    } catch (const InvalidArgumentError &) {
        refused = true;
    }
    QVERIFY(refused);
}

void ProfileUpdateTest::savedUpdateReplacesAndLabels() {
    CoreFixture core;
    QVERIFY(core.startCore());
    Profile labelled = profileWithId(QStringLiteral("p1"));
    // Filled in so that the later check can show that a saved update clears it.
    labelled.subscriptionInfo = SubscriptionInfo{1, 2, 3, 4};
    ProfileExtension profile(labelled, *core.controller, core.paths);
    writeFile(profile.filePath(), "old: 1\n");
    // Encoded against the same bytes as the active file, so this candidate still matches when the
    // save begins.
    writeFile(profile.stagedPath(), encodeStagedProfileCandidate(QByteArray("old: 1\n"), kGood));
    writeFile(profile.stagedPath() + QStringLiteral(".previous"), "x");
    auto save = launch(profile.saveSubscriptionUpdate(kGood));
    QTRY_VERIFY_WITH_TIMEOUT(save.done(), 20000);
    QVERIFY2(!*save.error, qPrintable(save.errorMessage()));
    QCOMPARE(readAll(profile.filePath()), kGood);
    QCOMPARE(entries(core.paths.profilesPath()), QStringList{QStringLiteral("p1.yaml")});
    const Profile &after = save.get();
    // The profile had no label, so the update supplies the default one. A label that is already
    // set stays, as the "mine" case below shows.
    QCOMPARE(after.label, std::optional<QString>(QStringLiteral("VIP订阅")));
    QVERIFY(!after.subscriptionInfo);
    QVERIFY(after.lastUpdateDate);

    labelled.label = QStringLiteral("mine");
    QCOMPARE(ProfileExtension(labelled, *core.controller, core.paths).profileAfterSubscriptionUpdate().label,
             std::optional<QString>(QStringLiteral("mine")));
}

// Staging writes a first line with the hash of the active file, or "missing" if there is none.
// Reading compares that line with the file as it is now and deletes a candidate that no longer
// matches, so a read can change the disk. No core is started for any of this.
void ProfileUpdateTest::stagedCandidateLifecycle() {
    CoreFixture core;
    ProfileExtension profile(profileWithId(QStringLiteral("p1")), *core.controller, core.paths);

    // Staged while there is no active file: "missing", read back whole.
    AtomicFileReplacement staged = profile.beginValidatedStagedUpdate(kGood);
    QVERIFY(staged.commit());
    QVERIFY(readAll(profile.stagedPath()).startsWith("# tessara-active-sha256: missing\n"));
    // The bytes returned include the hash line, not just the profile.
    QCOMPARE(profile.readStagedUpdateBytes(), std::optional<QByteArray>(readAll(profile.stagedPath())));
    // Once an active file exists the candidate is stale and goes.
    writeFile(profile.filePath(), "active: 1\n");
    QVERIFY(!profile.readStagedUpdateBytes());
    QVERIFY(!QFile::exists(profile.stagedPath()));

    // Staged against the file, then the file changes by one byte: stale.
    QVERIFY(profile.beginValidatedStagedUpdate(kGood).commit());
    // A candidate that still matches is returned.
    QVERIFY(profile.readStagedUpdateBytes());
    // The length stays the same and one digit changes, so comparing sizes would miss it; the hash
    // does not.
    writeFile(profile.filePath(), "active: 2\n");
    QVERIFY(!profile.readStagedUpdateBytes());

    // check() restores an interrupted replacement of the active file.
    QFile::rename(profile.filePath(), profile.filePath() + QStringLiteral(".previous"));
    // The active file has just been renamed to the backup name, and the marker says the update
    // never committed. check() must put the backup in place before it answers.
    writeFile(profile.filePath() + QStringLiteral(".updating"), "updating");
    QVERIFY(profile.check());
    QCOMPARE(readAll(profile.filePath()), QByteArray("active: 2\n"));
    QCOMPARE(entries(core.paths.profilesPath()), QStringList{QStringLiteral("p1.yaml")});
}

// Worth a retry are time-outs, connection and unknown errors, and the statuses 408, 429 and 503. A
// 404, a cancelled request, a bad certificate or an answer that cannot be decoded would not
// improve by asking again.
void ProfileUpdateTest::fetchFailuresClassified_data() {
    QTest::addColumn<int>("kind"); // -1: not an HTTP failure
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("retryable");
    // The table column holds an int, so that -1 can stand beside the enum values.
    const auto k = [](HttpFailureKind kind) { return int(kind); };
    QTest::newRow("503") << k(HttpFailureKind::badResponse) << 503 << "" << true;
    QTest::newRow("429") << k(HttpFailureKind::badResponse) << 429 << "" << true;
    QTest::newRow("408") << k(HttpFailureKind::badResponse) << 408 << "" << true;
    QTest::newRow("404") << k(HttpFailureKind::badResponse) << 404 << "" << false;
    QTest::newRow("no status") << k(HttpFailureKind::badResponse) << 0 << "" << false;
    QTest::newRow("cancelled") << k(HttpFailureKind::cancelled) << 0 << "" << false;
    QTest::newRow("bad certificate") << k(HttpFailureKind::badCertificate) << 0 << "" << false;
    QTest::newRow("connect time-out") << k(HttpFailureKind::connectionTimeout) << 0 << "" << true;
    QTest::newRow("receive time-out") << k(HttpFailureKind::receiveTimeout) << 0 << "" << true;
    QTest::newRow("connection error") << k(HttpFailureKind::connectionError) << 0 << "" << true;
    QTest::newRow("unknown") << k(HttpFailureKind::unknown) << 0 << "" << true;
    QTest::newRow("socket") << -1 << 0 << "socket" << true;
    QTest::newRow("timeout") << -1 << 0 << "timeout" << true;
    QTest::newRow("malformed answer") << -1 << 0 << "decode" << false;
}

void ProfileUpdateTest::fetchFailuresClassified() {
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, other);
    QFETCH(bool, retryable);
    std::exception_ptr failure;
    try {
        if (kind >= 0) {
            std::optional<ApiResponse> response;
            // A status of 0 leaves the response empty, which is the "no status" row: a bad
            // response without a code is not retried. The 429 row builds a response with that
            // status and expects a retry.
            if (status) response = ApiResponse{"GET", QStringLiteral("/api/v1/subscribe/subscribe"), status};
            throw ApiRequestFailure(HttpFailureKind(kind), "GET",
                                    QStringLiteral("/api/v1/subscribe/subscribe"), QStringLiteral("failed"),
                                    response);
        }
        if (other == QStringLiteral("socket")) throw SocketError(QStringLiteral("reset"));
        if (other == QStringLiteral("timeout")) throw TimeoutError(QStringLiteral("slow"));
        // Reached by the "decode" row, the one left after the two checks above.
        throw DecodeError("bad");
    } catch (...) {
        // Keeps the exception with its real type, so the fetcher can throw exactly that one later.
        failure = std::current_exception();
    }
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine. Holding
    // it in this local keeps failure alive for the whole run.
    SubscriptionFetcher fetcher = [failure]() -> QCoro::Task<QString> {
        // The co_return after this is never reached, but it makes the lambda a coroutine. The
        // exception therefore ends up in the task instead of leaving the call itself.
        std::rethrow_exception(failure);
        co_return QString();
    };
    auto fetched = launch(fetchUpdateBytes(fetcher));
    QVERIFY(fetched.done());
    try {
        // Any other type fails the test, since callers decide about a retry from this one
        // exception.
        std::rethrow_exception(*fetched.error);
    } catch (const ProfileUpdateFetchException &e) {
        QCOMPARE(e.retryable(), retryable);
    } catch (...) {
        QFAIL("not a ProfileUpdateFetchException");
    }
}

} // namespace mv::test

/*
 * Runs the update check, the announcements and the feedback service against a fake backend that is
 * started once for the class. The fake answers with its defaults unless a scenario for the path
 * overrides them, and results are checked at both ends: what the service returned or threw, and
 * what the fake logged. Two recorders replace the parts that would reach the user, one for update
 * dialogs and one for opened links. The read mark is tested directly on the preferences, without
 * requests.
 */
#include "service_facilities_tests.h"

#include "platform/url_opener.h"
#include "services/announcement_service.h"
#include "services/feedback_service.h"
#include "services/update_service.h"
#include "support/test_main.h"

#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {

const QString kReadPath = QStringLiteral("/api/v1/announcement/read");
const QString kSubmitPath = QStringLiteral("/api/v1/feedback/submit");

// Keeps each offered update together with its forced flag and ends the dialog at once. Setting
// mounted to false before the check plays a screen that has gone away.
struct RecordingPrompt : UpdatePrompt {
    bool mounted = true;
    QList<std::pair<CheckUpdateResponse, bool>> shown;
    bool isMounted() const override { return mounted; }
    QCoro::Task<> showUpdateDialog(CheckUpdateResponse update, bool forced) override {
        shown << std::make_pair(update, forced);
        // Makes the function a coroutine; without it the body would have to build and return a
        // Task itself.
        co_return;
    }
};

// Reports success for any link, so a false from openDownload() can only come from its own check
// and not from the opener.
struct LinkRecorder : UrlOpener {
    QList<QUrl> opened;
    bool open(const QUrl &url) override {
        opened << url;
        return true;
    }
};

// The two flags are set independently, so a reply can also force an update while saying that there
// is none.
Json updateData(bool force, bool update) {
    return Json{{"title", "Marovane 2.0"},      {"version", "2.0.0"}, {"file_size", "50 MB"},
                {"release_date", "2026-02-01"}, {"download_url", ""}, {"force_update", force},
                {"is_update", update}};
}

// Returns the body of the newest request for the path, or a null value if there was none, which
// then fails the comparison.
Json loggedBody(ApiFixture &fx, const QString &path) {
    const Json entries = fx.logged(path);
    return entries.empty() ? Json() : Json::parse(entries.back().at("body").get<std::string>());
}

// The caller names only the exception type, as in thrownBy<ApiException>(task); T follows from the
// task. A task that does not end in time gives nullopt, so the result has to be checked before it
// is used.
template<class E, class T> std::optional<E> thrownBy(QCoro::Task<T> task) {
    auto out = start(std::move(task));
    if (!finish(15000, out)) return std::nullopt;
    return failureAs<E>(*out);
}

} // namespace

void UpdateAnnouncementFeedbackTest::initTestCase() {
    QString error;
    QVERIFY2(m_fx.startFake(&error), qPrintable(error));
}

// Qt Test calls this before each data row too, which lets every updateCheck row expect exactly one
// request.
void UpdateAnnouncementFeedbackTest::init() {
    m_fx.setUp();
}

void UpdateAnnouncementFeedbackTest::cleanup() {
    m_fx.tearDown();
}

// An empty reply column leaves the fake's default answer in place, which offers 1.1.0. Rows with
// shown 0 also require that the check ends without an exception; their forced column is not
// compared.
void UpdateAnnouncementFeedbackTest::updateCheck_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("mounted");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("forced");
    QTest::newRow("older client: soft update")
        << QByteArray() << QStringLiteral("1.0.0") << true << 1 << false;
    QTest::newRow("current client: nothing") << QByteArray() << QStringLiteral("1.1.0") << true << 0 << false;
    QTest::newRow("both flags: forced")
        << QByteArray(Json{{"code", 20000}, {"data", updateData(true, true)}}.dump().c_str())
        << QStringLiteral("1.1.0") << true << 1 << true;
    // force_update alone is enough to show the dialog, and to show it as forced.
    QTest::newRow("forced without is_update")
        << QByteArray(Json{{"code", 20000}, {"data", updateData(true, false)}}.dump().c_str())
        << QStringLiteral("1.1.0") << true << 1 << true;
    // Same reply and version as the first row, so only the missing screen can account for the
    // absent dialog.
    QTest::newRow("screen gone") << QByteArray() << QStringLiteral("1.0.0") << false << 0 << false;
    QTest::newRow("code 50000") << QByteArray(R"({"code":50000,"msg":"busy"})") << QStringLiteral("1.0.0")
                                << true << 0 << false;
    QTest::newRow("no data object") << QByteArray(R"({"code":20000,"msg":"ok"})") << QStringLiteral("1.0.0")
                                    << true << 0 << false;
    // file_size must be a string. The number 48 spoils the whole reply, although is_update is
    // true.
    QTest::newRow("file size as number")
        << QByteArray(R"({"code":20000,"data":{"file_size":48,"is_update":true}})") << QStringLiteral("1.0.0")
        << true << 0 << false;
}

void UpdateAnnouncementFeedbackTest::updateCheck() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, version);
    QFETCH(bool, mounted);
    QFETCH(int, shown);
    QFETCH(bool, forced);
    if (!reply.isEmpty())
        QVERIFY(m_fx.fake->addScenario(Json{{"path", UpdateService::kPath.toStdString()},
                                            {"body", Json::parse(reply.toStdString())}}) > 0);
    auto client = m_fx.makeClient();
    // Set before the check, since the default answer depends on it: 1.0.0 is offered an update and
    // 1.1.0 is not.
    client->setVersion(version);
    UpdateService updates(*client);
    RecordingPrompt prompt;
    prompt.mounted = mounted;
    awaitVoid(updates.checkAndShowUpdateDialog(prompt));
    // Holds for the failing rows as well: a check counts as done whatever came of it.
    QVERIFY(updates.hasChecked());
    // One request is expected even with the screen gone, so mounted decides about the dialog and
    // not about the request.
    QCOMPARE(m_fx.logged(UpdateService::kPath).size(), std::size_t(1));
    QCOMPARE(m_fx.logged(UpdateService::kPath).at(0).at("method").get<std::string>(), std::string("POST"));
    QCOMPARE(int(prompt.shown.size()), shown);
    if (shown) {
        QCOMPARE(prompt.shown.first().second, forced);
        // The texts below belong to the fake's default offer, so rows with a reply of their own
        // skip them.
        if (reply.isEmpty()) {
            const CheckUpdateResponse &offer = prompt.shown.first().first;
            QCOMPARE(offer.version, QStringLiteral("1.1.0"));
            QCOMPARE(offer.fileSize, QStringLiteral("48.2 MB"));
            QCOMPARE(offer.desc,
                     (QStringList{QStringLiteral("更稳定的连接"), QStringLiteral("修复已知问题")}));
        }
    }
}

// The 503 scenario has no use limit and stays until it is cleared. After that the fake would offer
// 1.1.0 to this 1.0.0 client, so a second request would show up both in the log and in the prompt.
void UpdateAnnouncementFeedbackTest::updateCheckRunsOncePerRun() {
    QVERIFY(m_fx.fake->addScenario(Json{{"path", UpdateService::kPath.toStdString()}, {"status", 503}}) > 0);
    auto client = m_fx.makeClient();
    client->setVersion(QStringLiteral("1.0.0"));
    UpdateService updates(*client);
    RecordingPrompt prompt;
    awaitVoid(updates.checkAndShowUpdateDialog(prompt));
    m_fx.fake->clearScenarios();
    awaitVoid(updates.checkAndShowUpdateDialog(prompt)); // a failed check is not repeated either
    QCOMPARE(m_fx.logged(UpdateService::kPath).size(), std::size_t(1));
    QVERIFY(prompt.shown.isEmpty());
}

void UpdateAnnouncementFeedbackTest::downloadOpensOnlyWebLinks() {
    LinkRecorder opener;
    auto installed = installService<UrlOpener>(opener);
    CheckUpdateResponse offer;
    // Each link fails for its own reason: empty, a local file, a script, no scheme at all, and
    // https without a host.
    for (const char *refused : {"", "file:///tmp/x.dmg", "javascript:alert(1)", "not a url", "https://"}) {
        offer.downloadUrl = QString::fromLatin1(refused);
        QVERIFY2(!UpdateService::openDownload(offer), refused);
    }
    // The false results alone would not show that the opener was left out of it.
    QVERIFY(opener.opened.isEmpty());
    offer.downloadUrl = QStringLiteral("https://download.example.test/Marovane-2.0.0.dmg");
    QVERIFY(UpdateService::openDownload(offer));
    QCOMPARE(opener.opened, QList<QUrl>{QUrl(offer.downloadUrl)});
}

void UpdateAnnouncementFeedbackTest::announcementReadAndRetryAfter40000() {
    auto client = m_fx.makeClient();
    QVERIFY(m_fx.signIn(*client).is_object());
    AnnouncementService announcements(*client);
    const auto current = await(announcements.getCurrentAnnouncement());
    QVERIFY(current.hasAnnouncement && current.announcement);
    QCOMPARE(current.announcement->version, qint64(3));
    QCOMPARE(current.announcement->title, QStringLiteral("服务升级通知"));

    QVERIFY(m_fx.fake->addScenario(Json{
                {"path", kReadPath.toStdString()}, {"code", 40000}, {"msg", "stale"}, {"times", 1}}) > 0);
    // The refusal reaches the caller and the service does not retry by itself: the log ends with 2
    // entries, one for each call made here.
    const auto refused = thrownBy<ApiException>(announcements.markAnnouncementRead(3));
    QVERIFY(refused);
    QCOMPARE(refused->code(), qint64(40000));
    const auto read = await(announcements.markAnnouncementRead(3));
    QVERIFY(read.read);
    QCOMPARE(read.version, qint64(3));
    // loggedBody() takes the newest entry, so this is the body of the accepted second call.
    MV_COMPARE_JSON(loggedBody(m_fx, kReadPath), (Json{{"version", 3}}));
    QCOMPARE(m_fx.logged(kReadPath).size(), std::size_t(2));
}

// Versions start at 1: marking 0 or -2 must not even create the key. After 7 the later 5 is
// ignored, so 3 and 7 count as read and 8 does not.
void UpdateAnnouncementFeedbackTest::readMarkNeverDecreases() {
    AnnouncementReadStore store(m_fx.prefs.get());
    QVERIFY(!await(store.hasRead(0)));
    awaitVoid(store.markRead(0));
    awaitVoid(store.markRead(-2));
    QVERIFY(!m_fx.prefs->store()->containsKey(AnnouncementReadStore::kKey));
    awaitVoid(store.markRead(7));
    awaitVoid(store.markRead(5));
    QCOMPARE(await(store.getLastReadVersion()), qint64(7));
    QVERIFY(await(store.hasRead(7)));
    QVERIFY(await(store.hasRead(3)));
    QVERIFY(!await(store.hasRead(8)));

    // Without a preferences store nothing is read or written, and nothing throws.
    Preferences unavailable(QStringLiteral("/proc/marovane-no-such-folder/prefs.json"));
    // No folder can be created under /proc on Linux, so the preferences above have no file to work
    // with.
    AnnouncementReadStore none(&unavailable);
    awaitVoid(none.markRead(4));
    QCOMPARE(await(none.getLastReadVersion()), qint64(0));
    QVERIFY(!await(none.hasRead(1)));
}

// There is no sign-in here: both feedback calls have to work without one.
void UpdateAnnouncementFeedbackTest::feedbackTypesAndSubmission() {
    auto client = m_fx.makeClient();
    FeedbackService feedback(*client);
    const auto types = await(feedback.getFeedbackTypes());
    QCOMPARE(types.size(), std::size_t(3));
    QCOMPARE(types[0].type, QStringLiteral("connection"));
    QCOMPARE(types[0].label, QStringLiteral("连接问题"));

    SubmitFeedbackRequest request{QStringLiteral("connection"), QStringLiteral("经常断线"), {}, std::nullopt};
    const auto answer = await(feedback.submitFeedback(request));
    QVERIFY(answer.feedbackId > 0);
    QVERIFY(!answer.submitTime.isEmpty());
    QCOMPARE(answer.message, QStringLiteral("感谢您的反馈，我们会尽快处理"));
    // An empty image list is sent as an empty array, while an unset email is left out of the body
    // rather than sent as null.
    MV_COMPARE_JSON(
        loggedBody(m_fx, kSubmitPath),
        (Json{{"feedback_type", "connection"}, {"description", "经常断线"}, {"images", Json::array()}}));

    request.email = QStringLiteral("me@example.test");
    const auto second = await(feedback.submitFeedback(request));
    // A higher id shows that the second submission was stored as a new entry and not answered with
    // the first.
    QVERIFY(second.feedbackId > answer.feedbackId);
    MV_COMPARE_JSON(loggedBody(m_fx, kSubmitPath), (Json{{"feedback_type", "connection"},
                                                         {"description", "经常断线"},
                                                         {"images", Json::array()},
                                                         {"email", "me@example.test"}}));
}

// Each service is given a failure on its own path, so the scenarios do not affect each other
// although they stay in place.
void UpdateAnnouncementFeedbackTest::backendErrorsReachTheCaller() {
    auto client = m_fx.makeClient();
    FeedbackService feedback(*client);
    AnnouncementService announcements(*client);
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kSubmitPath.toStdString()}, {"code", 40004}, {"msg", "x"}}) >
            0);
    SubmitFeedbackRequest request{QStringLiteral("other"), QStringLiteral("text"), {}, std::nullopt};
    const auto refused = thrownBy<ApiException>(feedback.submitFeedback(request));
    QVERIFY(refused);
    // Code and message have to arrive exactly as the backend sent them.
    QCOMPARE(refused->code(), qint64(40004));
    QCOMPARE(refused->message(), QStringLiteral("x"));

    // The types are strict records: a type without its label fails the whole list.
    QVERIFY(m_fx.fake->addScenario(
                Json{{"path", "/api/v1/feedback/types"},
                     {"body", {{"code", 20000}, {"types", {{{"type", "a"}, {"description", "d"}}}}}}}) > 0);
    // The reply carries the success code 20000, so the error comes from decoding the record and
    // has a type different from a backend refusal.
    QVERIFY(thrownBy<DecodeError>(feedback.getFeedbackTypes()));

    QVERIFY(m_fx.fake->addScenario(
                Json{{"path", "/api/v1/announcement/current"}, {"code", 50001}, {"msg", "down"}}) > 0);
    const auto down = thrownBy<ApiException>(announcements.getCurrentAnnouncement());
    QVERIFY(down);
    QCOMPARE(down->code(), qint64(50001));
}

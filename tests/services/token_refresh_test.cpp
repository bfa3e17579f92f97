/*
 * Exercises how the API client replaces an expired sign-in, against a fake backend that is started
 * once and logs the requests it gets. A test signs in through the fixture, forces a state on the
 * fake (expired tokens, a fixed status, a held reply), starts client calls and then compares their
 * outcomes with the request log and the stored session. Replies marked "hold" wait for release(),
 * which fixes the order of events that would otherwise be a race. Where silence matters, a
 * DiagnosticSink created after the sign-in must stay empty.
 */
#include "api_client_tests.h"

#include "platform/stored_auth_session.h"
#include "support/diagnostic_sink.h"

#include <QCryptographicHash>
#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {
const QString kRefresh = QStringLiteral("/api/v1/auth/refresh-token");
const QString kUserInfo = QStringLiteral("/api/v1/user/info");

// A missing key or a value that is not a string gives an empty string, so a wrong reply ends in a
// failed comparison instead of a JSON exception.
QString text(const Json &j, const char *key) {
    return j.contains(key) && j[key].is_string() ? QString::fromStdString(j[key].get<std::string>())
                                                 : QString();
}

// Parses with exceptions off: a malformed body becomes a discarded value, for which text() then
// returns an empty string.
Json bodyOf(const Json &entry) {
    return Json::parse(entry.value("body", std::string()), nullptr, false);
}

// Matches the whole title, so other reports in the same sink do not change the count.
int refreshReportsTitled(const DiagnosticSink &sink, const QString &title) {
    int n = 0;
    for (const auto &e : sink.events)
        n += e.title == title ? 1 : 0;
    return n;
}
} // namespace

// A failure here makes Qt Test skip the test functions, none of which can work without the fake.
void TokenRefreshTest::initTestCase() {
    QString error;
    QVERIFY2(m_fx.startFake(&error), qPrintable(error));
}

// The tests compare absolute request counts and stored tokens, so each one depends on starting
// without leftovers from the one before.
void TokenRefreshTest::init() {
    m_fx.setUp();
}

void TokenRefreshTest::cleanup() {
    m_fx.tearDown();
}

// Five requests meet the same expired token. A client that refreshed once per 401 would send up to
// five refreshes, the later ones with a refresh token that had already been replaced.
void TokenRefreshTest::concurrentUnauthorizedShareOneRefresh() {
    auto client = m_fx.makeClient();
    const Json login = m_fx.signIn(*client);
    QVERIFY(login.is_object());
    const QString oldToken = text(login, "token");
    // The count of 1 proves that the fake knew this token. Otherwise the requests below could
    // succeed at once and the test would never reach a refresh.
    QVERIFY(
        m_fx.fake->control("POST", QStringLiteral("expire-tokens"), Json{{"token", oldToken.toStdString()}})
            .value("expired", 0) == 1);
    DiagnosticSink sink;
    const QStringList paths{kUserInfo, QStringLiteral("/api/v1/coin/balance"),
                            QStringLiteral("/api/v1/points/balance"), QStringLiteral("/api/v1/invite/stats"),
                            QStringLiteral("/api/v1/plan/my")};
    std::vector<std::shared_ptr<Outcome<Json>>> outcomes;
    // All requests are started before any is waited for. Waiting inside this loop would let the
    // first refresh finish before the second request left.
    for (const QString &p : paths)
        outcomes.push_back(start(client->get(p)));
    for (const auto &o : outcomes)
        QVERIFY(finish(20000, o));
    for (const auto &o : outcomes) {
        QVERIFY(!o->error);
        QVERIFY(o->value->is_object());
    }
    const Json refreshes = m_fx.logged(kRefresh);
    // QCOMPARE leaves the function on a mismatch, so the index on the next line is reached only
    // when there is exactly one entry.
    QCOMPARE(refreshes.size(), std::size_t(1));
    QCOMPARE(text(bodyOf(refreshes[0]), "refresh_token"), text(login, "refresh_token"));

    const StoredAuthSession stored = m_fx.storedSession();
    QVERIFY(stored.token && *stored.token != oldToken);
    QVERIFY(stored.refreshToken && *stored.refreshToken != text(login, "refresh_token"));
    for (const QString &p : paths) {
        // Each went out once with the expired token and once, re-sent, with the new one.
        const Json log = m_fx.logged(p);
        QCOMPARE(log.size(), std::size_t(2));
        // The header is compared with the bare token: it carries no scheme word in front.
        QCOMPARE(QString::fromStdString(log[0]["headers"]["authorization"].get<std::string>()), oldToken);
        QCOMPARE(QString::fromStdString(log[1]["headers"]["authorization"].get<std::string>()),
                 *stored.token);
    }
    // The checkpoint belongs to a refresh whose result is still unknown, so a completed one has to
    // remove it.
    QVERIFY(!m_fx.prefs->store()->containsKey(ApiClient::kCheckpointKey));
    QCOMPARE(int(sink.events.size()), 0);
}

// Covers a refresh whose reply is lost: the client gives up while the backend still handles the
// request. The retry must repeat the request id, or it would present a refresh token that the
// backend has already rotated away.
void TokenRefreshTest::repeatedRefreshSendsTheSameRequestId() {
    auto client = m_fx.makeClient();
    const Json login = m_fx.signIn(*client);
    const QString refreshToken = text(login, "refresh_token");
    // Limited to one use, so the retry after the restart is answered normally.
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kRefresh.toStdString()}, {"hold", true}, {"times", 1}}) > 0);

    DiagnosticSink sink;
    auto first = start(client->refreshTokenSingleFlight());
    // Once the fake holds the request, no reply can have arrived, so a checkpoint found now was
    // written before the result was known.
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.fake->held().contains(kRefresh), 10000);
    // The checkpoint names the refresh token by its hash only.
    const Json checkpoint = Json::parse(
        m_fx.prefs->store()->getString(ApiClient::kCheckpointKey).value_or(QString()).toStdString());
    // SHA-256 over the UTF-8 bytes of the token, as 64 lower-case hex digits.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(refreshToken.toUtf8(), QCryptographicHash::Sha256).toHex());
    QCOMPARE(text(checkpoint, "token_hash"), hash);
    const QString requestId = text(checkpoint, "request_id");
    // Also rules out an empty id: text() returns an empty string for a missing key, and two
    // missing ids would compare equal further down.
    QVERIFY(QRegularExpression(QStringLiteral("^[a-f0-9]{32}$")).match(requestId).hasMatch());

    // The clock is moved by hand, so the time-out costs no real waiting. It may move only once the
    // request is out, because a time limit that starts after the jump would not be reached.
    m_fx.clock->clock.advance(std::chrono::seconds(31)); // no reply within the receive limit
    QVERIFY(finish(20000, first));
    QCOMPARE(*first->value, TokenRefreshResult::transientFailure);
    QCOMPARE(refreshReportsTitled(sink, QStringLiteral("刷新 Token 失败")), 1);
    // A transient failure leaves open whether the backend acted, so the id has to survive for the
    // next attempt.
    QVERIFY(m_fx.prefs->store()->containsKey(ApiClient::kCheckpointKey));
    QCOMPARE(m_fx.storedSession().refreshToken, std::optional<QString>(refreshToken)); // nothing written
    m_fx.fake->release(kRefresh); // the backend handles it after all (and rotates the tokens)

    // After a restart the next refresh sends the same id and gets the same tokens.
    client.reset();
    // The new client shares only stored data with the destroyed one, so an equal request id can
    // come only from the checkpoint.
    auto restarted = m_fx.makeClient();
    QCOMPARE(await(restarted->refreshTokenSingleFlight()), TokenRefreshResult::refreshed);
    const Json refreshes = m_fx.logged(kRefresh);
    QCOMPARE(refreshes.size(), std::size_t(2));
    for (const Json &r : refreshes)
        QCOMPARE(text(bodyOf(r), "request_id"), requestId);
    // Asks the fake directly with the same token and id to learn which tokens belong to that pair.
    // The log was read before this, so the extra request does not disturb the count of 2.
    const Json again = m_fx.fake
                           ->api("POST", kRefresh,
                                 Json{{"refresh_token", refreshToken.toStdString()},
                                      {"request_id", requestId.toStdString()}})
                           .json()["data"];
    const StoredAuthSession stored = m_fx.storedSession();
    QCOMPARE(stored.token, std::optional<QString>(text(again, "token")));
    QCOMPARE(stored.refreshToken, std::optional<QString>(text(again, "refresh_token")));
    QVERIFY(*stored.token != text(login, "token"));
    QVERIFY(!m_fx.prefs->store()->containsKey(ApiClient::kCheckpointKey));
}

// The steps build on each other: the session saved after the successful refresh is the one that
// the rejected refresh must leave untouched.
void TokenRefreshTest::refreshOutcomes() {
    auto client = m_fx.makeClient();
    // No stored refresh token: nothing to do, no request.
    QCOMPARE(await(client->refreshTokenSingleFlight()), TokenRefreshResult::unavailable);
    QCOMPARE(m_fx.logged(kRefresh).size(), std::size_t(0));

    // A reply without a new refresh token keeps the one that was sent.
    const Json login = m_fx.signIn(*client);
    QVERIFY(m_fx.fake->addScenario(
                Json{{"path", kRefresh.toStdString()}, {"variant", "no_refresh_token"}, {"times", 1}}) > 0);
    QCOMPARE(await(client->refreshTokenSingleFlight()), TokenRefreshResult::refreshed);
    StoredAuthSession stored = m_fx.storedSession();
    QCOMPARE(stored.refreshToken, std::optional<QString>(text(login, "refresh_token")));
    QVERIFY(stored.token && *stored.token != text(login, "token"));

    // A rejected refresh token: the 401 reaches the caller unreported, the
    // stored sign-in stays for the account session to decide.
    QVERIFY(m_fx.fake->control("POST", QStringLiteral("revoke-refresh"), Json::object()).value("ok", false));
    // Both controls are needed. With only the refresh token revoked, the request below would
    // succeed with its valid access token and never try a refresh.
    m_fx.fake->control("POST", QStringLiteral("expire-tokens"), Json::object());
    DiagnosticSink sink;
    auto o = start(client->get(kUserInfo));
    QVERIFY(finish(20000, o));
    const auto f = failureAs<ApiRequestFailure>(*o);
    QVERIFY(f);
    QCOMPARE(f->kind(), HttpFailureKind::badResponse);
    QCOMPARE(f->statusCode(), std::optional<int>(401));
    QCOMPARE(int(sink.events.size()), 0);
    QCOMPARE(m_fx.storedSession(), stored);
    // A refused refresh token is reported as invalid, apart from transientFailure, which leaves
    // room for another try.
    QCOMPARE(await(client->refreshTokenSingleFlight()), TokenRefreshResult::invalid);
}

// A 401 only calls for a refresh if the request carried the token that is still stored. For an
// older token the client has to re-send with the stored one.
void TokenRefreshTest::staleTokenIsResentWithoutRefresh() {
    auto client = m_fx.makeClient();
    const Json login = m_fx.signIn(*client);
    // Sent with the first token; answered 401 only after the token was refreshed.
    QVERIFY(m_fx.fake->addScenario(
                Json{{"path", kUserInfo.toStdString()}, {"hold", true}, {"status", 401}, {"times", 1}}) > 0);
    auto o = start(client->get(kUserInfo));
    // Makes sure the request has left with the first token before the refresh replaces it.
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.fake->held().contains(kUserInfo), 10000);
    QCOMPARE(await(client->refreshTokenSingleFlight()), TokenRefreshResult::refreshed);
    // Released only after the refresh has ended. An earlier 401 would concern the current token
    // and lead into the ordinary refresh path.
    m_fx.fake->release(kUserInfo);
    QVERIFY(finish(20000, o));
    QVERIFY(!o->error && o->value->is_object());
    QCOMPARE(m_fx.logged(kRefresh).size(), std::size_t(1)); // only the one asked for above
    const Json log = m_fx.logged(kUserInfo);
    QCOMPARE(log.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(log[0]["headers"]["authorization"].get<std::string>()),
             text(login, "token"));
    QCOMPARE(QString::fromStdString(log[1]["headers"]["authorization"].get<std::string>()),
             *m_fx.storedSession().token);
}

// Three ways for a session change to overtake a request share one sink, so the final count of 0
// covers them all.
void TokenRefreshTest::sessionChangeCancelsQuietly() {
    auto client = m_fx.makeClient();
    const Json login = m_fx.signIn(*client);
    DiagnosticSink sink;

    // A request in flight when the session changes ends at once, quietly.
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kUserInfo.toStdString()}, {"hold", true}, {"times", 1}}) >
            0);
    auto inFlight = start(client->get(kUserInfo));
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.fake->held().contains(kUserInfo), 10000);
    client->invalidateAuthSession();
    QVERIFY(finish(20000, inFlight));
    auto f = failureAs<ApiRequestFailure>(*inFlight);
    QVERIFY(f && f->isSupersededSession());
    QCOMPARE(f->message(), QStringLiteral("Authentication session changed"));
    QVERIFY(isQuietCancellation(inFlight->error));
    // An empty optional means that there is no text to show the user.
    QCOMPARE(userFacingApiMessage(inFlight->error), std::optional<QString>());
    m_fx.fake->release(kUserInfo);

    // A request stamped with an older generation never goes out.
    ApiRequestOptions old;
    old.generation = client->generation() - 1;
    auto stale = start(client->get(QStringLiteral("/api/v1/coin/balance"), {}, old));
    QVERIFY(finish(20000, stale));
    QVERIFY(isQuietCancellation(stale->error));
    QCOMPARE(m_fx.logged(QStringLiteral("/api/v1/coin/balance")).size(), std::size_t(0));

    // Signing out while a refresh is in flight: the waiting request ends
    // quietly and the refreshed tokens are never stored.
    m_fx.fake->control("POST", QStringLiteral("expire-tokens"), Json::object());
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kRefresh.toStdString()}, {"hold", true}, {"times", 1}}) > 0);
    auto waiting = start(client->get(kUserInfo));
    // The refresh is sent because of the 401, so once it is held the request above is known to be
    // waiting for it.
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.fake->held().contains(kRefresh), 10000);
    auto signOut = start(ended(client->clearToken()));
    // Both must end while the refresh is still held, so neither may depend on its reply.
    QVERIFY(finish(20000, waiting, signOut));
    QVERIFY(!signOut->error);
    QVERIFY(isQuietCancellation(waiting->error));
    m_fx.fake->release(kRefresh);
    // Compared after the release, against a session without tokens.
    QCOMPARE(m_fx.storedSession(), StoredAuthSession{});
    QCOMPARE(int(sink.events.size()), 0);
    Q_UNUSED(login);
}

// The first post is held at the fake, which gives the second every chance to overtake it if the
// client did not queue them.
void TokenRefreshTest::loginPostsGoOutOneAtATime() {
    auto client = m_fx.makeClient();
    const QString login = QStringLiteral("/api/v1/auth/login");
    QVERIFY(m_fx.fake->addScenario(Json{{"path", login.toStdString()}, {"hold", true}, {"times", 1}}) > 0);
    const Json body{{"mach_code", "LOGINQUEUE01"}};
    auto first = start(client->post(login, body));
    auto second = start(client->post(login, body));
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.fake->held().contains(login), 10000);
    QVERIFY(!finish(300, second));
    // A held request is already in the log, so a count of 1 means that the second has not been
    // sent, not merely that it is unanswered.
    QCOMPARE(m_fx.logged(login).size(), std::size_t(1)); // the second waits for the first
    m_fx.fake->release(login);
    QVERIFY(finish(20000, first, second));
    QVERIFY(!first->error && !second->error);
    QCOMPARE(m_fx.logged(login).size(), std::size_t(2));
}

// Goes through the three results. Code 40002 in a reply means the token is bad, while status 503
// says nothing about it and must not count as invalid.
void TokenRefreshTest::validateToken() {
    auto client = m_fx.makeClient();
    QCOMPARE(await(client->validateToken()), TokenValidateResult::invalid); // nothing stored: no request
    QCOMPARE(m_fx.logged(kUserInfo).size(), std::size_t(0));
    m_fx.signIn(*client);
    QCOMPARE(await(client->validateToken()), TokenValidateResult::valid);
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kUserInfo.toStdString()}, {"code", 40002}, {"times", 1}}) >
            0);
    QCOMPARE(await(client->validateToken()), TokenValidateResult::invalid);
    QVERIFY(m_fx.fake->addScenario(Json{{"path", kUserInfo.toStdString()}, {"status", 503}, {"times", 1}}) >
            0);
    QCOMPARE(await(client->validateToken()), TokenValidateResult::networkError);
    // An exception about the stored token concerns the current sign-in; one
    // about an earlier token or generation does not.
    const QString token = await(client->readAuthTokens()).value(QStringLiteral("token")).toString();
    // Token and generation both match here. The next two checks spoil one each: a token with an x
    // added, then a generation one lower.
    QVERIFY(
        await(client->isCurrentAuthenticationError(ApiException(40002, {}, token, client->generation()))));
    QVERIFY(!await(client->isCurrentAuthenticationError(ApiException(40002, {}, token + u'x'))));
    QVERIFY(!await(
        client->isCurrentAuthenticationError(ApiException(40002, {}, token, client->generation() - 1))));
    // An exception that names neither token nor generation counts as being about the current
    // sign-in.
    QVERIFY(await(client->isCurrentAuthenticationError(ApiException(40002, {}))));
}

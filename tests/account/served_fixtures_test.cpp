/*
 * Starts one fake backend process, signs in as its demo account, and runs a test row for each
 * entry of a table that pairs fixture names with a reader. A reader fetches live replies through
 * Ctx, which unwraps the envelope, and passes the data to the client's decoders, to a table of
 * allowed JSON kinds, or to both; an exception fails its row. One further row, with index -1, asks
 * the fake for nothing and checks that the fixture files on disk hold no top-level key the table
 * leaves out. The rows share the process and its token, so they do not start from a fresh backend.
 */
#include "account_tests.h"
#include "support/fake_backend_process.h"

#include "common/app_exception.h"
#include "common/yaml.h"
#include "models/account/ad.h"
#include "models/account/announcement.h"
#include "models/account/app_config.h"
#include "models/account/balances.h"
#include "models/account/check_update.h"
#include "models/account/feedback.h"
#include "models/account/invite.h"
#include "models/account/order_status.h"
#include "models/account/page_data.h"
#include "models/account/plan.h"
#include "models/account/traffic_exchange.h"
#include "models/account/user_info.h"
#include "models/account/user_session.h"
#include "services/account_replies.h"

#include <QFile>
#include <QTest>
#include <QUuid>

#include <functional>
#include <optional>
#include <set>

using namespace mv;
using mv::test::FakeBackendProcess;
using mv::test::HttpResult;

namespace {

// JSON kinds of the record tables, for replies the client has no record of
// its own yet (or reads tolerantly).
enum Kind : unsigned { Int = 1, Text = 2, Bool = 4, Number = 8, Object = 16, Array = 32 };

// `kinds` is an OR of Kind bits, so one key may be allowed several forms: `Text | Object | Array`
// accepts any of the three.
struct KeyKind {
    const char *key;
    unsigned kinds;
};

// One matching bit is enough. Int takes signed and unsigned integers but not 3.0, while Number
// takes integers and fractions alike. A null matches no bit, so a key that is present but null
// counts as the wrong kind.
bool hasKind(const Json &v, unsigned kinds) {
    return ((kinds & Int) && (v.is_number_integer() || v.is_number_unsigned())) ||
           ((kinds & Text) && v.is_string()) || ((kinds & Bool) && v.is_boolean()) ||
           ((kinds & Number) && v.is_number()) || ((kinds & Object) && v.is_object()) ||
           ((kinds & Array) && v.is_array());
}

/// Every key of the table present and of one of its kinds; a DecodeError naming the first that is not.
void checkKeys(const Json &object, std::initializer_list<KeyKind> table, const std::string &path) {
    // The shape is settled first because find() on a value that is no object just gives end(),
    // which would be reported as a missing key.
    if (!object.is_object()) throw DecodeError(path + ": expected an object");
    for (const KeyKind &k : table) {
        const auto it = object.find(k.key);
        // Only the keys in the table are looked at; an additional key in the reply does not fail
        // the check.
        if (it == object.end()) throw DecodeError(path + "." + k.key + ": missing");
        if (!hasKind(*it, k.kinds)) throw DecodeError(path + "." + k.key + ": wrong kind, got " + it->dump());
    }
}

/// What one served reply needs: the fake, a signed-in token, and the reply checks.
struct Ctx {
    // Held by reference, so a Ctx must not outlive the process object; each row builds its own on
    // the stack.
    FakeBackendProcess &fake;
    // The sign-in that data() uses when its caller names no other.
    QString token;

    /// The "data" of a successful envelope; a DecodeError otherwise.
    Json data(const QByteArray &method, const QString &path, const Json &body = nullptr,
              const std::optional<QString> &as = std::nullopt) {
        // Passing QString() as `as` is not the same as leaving it out: the optional is then
        // engaged, so the empty token replaces the signed-in one. The guest login depends on this.
        const HttpResult r = fake.api(method, path, body, as.value_or(token));
        const Json envelope = r.json();
        // The object test has to come before value(), which throws on other JSON types. A missing
        // `code` reads as 0 and is refused like any other code that is not 20000.
        if (r.status != 200 || !envelope.is_object() || envelope.value("code", 0) != 20000)
            throw DecodeError(QStringLiteral("%1 %2 answered %3: %4")
                                  .arg(QString::fromLatin1(method), path)
                                  .arg(r.status)
                                  .arg(QString::fromUtf8(r.body.left(300))));
        // An envelope without `data` is returned whole, so the reader then sees `code` and its
        // neighbours, not a null.
        return envelope.contains("data") ? envelope["data"] : envelope;
    }
};

/// One endpoint of the fake: the fixture entries it serves and how the
/// client's readers take its reply.
struct Served {
    const char *name;
    // Top-level keys of the fixture files. Only the coverage row uses this list, and it cannot
    // tell what `read` really fetches, so keep the two in step when either changes.
    std::vector<std::string> fixtures;
    // Returning means the reply was accepted; a failure is signalled by throwing.
    std::function<void(Ctx &)> read;
};

// The path carries the item's index, so a failure can read `data.list[2].sort: missing` and point
// at one entry.
void adItem(const Json &ad, const std::string &path) {
    checkKeys(ad,
              {{"ad_id", Int},
               {"ad_name", Text},
               {"platform", Int},
               {"position_key", Text},
               {"sort", Int},
               {"icon_name", Text},
               {"icon_desc", Text},
               {"ad_type", Int},
               {"file_url", Text},
               {"file_type", Int},
               {"file_ext", Int},
               {"remark", Text},
               {"route_type", Int},
               {"target", Text | Object | Array}},
              path);
}

// The table is built on the first call and then kept, so the index stored by the data function
// picks the same entry when the test runs.
const std::vector<Served> &servedTable() {
    static const std::vector<Served> table = {
        {"user info",
         {"demo_user", "demo_subscription"},
         [](Ctx &c) {
             // The subscription is tested separately because a user record can decode without one,
             // and the row would then pass with no subscription in the reply.
             if (!fromJson<UserInfo>(c.data("GET", "/api/v1/user/info")).subscribeInfo)
                 throw DecodeError("subscribe_info missing");
         }},
        {"guest user info",
         {"guest_user", "guest_subscription"},
         [](Ctx &c) {
             // Sent with an empty token, since this login must not go out as the demo user.
             const Json login =
                 c.data("POST", "/api/v1/auth/login", Json{{"mach_code", "FIXTUREGUEST01"}}, QString());
             // loginData() takes a status and a whole envelope, but data() has already removed the
             // envelope, so the payload is wrapped in `data` again.
             const QString guest =
                 QString::fromStdString(account_api::loginData(200, Json{{"data", login}})["token"]);
             // The guest's token is passed explicitly; the default would fetch the demo user a
             // second time.
             fromJson<UserInfo>(c.data("GET", "/api/v1/user/info", nullptr, guest));
         }},
        {"balances",
         {"demo_balances"},
         [](Ctx &c) {
             // Both balances come from the one `demo_balances` fixture, so this row needs both
             // endpoints to cover it.
             fromJson<CoinBalance>(c.data("GET", "/api/v1/coin/balance"));
             fromJson<PointsBalance>(c.data("GET", "/api/v1/points/balance"));
         }},
        {"sessions",
         {"demo_other_sessions"},
         [](Ctx &c) { fromJson<UserSessionListResult>(c.data("GET", "/api/v1/user/sessions")); }},
        {"invite stats",
         {"invite_stats"},
         [](Ctx &c) { fromJson<InviteStats>(c.data("GET", "/api/v1/invite/stats")); }},
        {"invite progress",
         {"invite_progress"},
         [](Ctx &c) { fromJson<InviteProgress>(c.data("GET", "/api/v1/invite/progress")); }},
        {"invite reward tiers",
         {"invite_reward_tiers"},
         [](Ctx &c) { fromJson<InviteRewardConfig>(c.data("GET", "/api/v1/invite/reward-config")); }},
        {"reward records",
         {"reward_records"},
         [](Ctx &c) {
             decodePage<RewardRecordItem>(c.data("GET", "/api/v1/invite/reward-records?page=1&page_size=100"),
                                          PageRules{});
         }},
        {"invite list",
         {"invite_list"},
         [](Ctx &c) {
             // The page rules differ between the paged endpoints, so a new row should not simply
             // copy them from its neighbour.
             decodePage<InviteItem>(c.data("GET", "/api/v1/invite/list?page=1&page_size=100"),
                                    PageRules{true, true, true});
         }},
        {"fill invite code",
         {"issued_invite_codes"},
         [](Ctx &c) {
             const Json data = c.data("POST", "/api/v1/invite/fill-code", Json{{"invite_code", "ABCD1234"}});
             // dataObject() expects an envelope too, hence the wrapping. The key table then stands
             // in for a client record.
             checkKeys(account_api::dataObject(Json{{"data", data}}), {{"inviter_name", Text}}, "data");
         }},
        {"plan list",
         {"plans"},
         [](Ctx &c) { account_api::readPlanList(c.data("GET", "/api/v1/plan/list")); }},
        {"pay methods",
         {"pay_methods"},
         [](Ctx &c) { fromJson<std::vector<PayMethodConfig>>(c.data("GET", "/api/v1/config/pay-methods")); }},
        {"my plans",
         {"demo_plans"},
         [](Ctx &c) {
             decodePage<UserPlan>(c.data("GET", "/api/v1/plan/my?page=1&page_size=100"),
                                  PageRules{false, false, true});
         }},
        {"plan orders",
         {"usdt_pay_type", "usdt_details"},
         [](Ctx &c) {
             // Both payment routes are walked: type 1 has only the plan order status, while 9001
             // is the USDT type and has a status endpoint of its own as well.
             for (const int payType : {1, 9001}) {
                 const Json order =
                     c.data("POST", "/api/v1/plan/order/create", Json{{"plan_id", 1}, {"pay_type", payType}});
                 // The status request needs the number of the order just created. at() throws if
                 // it is absent, which fails the row here and not at the later request.
                 const QString orderNo = QString::fromStdString(order.at("order_no").get<std::string>());
                 fromJson<PlanOrderStatus>(c.data("GET", "/api/v1/plan/order/status?order_no=" + orderNo));
                 if (payType == 9001)
                     fromJson<UsdtOrderStatus>(
                         c.data("GET", "/api/v1/order/usdt/status?order_no=" + orderNo));
             }
         }},
        {"coin recharge",
         {"recharge_products"},
         [](Ctx &c) {
             const Json order =
                 c.data("POST", "/api/v1/order/create", Json{{"product_id", 11}, {"pay_type", 1}});
             const QString orderNo = QString::fromStdString(order.at("order_no").get<std::string>());
             fromJson<RechargeOrderStatus>(c.data("GET", "/api/v1/order/status?order_no=" + orderNo));
         }},
        {"traffic exchange",
         {"traffic_exchange_options"},
         [](Ctx &c) {
             // The amount to exchange is taken from the first offer, so the row keeps working when
             // the fixture's amounts change.
             const auto offers =
                 TrafficExchangeOption::listFromJson(c.data("GET", "/api/v1/plan/traffic-exchange/options"));
             // A new id for each run; the receipt is then read against this id and the requested
             // amount, not just decoded.
             const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
             const Json data =
                 c.data("POST", "/api/v1/plan/traffic-exchange",
                        Json{{"request_id", id.toStdString()}, {"traffic_gb", offers.at(0).trafficGb}});
             TrafficExchangeReceipt::fromResponse(data, id, offers.at(0).trafficGb);
         }},
        {"app config",
         {"app_config"},
         [](Ctx &c) { fromJson<AppConfig>(c.data("GET", "/api/v1/config/app")); }},
        {"subscription",
         {"subscription_yaml"},
         [](Ctx &c) {
             // Bypasses data() because this endpoint can answer with bare YAML in place of an
             // envelope. The subscription reader gets the body and content type as they arrived.
             const HttpResult r = c.fake.api("GET", "/api/v1/subscribe/subscribe", nullptr, c.token);
             const auto reply = account_api::readSubscriptionReply(r.body, r.header("Content-Type"));
             const Json profile = Yaml::decode(reply.text.toStdString());
             if (!profile["proxies"].is_array() || profile["proxies"].empty())
                 throw DecodeError("no proxies");
         }},
        {"ad switches",
         {"ad_switches"},
         [](Ctx &c) {
             fromJson<AdSwitches>(c.data("GET", "/api/v1/ad/switches"));
             // A switch may arrive as a boolean, a number or a text; an absent key, a null or an
             // object fails.
             checkKeys(c.data("GET", "/api/v1/ad/switches"),
                       {{"splash_enabled", Bool | Number | Text},
                        {"popup_enabled", Bool | Number | Text},
                        {"banner_enabled", Bool | Number | Text},
                        {"icon_enabled", Bool | Number | Text}},
                       "data");
         }},
        {"ad list",
         {"ad_list"},
         [](Ctx &c) {
             // Ads are requested by type, so four requests are made. A type with an empty list
             // passes, because the item loop then runs zero times.
             for (int type = 1; type <= 4; ++type) {
                 const Json data =
                     c.data("GET", QStringLiteral("/api/v1/ad/list?position_key=HOME&ad_type=%1").arg(type));
                 // Confirms that `list` is an array before the loop below indexes it.
                 checkKeys(data, {{"list", Array}}, "data");
                 for (std::size_t i = 0; i < data["list"].size(); ++i)
                     adItem(data["list"][i], "data.list[" + std::to_string(i) + "]");
                 adItemsFromJson(data["list"]);
             }
         }},
        {"update check",
         {"update"},
         [](Ctx &c) {
             const Json data = c.data("POST", "/api/v1/config/check-update");
             fromJson<CheckUpdateResponse>(data);
             checkKeys(data,
                       {{"title", Text},
                        {"version", Text},
                        {"file_size", Text},
                        {"release_date", Text},
                        {"download_url", Text},
                        {"desc", Array},
                        {"force_update", Bool},
                        {"is_update", Bool}},
                       "data");
             // The key table can only say that `desc` is an array; what its entries are has to be
             // checked one by one.
             for (const Json &line : data["desc"])
                 if (!line.is_string()) throw DecodeError("data.desc: expected texts");
         }},
        {"announcement",
         {"announcement"},
         [](Ctx &c) {
             const Json data = c.data("GET", "/api/v1/announcement/current");
             // The client's reader is tolerant, so the table's kinds are checked as well.
             if (!fromJson<CurrentAnnouncementResult>(data).announcement)
                 throw DecodeError("no announcement");
             // The outer check comes first, as it establishes that `announcement` is an object
             // before its own keys are examined.
             checkKeys(data, {{"has_announcement", Bool}, {"announcement", Object}}, "data");
             checkKeys(data["announcement"],
                       {{"title", Text}, {"content", Text}, {"version", Int}, {"updated_at", Text}},
                       "data.announcement");
             fromJson<AnnouncementReadResult>(
                 c.data("POST", "/api/v1/announcement/read", Json{{"version", 3}}));
         }},
        {"feedback types",
         {"feedback_types"},
         [](Ctx &c) {
             // The list sits one level down, under `types`, and at() throws if that key is gone.
             const Json top = c.data("GET", "/api/v1/feedback/types");
             fromJson<std::vector<FeedbackType>>(top.at("types"));
         }},
    };
    return table;
}

// Does not throw for a bad file: one that cannot be opened gives null, and malformed JSON gives a
// discarded value. Neither is an object, so the caller's is_object() check catches both.
Json servedFixtureFile(const char *name) {
    QFile f(QStringLiteral(MAROVANE_TEST_DATA "/../../stand-ins/backend/fixtures/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

} // namespace

// Constructor and destructor are defaulted here, where FakeBackendProcess is a complete type, as
// deleting it through the smart pointer requires.
ServedFixturesTest::ServedFixturesTest() = default;
ServedFixturesTest::~ServedFixturesTest() = default;

// Runs once before the rows. The process has to be up before the demo login, and a failed check
// here keeps Qt Test from running the rows.
void ServedFixturesTest::initTestCase() {
    m_fake = std::make_unique<FakeBackendProcess>();
    QString error;
    QVERIFY2(m_fake->start(&error), qPrintable(error));
    m_token = QString::fromStdString(m_fake->loginDemo()["token"]);
    QVERIFY(!m_token.isEmpty());
}

// A row holds just a table index, as the readers themselves are no test data type; -1 selects the
// coverage check.
void ServedFixturesTest::servedRepliesReadStrictly_data() {
    QTest::addColumn<int>("index");
    const auto &table = servedTable();
    for (int i = 0; i < int(table.size()); ++i)
        QTest::newRow(table[std::size_t(i)].name) << i;
    QTest::newRow("every fixture has a row") << -1;
}

// Every fixture the fake serves, as the fake serves it, through the client's
// own readers (or the record table's keys and kinds where the client has no
// record yet), so that the fake's data and the client cannot drift apart.
void ServedFixturesTest::servedRepliesReadStrictly() {
    QFETCH(int, index);
    const auto &table = servedTable();
    if (index < 0) {
        // A set, so a fixture named by several rows counts once.
        std::set<std::string> covered;
        for (const Served &s : table)
            covered.insert(s.fixtures.begin(), s.fixtures.end());
        QStringList missing;
        // The file names are listed by hand: a new fixture file is not covered until it is added
        // here.
        for (const char *file : {"account.json", "commerce.json", "service.json"}) {
            const Json fixtures = servedFixtureFile(file);
            QVERIFY2(fixtures.is_object(), file);
            // The check runs from files to table. A key such as `plans` with no row is reported; a
            // table name found in no file is not.
            for (const auto &[key, value] : fixtures.items())
                if (!covered.count(key)) missing << QString::fromStdString(key);
        }
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("fixtures no row reads: ") + missing.join(u", ")));
        // Must leave here: -1 converted to std::size_t below would index far beyond the table.
        return;
    }
    Ctx ctx{*m_fake, m_token};
    try {
        table[std::size_t(index)].read(ctx);
    } catch (const std::exception &e) {
        // Errors thrown by the JSON library derive from std::exception as well, so a missing key
        // in at() fails this row with its message and the remaining rows still run.
        QFAIL(e.what());
    }
}

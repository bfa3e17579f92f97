/*
 * Checks how the account records are read from JSON and written back: which keys each reader
 * needs, what it tolerates and what it must refuse with a DecodeError. Most cases are generated.
 * readers() pairs a valid input with what is expected of its keys, decoderEdgeCases_data() alters
 * that input one key at a time, and decoderEdgeCases() decodes each result through
 * decodeOrError(). Rows refer to a reader by its position in that table, and a few other tests
 * borrow its valid inputs the same way. The remaining tests pin rules of single records: defaults,
 * exact error messages, order of checks, paging and fields that must agree with a request. The
 * last one reads the fake backend's fixture files.
 */
#include "account_tests.h"
#include "support/test_main.h"

#include "models/account/announcement.h"
#include "models/account/app_config.h"
#include "models/account/balances.h"
#include "models/account/feedback.h"
#include "models/account/global_user_state.h"
#include "models/account/invite.h"
#include "models/account/order_status.h"
#include "models/account/page_data.h"
#include "models/account/plan.h"
#include "models/account/traffic_exchange.h"
#include "models/account/user_info.h"
#include "models/account/user_session.h"

#include <QFile>
#include <QTest>

#include <functional>
#include <set>

using namespace mv;

namespace {

using Decoder = std::function<Json(const Json &)>;

// Hides the record type, so that readers of different records fit in one table. The input is
// decoded and written out again, so two inputs are compared by what the writer makes of them; a
// field the writer leaves out can't make a comparison fail.
template<class T> Decoder recordDecoder() {
    return [](const Json &j) { return toJson(fromJson<T>(j)); };
}

/// One reader with a valid input and what the test knows of its keys.
struct ReaderCase {
    // Starts the name of each generated row. decoderEdgeCases() also compares it with
    // "TrafficExchangeOption" to skip the read-back check, so that one can't be renamed alone.
    const char *name;
    // Returns the record as JSON, or throws DecodeError to refuse the input. Another type of
    // exception is not caught by decodeOrError() and ends the test.
    Decoder decode;
    // Must decode as it stands. The generator walks the keys found here, so an optional key left
    // out of this input gets no rows.
    Json valid;
    // Keys whose absence or null must be refused. A key of the valid input that is not listed here
    // must decode both ways, with the same result.
    std::set<std::string> required;
    bool realsAsIntegers = true;     ///< 10.0 reads as 10 (false: refused)
    std::set<std::string> anyKind{}; ///< keys that take any JSON kind without failing
};

// Built once, on the first call, and shared afterwards, so an index stored in a test row still
// points to the same case when the test runs. The order matters: userInfoRules() takes entry 0,
// and pages_data() takes entries 7, 8 and 11. Add new readers at the end, or adjust those numbers.
const std::vector<ReaderCase> &readers() {
    static const std::vector<ReaderCase> all = [] {
        std::vector<ReaderCase> r;
        // No key is required. invite_code is exempt from the wrong-kind row because a number is
        // accepted there: otherKind() would turn "AB12" into 12, which decodes.
        r.push_back({"UserInfo",
                     recordDecoder<UserInfo>(),
                     Json::parse(R"({"user_id":7,"user_account":"a","user_name":"n","user_avatar":"",
                        "user_email":"e@x.test","user_phone":"1","invite_code":"AB12","has_password":true,
                        "created_at":"2025-01-01 00:00:00","updated_at":"2025-01-02 00:00:00",
                        "subscribe_info":{"is_vip":true,"u":1,"d":2,"transfer_enable":3,"expired_at":4}})"),
                     {},
                     true,
                     {"invite_code"}});
        r.push_back({"UserSubscribeInfo",
                     recordDecoder<UserSubscribeInfo>(),
                     Json::parse(R"({"is_vip":false,"t":0,"u":1,"d":2,"speed_limit":0,"transfer_enable":10,
                        "total_used":3,"subscribe_url":"https://s.test/x","expired_at":1700000000})"),
                     {}});
        r.push_back({"CoinBalance",
                     recordDecoder<CoinBalance>(),
                     Json::parse(R"({"user_id":1,"balance":"1.50"})"),
                     {"user_id", "balance"}});
        r.push_back({"PointsBalance",
                     recordDecoder<PointsBalance>(),
                     Json::parse(R"({"user_id":1,"points":20})"),
                     {"user_id", "points"}});
        r.push_back(
            {"InviteStats",
             recordDecoder<InviteStats>(),
             Json::parse(R"({"month_fill_invite_count":1,"month_valid_invite_count":2,"month_normal_points":3,
                        "month_commission_points":4,"half_year_fill_invite_count":5,"half_year_valid_invite_count":6,
                        "half_year_normal_points":7,"half_year_commission_points":8,"my_invite_code":"C"})"),
             {"month_fill_invite_count", "month_valid_invite_count", "month_normal_points",
              "month_commission_points", "half_year_fill_invite_count", "half_year_valid_invite_count",
              "half_year_normal_points", "half_year_commission_points", "my_invite_code"}});
        r.push_back(
            {"InviteProgress",
             recordDecoder<InviteProgress>(),
             Json::parse(R"({"current_count":2,"next_reward_count":5,"next_reward_desc":"d","progress":40})"),
             {"current_count", "next_reward_count", "next_reward_desc", "progress"}});
        // The list holds an object, which is what makes the generator add its row for an element
        // with a missing key.
        r.push_back({"InviteRewardConfig",
                     recordDecoder<InviteRewardConfig>(),
                     Json::parse(R"({"list":[{"required_count":1,"reward_type":2,"plan_days":0,"plan_flow":0,
                        "points":100,"description":"d","status":0}]})"),
                     {"list"}});
        r.push_back({"InviteItem",
                     recordDecoder<InviteItem>(),
                     Json::parse(R"({"invite_log_id":1,"be_invite_user_id":2,"be_invite_account":"a",
                        "invite_status":1,"invite_status_text":"t","reward_status":0,"reward_status_text":"r",
                        "created_at":"c"})"),
                     {"invite_log_id", "be_invite_user_id", "be_invite_account", "invite_status",
                      "invite_status_text", "reward_status", "reward_status_text", "created_at"}});
        r.push_back(
            {"RewardRecordItem",
             recordDecoder<RewardRecordItem>(),
             Json::parse(R"({"reward_log_id":1,"reward_type":2,"reward_title":"t","reward_desc":"d",
                        "reward_status":1,"created_at":"c"})"),
             {"reward_log_id", "reward_type", "reward_title", "reward_desc", "reward_status", "created_at"}});
        r.push_back(
            {"ExchangePointsOutput",
             recordDecoder<ExchangePointsOutput>(),
             Json::parse(R"({"reward_log_id":1,"reward_name":"n","points_cost":3000,"remaining_points":5,
                        "user_plan_id":9,"created_at":"c"})"),
             {"points_cost", "remaining_points"}});
        // The features are strings, so they get no row for a broken element;
        // feedbackAndAnnouncements() tests a list with a number in it.
        r.push_back({"PlanProduct",
                     recordDecoder<PlanProduct>(),
                     Json::parse(R"({"plan_id":1,"plan_name":"p","plan_type":1,"duration_days":30,
                        "transfer_enable":0,"speed_limit":0,"device_limit":3,"price":"9.90","coin_price":99,
                        "points_price":0,"original_price":"19.90","plan_desc":"d","features":["a","b"],"is_hot":1,
                        "is_recommend":0,"is_default":0,"stock":-1,"sold_count":4,"sort_order":1})"),
                     {"plan_id", "plan_name", "plan_type", "duration_days", "transfer_enable", "price",
                      "coin_price"}});
        r.push_back(
            {"UserPlan",
             recordDecoder<UserPlan>(),
             Json::parse(R"({"user_plan_id":5,"plan_id":1,"plan_name":"p","plan_type":1,"plan_days":30,
                        "transfer_enable":100,"used_flow":10,"remaining_flow":90,"status":1,"status_text":"s",
                        "start_time":"a","end_time":"b","created_at":"c"})"),
             {"plan_id", "plan_name", "transfer_enable", "status", "created_at"}});
        // user_plan_id and paid_at are null in the valid input. Their wrong-kind value is
        // therefore true, and they get no rows for digits or reals, since the generator goes by
        // the kind of the value it finds.
        r.push_back({"PlanOrderStatus",
                     recordDecoder<PlanOrderStatus>(),
                     Json::parse(R"({"order_no":"O1","plan_id":1,"plan_name":"p","amount":"9.90","status":0,
                        "status_text":"s","pay_h5_url":"https://p.test","user_plan_id":null,"created_at":"c",
                        "paid_at":null})"),
                     {"order_no", "plan_id", "amount", "status"}});
        r.push_back({"RechargeOrderStatus",
                     recordDecoder<RechargeOrderStatus>(),
                     Json::parse(R"({"order_id":1,"order_no":"O1","product_id":11,"amount":"10.00",
                        "coin_amount":"100.00","status":0,"status_text":"s","pay_h5_url":"https://p.test",
                        "created_at":"c","paid_at":null})"),
                     {"order_id", "order_no", "product_id", "amount", "coin_amount", "status", "status_text",
                      "created_at"}});
        r.push_back({"PayMethodConfig",
                     recordDecoder<PayMethodConfig>(),
                     Json::parse(R"({"label":"l","value":2,"eum":"wechat","icon":"i"})"),
                     {"label", "value", "eum", "icon"}});
        r.push_back(
            {"AppConfig",
             recordDecoder<AppConfig>(),
             Json::parse(R"({"customer_service_url":"a","news_url":"b","telegram":{"title":"t",
                        "description":"d","url":"u"},"official_website":"w","supported_devices":"s",
                        "contact_email":"e","app_version":"1","privacy_policy_url":"p","copyright_url":"c",
                        "disclaimer_url":"x"})"),
             {"customer_service_url", "news_url", "telegram", "official_website", "supported_devices",
              "contact_email", "app_version", "privacy_policy_url", "copyright_url", "disclaimer_url"}});
        r.push_back({"FeedbackType",
                     recordDecoder<FeedbackType>(),
                     Json::parse(R"({"type":"t","label":"l","description":"d"})"),
                     {"type", "label", "description"}});
        r.push_back({"SubmitFeedbackResponse",
                     recordDecoder<SubmitFeedbackResponse>(),
                     Json::parse(R"({"feedback_id":3,"submit_time":"t","message":"m"})"),
                     {"feedback_id", "submit_time", "message"}});
        r.push_back({"AnnouncementItem",
                     recordDecoder<AnnouncementItem>(),
                     Json::parse(R"({"title":"t","content":"c","version":3,"updated_at":"u"})"),
                     {}});
        // An announcement of another kind doesn't make the reader fail, so that row is left out.
        // feedbackAndAnnouncements() shows the result for a list: no announcement.
        r.push_back({"CurrentAnnouncementResult",
                     recordDecoder<CurrentAnnouncementResult>(),
                     Json::parse(R"({"has_announcement":true,"announcement":{"title":"t","version":1}})"),
                     {},
                     true,
                     {"announcement"}});
        r.push_back({"AnnouncementReadResult",
                     recordDecoder<AnnouncementReadResult>(),
                     Json::parse(R"({"read":true,"version":3})"),
                     {}});
        r.push_back({"UserSessionItem",
                     recordDecoder<UserSessionItem>(),
                     Json::parse(R"({"session_id":"s","device_code":"d","platform":1,"platform_name":"p",
                        "version":"v","is_current":true,"updated_at":"u","client_code":"c","login_at":"l",
                        "expires_at":null})"),
                     {}});
        r.push_back({"UserSessionRevokeResult",
                     recordDecoder<UserSessionRevokeResult>(),
                     Json::parse(R"({"revoked_count":2,"current_session_revoked":false})"),
                     {}});
        r.push_back({"UserCancellationResult",
                     recordDecoder<UserCancellationResult>(),
                     Json::parse(R"({"grace_period_days":7,"lock_at":"l","login_cancels_request":true,
                        "token_invalidated":false})"),
                     {}});
        // No key is required, but the integers are strict: expires_at as 100.0 is refused, where
        // most of the records above would read it as 100.
        r.push_back({"UsdtOrderInfo",
                     recordDecoder<UsdtOrderInfo>(),
                     Json::parse(R"({"payment_provider":"p","trade_id":"t","currency":"USDT","amount":"1",
                        "network":"TRC20","token":"USDT","quoted_amount":"1","receive_address":"a",
                        "pay_h5_url":"https://p.test","expires_at":100,"gateway_status":0,
                        "entitlement_pending":false,"block_transaction_id":"b"})"),
                     {},
                     false});
        // Read by its own fromJson() instead of the common record reader, so the lambda builds the
        // output by hand. Its integers are strict as well: 10.0 is refused for traffic_gb.
        r.push_back({"TrafficExchangeOption",
                     [](const Json &j) {
                         const auto o = TrafficExchangeOption::fromJson(j);
                         return Json{{"traffic_gb", o.trafficGb}, {"vip_days", o.vipDays}};
                     },
                     Json::parse(R"({"traffic_gb":10,"vip_days":1})"),
                     {"traffic_gb", "vip_days"},
                     false});
        return r;
    }();
    return all;
}

/// A value of another JSON kind than `v`, for the "wrong kind" rows.
Json otherKind(const Json &v) {
    // A number, since a string of any content would still be the right kind.
    if (v.is_string()) return 12;
    if (v.is_boolean()) return 1; // 0 and 1 are not booleans
    if (v.is_array() || v.is_object()) return "text";
    // Numbers and null end up here. A boolean must not pass for a number, so a user_id of 7
    // becomes true and has to be refused.
    return true;
}

// Turns a refusal into a null result plus its message, so the caller can tell the two outcomes
// apart without a try block. This works because the decoders in the table write objects, never a
// bare null. The error text is left untouched on success.
Json decodeOrError(const ReaderCase &reader, const Json &input, QString *error) {
    try {
        return reader.decode(input);
    } catch (const DecodeError &e) {
        *error = e.message();
        return nullptr;
    }
}

// Gives null when the file can't be opened. Parsing runs with exceptions off, so malformed text
// gives a discarded value instead of a throw. Neither is an object, which is what fixturesDecode()
// checks before it uses the result.
Json fixtureFile(const char *name) {
    QFile f(QStringLiteral(MAROVANE_TEST_DATA "/../../stand-ins/backend/fixtures/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

} // namespace

// Generated from each reader's valid input: an unknown key, every key missing,
// null, of another kind, an integer as digits in a string and as a real.
void AccountRecordsTest::decoderEdgeCases_data() {
    // An index is stored instead of the decoder itself; the test looks the case up again in
    // readers().
    QTest::addColumn<int>("reader");
    QTest::addColumn<Json>("input");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<Json>("sameAs"); // when it decodes: equal to decoding this input (null: just decodes)

    const auto &all = readers();
    for (int i = 0; i < int(all.size()); ++i) {
        const ReaderCase &r = all[std::size_t(i)];
        // Returns a pointer because newRow() hands out a reference that the callers stream their
        // values into, in the order of the columns above. The temporary name may go away after the
        // call, as the tag is copied.
        const auto row = [&](const std::string &what) {
            return &QTest::newRow((std::string(r.name) + ": " + what).c_str());
        };
        // Decoding must give the same as the valid input: the extra key neither fails the reader
        // nor shows up in what is written.
        Json extra = r.valid;
        extra["some_future_key"] = Json::object({{"x", 1}});
        *row("unknown extra key") << i << extra << false << r.valid;
        for (auto it = r.valid.begin(); it != r.valid.end(); ++it) {
            const std::string &key = it.key();
            const bool required = r.required.count(key) > 0;
            Json missing = r.valid;
            missing.erase(key);
            // For an optional key, null must mean the same as leaving it out: UserInfo with a null
            // user_id equals UserInfo without one. For a required key, such as the balance of
            // CoinBalance, both are refused and there is nothing to compare with.
            Json null = r.valid;
            null[key] = nullptr;
            *row(key + " missing") << i << missing << required << Json();
            *row(key + " null") << i << null << required << (required ? Json() : missing);
            // Exempts the key from this row alone. The rows for missing and null above, and those
            // for integers below, still apply to it.
            if (!r.anyKind.count(key)) {
                Json wrong = r.valid;
                wrong[key] = otherKind(*it);
                *row(key + " of another kind") << i << wrong << true << Json();
            }
            // Two near misses of an integer. A user_id of 7 becomes the string "7", which must be
            // refused, and the real 7.0, which must decode like 7 unless the reader is marked as
            // strict.
            if (it->is_number_integer() || it->is_number_unsigned()) {
                Json digits = r.valid;
                digits[key] = it->dump();
                *row(key + " as a string of digits") << i << digits << true << Json();
                Json real = r.valid;
                real[key] = it->get<double>();
                *row(key + " as a real") << i << real << !r.realsAsIntegers << r.valid;
            }
            // Takes the first key out of the first element and expects the whole record to be
            // refused, not just that element. That holds only if this first key is required, so
            // keep it so when adding a reader with a list of objects. For InviteRewardConfig it is
            // required_count.
            if (it->is_array() && !it->empty() && it->front().is_object()) {
                Json broken = r.valid;
                broken[key][0].erase(broken[key][0].begin().key());
                *row(key + " with an element missing a key") << i << broken << true << Json();
            }
        }
    }
}

// Runs one generated row. A refusal needs both a null result and a message that isn't empty; a
// success is checked against the reference input and then by a second pass through the decoder.
void AccountRecordsTest::decoderEdgeCases() {
    QFETCH(int, reader);
    QFETCH(Json, input);
    QFETCH(bool, fails);
    QFETCH(Json, sameAs);
    const ReaderCase &r = readers()[std::size_t(reader)];
    QString error;
    const Json out = decodeOrError(r, input, &error);
    if (fails) {
        QVERIFY2(out.is_null(), "decoded what it had to refuse");
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(!out.is_null(), qPrintable(error));
    // The reference goes through the decoder too, instead of being compared as raw input. Both
    // sides then carry the same defaults and number forms: a duration_days of 30.0 is written as
    // 30 and matches.
    if (!sameAs.is_null()) MV_COMPARE_JSON(out, r.decode(sameAs));
    // What the writer wrote reads back equal (the caches rely on it).
    if (std::string(r.name) != "TrafficExchangeOption") MV_COMPARE_JSON(r.decode(out), out);
}

// Covers what the generated rows can't show: the values that missing fields take, conversions
// between kinds, and what must never reach the disk.
void AccountRecordsTest::userInfoRules() {
    // With one key given, the optional fields stay unset, while the invitation code and the
    // password flag fall back to an empty string and false.
    const UserInfo bare = fromJson<UserInfo>(Json{{"user_id", 5}});
    QCOMPARE(bare.userId, std::optional<qint64>(5));
    QVERIFY(!bare.userAccount && !bare.userEmail && !bare.createdAt && !bare.subscribeInfo);
    QCOMPARE(bare.inviteCode, QString());
    QCOMPARE(bare.hasPassword, false);

    // The invitation code as a number and as a string of the same digits.
    QCOMPARE(fromJson<UserInfo>(Json{{"invite_code", 123456}}),
             fromJson<UserInfo>(Json{{"invite_code", "123456"}}));
    // Written as a string whichever way it came, so 77 goes out as "77" and the next read finds
    // the same value.
    MV_COMPARE_JSON(toJson(fromJson<UserInfo>(Json{{"invite_code", 77}}))["invite_code"], "77");
    // 1 is not taken for true; only a JSON boolean sets the flag.
    QVERIFY_THROWS_EXCEPTION(DecodeError, fromJson<UserInfo>(Json{{"has_password", 1}}));
    QVERIFY_THROWS_EXCEPTION(DecodeError, fromJson<UserInfo>(Json{{"subscribe_info", "x"}}));
    QCOMPARE(fromJson<UserSubscribeInfo>(Json::object()), UserSubscribeInfo{});
    // A real is cut, not rounded: 3.7 gives 3, not 4.
    QCOMPARE(fromJson<UserSubscribeInfo>(Json{{"u", 3.7}}).u, std::optional<qint64>(3));

    // Written, encoded as text and read back: equal, nested figures included.
    UserInfo full = fromJson<UserInfo>(readers()[0].valid);
    // The valid input has no subscription URL, so one is set here. It must survive the round trip
    // through text, and it gives the stripping check below something to remove. The access relies
    // on that input containing subscribe_info.
    full.subscribeInfo->subscribeUrl = QStringLiteral("https://sub.test/token");
    QCOMPARE(fromJsonText<UserInfo>(toJson(full).dump()), full);

    // The form that may be kept on disk carries no subscription URL.
    const Json stored = toJson(full.withoutSubscribeUrl());
    // Indexing a const object needs the key to be there, so the writer has to emit it as null and
    // not drop it.
    QVERIFY(stored["subscribe_info"]["subscribe_url"].is_null());
    // Searches the whole text, so a copy of the URL under some other key would be caught as well.
    QVERIFY(QString::fromStdString(stored.dump()).indexOf(QStringLiteral("sub.test")) < 0);
    QCOMPARE(full.withoutSubscribeUrl().subscribeInfo->totalUsed, full.subscribeInfo->totalUsed);
}

// The static_assert makes this a compile-time rule: the test stops building as soon as the state
// meets the Record concept. The rest checks copyWith() and equality.
void AccountRecordsTest::globalUserStateIsMemoryOnly() {
    static_assert(!Record<GlobalUserState>, "the account state must have no JSON or text form");
    const GlobalUserState initial;
    QCOMPARE(initial, GlobalUserState{});
    QVERIFY(!initial.isLoggedIn && !initial.userInfo && !initial.token);

    // copyWith() takes only the fields to change. Designated initializers must follow the order in
    // which the fields are declared, here and in the calls below.
    const GlobalUserState signedIn = initial.copyWith({.coinBalance = CoinBalance{1, QStringLiteral("2.00")},
                                                       .isLoggedIn = true,
                                                       .token = QStringLiteral("t"),
                                                       .refreshToken = QStringLiteral("r")});
    QVERIFY(signedIn != initial);
    QCOMPARE(signedIn.isLoggedIn, true);
    QCOMPARE(signedIn.coinBalance->balance, QStringLiteral("2.00"));

    // Not passed keeps, an explicit null clears, booleans keep unless given.
    const GlobalUserState cleared = signedIn.copyWith({.refreshToken = std::nullopt});
    QCOMPARE(cleared.token, std::optional<QString>(QStringLiteral("t")));
    // An optional field has three cases to keep apart: not passed, passed as empty and passed with
    // a value. Treating the first two alike would either drop the token here or leave the refresh
    // token in place.
    QVERIFY(!cleared.refreshToken);
    QCOMPARE(cleared.isLoggedIn, true);
    QCOMPARE(cleared.coinBalance, signedIn.coinBalance);
    QCOMPARE(signedIn.copyWith({}), signedIn);
    // Each single field makes a difference.
    QVERIFY(initial.copyWith({.isLoading = true}) != initial);
    QVERIFY(initial.copyWith({.isGuest = true}) != initial);
    // Statistics that are present but hold only defaults differ from none at all.
    QVERIFY(initial.copyWith({.inviteStats = InviteStats{}}) != initial);
}

// Each row names the exact message, which tells which check refused the input. Rows with two
// faults pin the order of the checks.
void AccountRecordsTest::usdtOrderStatus_data() {
    QTest::addColumn<Json>("input");
    QTest::addColumn<QString>("error"); // empty: decodes

    const Json good = Json::parse(R"({"order_id":1,"order_no":" O1 ","status":0,"status_text":"待支付",
        "usdt":{"network":"TRC20"}})");
    // Copies the good input and replaces one key, or removes it when given a discarded value. Null
    // can't serve as the sign for removal, because it is itself a value under test.
    const auto with = [&](const char *key, Json v) {
        Json j = good;
        if (v.is_discarded())
            j.erase(key);
        else
            j[key] = std::move(v);
        return j;
    };
    const Json gone(Json::value_t::discarded);
    QTest::newRow("valid") << good << QString();
    QTest::newRow("no order_id") << with("order_id", gone) << QString();
    QTest::newRow("null order_id") << with("order_id", nullptr) << QString();
    // The order id may be missing or null, but when present it must be a JSON integer: "1" and 1.0
    // are both refused.
    QTest::newRow("order_id as text") << with("order_id", "1") << QStringLiteral("Invalid USDT order status");
    QTest::newRow("order_id as real") << with("order_id", 1.0) << QStringLiteral("Invalid USDT order status");
    // Blanks alone count as no order number, yet the valid " O1 " is accepted with its spaces.
    QTest::newRow("blank order_no") << with("order_no", "  ")
                                    << QStringLiteral("Missing USDT order identity");
    QTest::newRow("order_no as number")
        << with("order_no", 5) << QStringLiteral("Missing USDT order identity");
    QTest::newRow("no status") << with("status", gone) << QStringLiteral("Invalid USDT order status");
    QTest::newRow("no usdt") << with("usdt", gone) << QStringLiteral("Missing USDT order details");
    QTest::newRow("usdt as list") << with("usdt", Json::array())
                                  << QStringLiteral("Missing USDT order details");
    QTest::newRow("status_text number")
        << with("status_text", 1) << QStringLiteral("Invalid USDT text field");
    // Two faults at once, no order number and details that are not an object. The message must be
    // about the number, so that check comes first.
    Json both = good;
    both.erase("order_no");
    both["usdt"] = 1;
    QTest::newRow("identity before details") << both << QStringLiteral("Missing USDT order identity");
    Json pending = good;
    // Both values are of the wrong kind. The entitlement flag is reported, although amount alone
    // would give the text message, as the next row shows.
    pending["usdt"] = Json{{"entitlement_pending", 0}, {"amount", 1}};
    QTest::newRow("entitlement first") << pending << QStringLiteral("Invalid USDT entitlement status");
    Json text = good;
    text["usdt"] = Json{{"amount", 1}};
    QTest::newRow("details text") << text << QStringLiteral("Invalid USDT text field");
    Json integer = good;
    integer["usdt"] = Json{{"expires_at", "100"}};
    QTest::newRow("details integer") << integer << QStringLiteral("Invalid USDT integer field");
}

// For a refusal only the message counts. The accepted rows differ just in order_id, so they share
// the checks below.
void AccountRecordsTest::usdtOrderStatus() {
    QFETCH(Json, input);
    QFETCH(QString, error);
    if (!error.isEmpty()) {
        try {
            fromJson<UsdtOrderStatus>(input);
            QFAIL("decoded what it had to refuse");
        } catch (const DecodeError &e) {
            QCOMPARE(e.message(), error);
        }
        return;
    }
    const UsdtOrderStatus s = fromJson<UsdtOrderStatus>(input);
    QCOMPARE(s.orderNo, QStringLiteral(" O1 ")); // kept untrimmed
    QCOMPARE(s.usdt.network, QStringLiteral("TRC20"));
    QCOMPARE(s.usdt.entitlementPending, true); // missing: still pending
    // A missing gateway status becomes -1, which stays distinct from a real status of 0.
    QCOMPARE(s.usdt.gatewayStatus, qint64(-1));
    const Json written = toJson(s);
    // An order id that is unset is left out of the output instead of being written as null. This
    // covers both the row without the key and the row where it is null.
    QCOMPARE(written.contains("order_id"), s.orderId.has_value());
    QCOMPARE(fromJson<UsdtOrderStatus>(written), s);
    // All thirteen detail keys, the entitlement flag between the gateway status and the transaction.
    std::vector<std::string> keys;
    // Json keeps keys in the order they were written, so their positions can be checked. The input
    // had only network, so the writer must emit the other detail keys even when they were never
    // given.
    for (auto it = written["usdt"].begin(); it != written["usdt"].end(); ++it)
        keys.push_back(it.key());
    QCOMPARE(keys.size(), std::size_t(13));
    QCOMPARE(keys[10], std::string("gateway_status"));
    QCOMPARE(keys[11], std::string("entitlement_pending"));
    QCOMPARE(keys[12], std::string("block_transaction_id"));
}

void AccountRecordsTest::sessionsAndCancellation() {
    // Carries just an id and a platform. The real 2.9 is cut to 2, and the missing name shows the
    // default text, both checked below.
    const Json item{{"session_id", "s"}, {"platform", 2.9}};
    const auto list =
        fromJson<UserSessionListResult>(Json{{"list", Json::array({item, 3, item, "x", item})}});
    QCOMPARE(list.sessions.size(), std::size_t(3)); // elements that are not objects are skipped
    // Without a total, the sessions that were kept are counted: five elements less the two skipped
    // gives 3, not 5.
    QCOMPARE(list.total, qint64(3));
    QCOMPARE(list.maxDevices, qint64(10));
    QCOMPARE(list.sessions[0].platform, qint64(2));
    QCOMPARE(list.sessions[0].platformName, QStringLiteral("未知设备"));
    const auto counted =
        fromJson<UserSessionListResult>(Json{{"total", 9.5}, {"max_devices", 4}, {"list", nullptr}});
    // A total that is given wins over the length of the list, even with no sessions at all; 9.5 is
    // cut to 9.
    QCOMPARE(counted.total, qint64(9));
    QCOMPARE(counted.maxDevices, qint64(4));
    QVERIFY(counted.sessions.empty());
    // Null stands for an empty list, but an object in its place is refused.
    QVERIFY_THROWS_EXCEPTION(DecodeError, fromJson<UserSessionListResult>(Json{{"list", Json::object()}}));
    // Only elements that are not objects are skipped. An object with a field of the wrong kind
    // makes the whole list fail.
    QVERIFY_THROWS_EXCEPTION(
        DecodeError, fromJson<UserSessionListResult>(Json{{"list", Json::array({{{"login_at", 5}}})}}));
    QCOMPARE(fromJson<UserSessionRevokeResult>(Json{{"revoked_count", nullptr}}).revokedCount, qint64(0));
    QVERIFY_THROWS_EXCEPTION(DecodeError,
                             fromJson<UserSessionRevokeResult>(Json{{"current_session_revoked", "y"}}));
    // An empty answer still gives a grace period, 7 days by default.
    QCOMPARE(fromJson<UserCancellationResult>(Json::object()).gracePeriodDays, qint64(7));
    QVERIFY_THROWS_EXCEPTION(DecodeError, fromJson<UserCancellationResult>(Json{{"token_invalidated", 1}}));
    QVERIFY_THROWS_EXCEPTION(DecodeError, fromJson<UserCancellationResult>(Json{{"lock_at", 1}}));
}

// The three endpoints tolerate different nulls in the frame around the list, so the same fault can
// pass for one and fail for another: a null page is refused for reward records and accepted for
// plans.
void AccountRecordsTest::pages_data() {
    QTest::addColumn<int>("endpoint"); // 0 reward records, 1 my plans, 2 invite list
    QTest::addColumn<Json>("data");
    QTest::addColumn<int>("items"); // -1: the page is refused

    const Json record = readers()[8].valid; // RewardRecordItem
    const Json plan = readers()[11].valid;  // UserPlan
    const Json invite = readers()[7].valid; // InviteItem
    // The same value serves as page and page_size, so a row with a null page has both set to null.
    const auto page = [](Json item, Json total, Json number) {
        return Json{{"list", Json::array({item})}, {"total", total}, {"page", number}, {"page_size", number}};
    };
    QTest::newRow("records: full") << 0 << page(record, 1, 1) << 1;
    QTest::newRow("records: null page") << 0 << page(record, 1, nullptr) << -1;
    QTest::newRow("records: null total") << 0 << page(record, nullptr, 1) << -1;
    QTest::newRow("records: null list")
        << 0 << Json{{"list", nullptr}, {"total", 0}, {"page", 1}, {"page_size", 1}} << -1;
    QTest::newRow("plans: null page") << 1 << page(plan, 1, nullptr) << 1;
    QTest::newRow("plans: null total") << 1 << page(plan, nullptr, 1) << -1;
    QTest::newRow("plans: page as text") << 1 << page(plan, 1, "1") << -1;
    // The element lacks required keys such as plan_name, and that refuses the page as a whole.
    QTest::newRow("plans: bad element") << 1 << page(Json{{"plan_id", 1}}, 1, 1) << -1;
    // page and page_size are absent here, not null, and must be tolerated as well. The result is
    // an empty page.
    QTest::newRow("invites: null list and counts") << 2 << Json{{"list", nullptr}, {"total", nullptr}} << 0;
    QTest::newRow("invites: full") << 2 << page(invite, 1, 1) << 1;
    QTest::newRow("invites: list as object") << 2 << Json{{"list", Json::object()}} << -1;
    // Unlike the session list, a page doesn't skip elements that are not objects.
    QTest::newRow("invites: list of numbers") << 2 << Json{{"list", Json::array({1})}} << -1;
}

void AccountRecordsTest::pages() {
    QFETCH(int, endpoint);
    QFETCH(Json, data);
    QFETCH(int, items);
    // Wraps the three decodePage() instantiations behind one signature; the flags passed are the
    // nulls each endpoint allows. An endpoint number other than 0, 1 or 2 would leave this empty,
    // and calling it would throw.
    std::function<std::size_t()> read;
    if (endpoint == 0) read = [&] { return decodePage<RewardRecordItem>(data, {}).list.size(); };
    if (endpoint == 1) read = [&] { return decodePage<UserPlan>(data, {.pageNullable = true}).list.size(); };
    if (endpoint == 2)
        read = [&] {
            return decodePage<InviteItem>(data,
                                          {.listNullable = true, .totalNullable = true, .pageNullable = true})
                .list.size();
        };
    if (items < 0) {
        // Decoding happens only when read() is called, so the exception arises inside the macro
        // that expects it.
        QVERIFY_THROWS_EXCEPTION(DecodeError, read());
        return;
    }
    QCOMPARE(read(), std::size_t(items));
}

// A receipt must be well formed and also match the request it answers, so each row carries the
// request id and the amount that were asked for. The two messages tell a bad option inside the
// receipt from a bad receipt.
void AccountRecordsTest::trafficExchange_data() {
    QTest::addColumn<Json>("data");
    QTest::addColumn<QString>("requestId");
    QTest::addColumn<qint64>("gb");
    QTest::addColumn<QString>("error");

    const QString id = QStringLiteral("6f1c1a52-3f4e-4b0a-9d55-0d3c2d1e8a11");
    const Json good{{"request_id", id.toStdString()},
                    {"traffic_gb", 10},
                    {"vip_days", 1},
                    {"remaining_bytes", 0},
                    {"expired_at", 1767225600}};
    const auto with = [&](const char *key, Json v) {
        Json j = good;
        j[key] = std::move(v);
        return j;
    };
    const QString badOption = QStringLiteral("Invalid traffic exchange option");
    const QString badReceipt = QStringLiteral("Invalid traffic exchange receipt");
    QTest::newRow("valid") << good << id << qint64(10) << QString();
    QTest::newRow("other request id") << good << QStringLiteral("x") << qint64(10) << badReceipt;
    // The receipt is valid in itself, but says 10 where 50 was asked for.
    QTest::newRow("other amount") << good << id << qint64(50) << badReceipt;
    // The lower bound of the remaining bytes is 0: the valid receipt has exactly that, and -1 is
    // refused.
    QTest::newRow("remaining -1") << with("remaining_bytes", -1) << id << qint64(10) << badReceipt;
    QTest::newRow("expired_at 0") << with("expired_at", 0) << id << qint64(10) << badReceipt;
    // Positive, but roughly 285,000 years after 1970, so the expiry needs an upper bound as well
    // as a lower one.
    QTest::newRow("expired_at beyond dates")
        << with("expired_at", 9'000'000'000'000LL) << id << qint64(10) << badReceipt;
    QTest::newRow("expired_at as text") << with("expired_at", "1767225600") << id << qint64(10) << badReceipt;
    QTest::newRow("vip_days 0") << with("vip_days", 0) << id << qint64(10) << badOption;
    // Equal to the requested amount as a number, but not a JSON integer. The message is the one
    // for options, so the kind is checked before the amount is compared.
    QTest::newRow("traffic_gb 10.0") << with("traffic_gb", 10.0) << id << qint64(10) << badOption;
    QTest::newRow("traffic_gb digits") << with("traffic_gb", "10") << id << qint64(10) << badOption;
}

void AccountRecordsTest::trafficExchange() {
    QFETCH(Json, data);
    QFETCH(QString, requestId);
    QFETCH(qint64, gb);
    QFETCH(QString, error);
    if (!error.isEmpty()) {
        try {
            TrafficExchangeReceipt::fromResponse(data, requestId, gb);
            QFAIL("accepted a receipt it had to refuse");
        } catch (const DecodeError &e) {
            QCOMPARE(e.message(), error);
        }
        return;
    }
    const auto receipt = TrafficExchangeReceipt::fromResponse(data, requestId, gb);
    QCOMPARE(receipt.days, qint64(1));
    QCOMPARE(receipt.remainingBytes, qint64(0));
    // Comparing QDateTime values only compares the moment, so a time left in UTC would pass the
    // next check. This line makes sure it was converted.
    QVERIFY(!receipt.expiresAt.isUtc());
    QCOMPARE(receipt.expiresAt.toQDateTime(),
             QDateTime::fromSecsSinceEpoch(data["expired_at"].get<qint64>()));

    // A list of offers fails as a whole on one bad element, and keeps the backend's order.
    const auto offers = TrafficExchangeOption::listFromJson(Json::parse(R"([{"traffic_gb":50,"vip_days":7},
        {"traffic_gb":10,"vip_days":1}])"));
    QCOMPARE(offers.size(), std::size_t(2));
    // 50 comes first, as in the input; sorting by amount would put 10 first.
    QCOMPARE(offers[0].trafficGb, qint64(50));
    QVERIFY_THROWS_EXCEPTION(
        DecodeError, TrafficExchangeOption::listFromJson(
                         Json::parse(R"([{"traffic_gb":50,"vip_days":7},{"traffic_gb":10,"vip_days":0}])")));
}

void AccountRecordsTest::feedbackAndAnnouncements() {
    // Built with an empty email. The key must then be missing from the request, while the empty
    // list of images is still sent.
    SubmitFeedbackRequest request{QStringLiteral("connection"), QStringLiteral("断线"), {}, QString()};
    MV_COMPARE_JSON(request.toJson(),
                    Json::parse(R"({"feedback_type":"connection","description":"断线","images":[]})"));
    request.email = QStringLiteral("me@x.test");
    MV_COMPARE_JSON(request.toJson(), Json::parse(R"({"feedback_type":"connection","description":"断线",
        "images":[],"email":"me@x.test"})"));

    QCOMPARE(fromJson<AnnouncementItem>(Json::object()), AnnouncementItem{});
    QCOMPARE(fromJson<AnnouncementItem>(Json{{"version", 2.5}}).version, qint64(2));
    // A list where an object belongs reads as no announcement, without an error.
    const auto listed = fromJson<CurrentAnnouncementResult>(Json{{"announcement", Json::array()}});
    QVERIFY(!listed.announcement);
    QCOMPARE(fromJson<CurrentAnnouncementResult>(Json::object()), CurrentAnnouncementResult{});
    QCOMPARE(fromJson<AnnouncementReadResult>(Json{{"read", nullptr}}), AnnouncementReadResult{});

    // Plan defaults from an object with only the required keys.
    const PlanProduct plan = fromJson<PlanProduct>(Json::parse(
        R"({"plan_id":1,"plan_name":"p","plan_type":1,"duration_days":30,"transfer_enable":0,"price":"1","coin_price":1})"));
    // Defaults that are not all zero: three devices, and a stock of -1, which can't be mistaken
    // for a stock of 0.
    QCOMPARE(plan.speedLimit, qint64(0));
    QCOMPARE(plan.deviceLimit, qint64(3));
    QCOMPARE(plan.stock, qint64(-1));
    QVERIFY(plan.features.isEmpty());
    // One entry that is not a string refuses the whole plan; it isn't dropped from the list.
    QVERIFY_THROWS_EXCEPTION(DecodeError,
                             fromJson<PlanProduct>(Json::parse(
                                 R"({"plan_id":1,"plan_name":"p","plan_type":1,"duration_days":30,
        "transfer_enable":0,"price":"1","coin_price":1,"features":["a",2]})")));
    const UserPlan owned = fromJson<UserPlan>(
        Json::parse(R"({"plan_id":1,"plan_name":"p","transfer_enable":5,"status":1,"created_at":"c"})"));
    // A missing used_flow reads as 0, but a missing remaining_flow stays unset, so the caller can
    // tell unknown from nothing left.
    QCOMPARE(owned.usedFlow, qint64(0));
    QVERIFY(!owned.remainingFlow);
}

// The fake backend's fixtures are what it serves; each must read into its record.
void AccountRecordsTest::fixturesDecode() {
    const Json account = fixtureFile("account.json");
    const Json commerce = fixtureFile("commerce.json");
    const Json service = fixtureFile("service.json");
    // Must come before the lookups below, since fixtureFile() reports an unreadable file only by
    // what it returns.
    QVERIFY(account.is_object() && commerce.is_object() && service.is_object());

    // The fixtures keep a user and the subscription apart, so they are joined into the nested form
    // that UserInfo reads.
    for (const char *user : {"demo", "guest"}) {
        Json info = account[std::string(user) + "_user"];
        info["subscribe_info"] = account[std::string(user) + "_subscription"];
        QVERIFY(fromJson<UserInfo>(info).subscribeInfo.has_value());
    }
    // No result to compare: a fixture that doesn't fit throws, and that fails the test.
    fromJson<InviteStats>(account["invite_stats"]);
    fromJson<InviteProgress>(account["invite_progress"]);
    // The fixture holds the bare list, so it is wrapped under the key that the record requires.
    // Comparing the sizes, here and below, shows that no element was lost.
    QCOMPARE(fromJson<InviteRewardConfig>(Json{{"list", account["invite_reward_tiers"]}}).list.size(),
             account["invite_reward_tiers"].size());
    QCOMPARE(fromJson<std::vector<RewardRecordItem>>(account["reward_records"]).size(),
             account["reward_records"].size());
    QCOMPARE(fromJson<std::vector<InviteItem>>(account["invite_list"]).size(), account["invite_list"].size());
    for (const auto &[code, inviter] : account["issued_invite_codes"].items())
        QVERIFY(inviter.is_string());

    QCOMPARE(fromJson<std::vector<PlanProduct>>(commerce["plans"]).size(), commerce["plans"].size());
    QCOMPARE(fromJson<std::vector<PayMethodConfig>>(commerce["pay_methods"]).size(),
             commerce["pay_methods"].size());
    fromJson<UsdtOrderInfo>(commerce["usdt_details"]);
    QCOMPARE(fromJson<std::vector<UserPlan>>(commerce["demo_plans"]).size(), commerce["demo_plans"].size());
    QCOMPARE(TrafficExchangeOption::listFromJson(commerce["traffic_exchange_options"]).size(),
             commerce["traffic_exchange_options"].size());

    QCOMPARE(fromJson<AppConfig>(service["app_config"]).telegram.url,
             QStringLiteral("https://t.me/marovane_test"));
    QVERIFY(fromJson<CurrentAnnouncementResult>(service["announcement"]).announcement.has_value());
    QCOMPARE(fromJson<std::vector<FeedbackType>>(service["feedback_types"]).size(),
             service["feedback_types"].size());
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_account_tests.cpp"

// Plans, payment methods, orders and their status, points and traffic
// exchange, and the checkout page the payment links open.
#include "fake_backend.h"
#include "route_util.h"

#include <QRegularExpression>
#include <QUrl>

namespace mv::fake {

namespace {

// Returns a pointer into the given array, or null when no plan has the id. The array must outlive
// the pointer, so pass the fixture itself and not a temporary copy.
const Json *findPlan(const Json &plans, long long planId) {
    for (const Json &p : plans)
        if (p.at("plan_id").get<long long>() == planId) return &p;
    return nullptr;
}

// A status that is neither paid nor failed reads as awaiting payment, including a value added
// later.
QString statusText(long long status) {
    if (status == Order::kOrderPaid) return QStringLiteral("已支付");
    if (status == Order::kOrderFailed) return QStringLiteral("支付失败");
    return QStringLiteral("待支付");
}

// Keeps the key in the reply with a JSON null when there is no value, as for paid_at before
// payment.
Json optionalText(const std::optional<QString> &s) {
    return s ? Json(ss(*s)) : Json(nullptr);
}

HttpResponse html(const QString &body) {
    HttpResponse r;
    r.contentType = "text/html; charset=utf-8";
    r.body = body.toUtf8();
    return r;
}

} // namespace

// Plan, pay-method and exchange-option lists are open to clients that are not signed in. The two
// checkout routes are open as well, because a browser follows the payment link without the app's
// token; their handlers find the order by its number alone and must not touch c.user.
void FakeBackend::addCommerceRoutes() {
    const auto add = [this](const char *method, const char *path, Handler h, bool auth) {
        m_routes.push_back({method, path, h, auth, false});
    };
    add("POST", "/api/v1/points/exchange", &FakeBackend::pointsExchange, true);
    add("GET", "/api/v1/plan/my", &FakeBackend::myPlans, true);
    add("GET", "/api/v1/plan/list", &FakeBackend::planList, false);
    add("GET", "/api/v1/config/pay-methods", &FakeBackend::payMethods, false);
    add("POST", "/api/v1/plan/order/create", &FakeBackend::createPlanOrder, true);
    add("GET", "/api/v1/plan/order/status", &FakeBackend::planOrderStatus, true);
    add("GET", "/api/v1/order/usdt/status", &FakeBackend::usdtOrderStatus, true);
    add("POST", "/api/v1/order/create", &FakeBackend::createRechargeOrder, true);
    add("GET", "/api/v1/order/status", &FakeBackend::rechargeOrderStatus, true);
    add("POST", "/api/v1/plan/traffic-exchange", &FakeBackend::trafficExchange, true);
    add("GET", "/api/v1/plan/traffic-exchange/options", &FakeBackend::trafficExchangeOptions, false);
    add("GET", "/checkout/{}", &FakeBackend::checkoutPage, false);
    add("POST", "/checkout/{}/pay", &FakeBackend::checkoutPay, false);
}

// Buys a plan with points by recording an order of amount 0.00 and marking it paid at once, so it
// passes through the same setOrderStatus call as a plan bought with money.
HttpResponse FakeBackend::pointsExchange(Call &c) {
    const auto cost = intField(c.body, "points_cost");
    const auto rewardId = intField(c.body, "reward_id");
    if (!cost || !rewardId) return badRequest();
    const Json *plan = findPlan(m_state.fixtures().at("plans"), *rewardId);
    // A plan with no points_price, or one of 0, is not for sale for points. The cost sent by the
    // client must equal the current price, so a client showing an old price is refused and not
    // charged a different sum.
    if (!plan || plan->value("points_price", 0LL) <= 0 || plan->at("points_price").get<long long>() != *cost)
        return badRequest();
    if (c.user->points < *cost) return fail(41002, QStringLiteral("积分余额不足"));
    c.user->points -= *cost;
    Order order;
    order.userId = c.user->id;
    order.planId = *rewardId;
    order.planName = qs(plan->at("plan_name"));
    order.amount = QStringLiteral("0.00");
    // Read the results from the stored order that addOrder returns, not from the local one:
    // setOrderStatus works on the stored order, and the reply needs the values it has afterwards.
    Order &o = m_state.addOrder(order);
    m_state.setOrderStatus(o, Order::kOrderPaid);
    return ok(Json{{"reward_log_id", o.orderId},
                   {"reward_name", ss(o.planName)},
                   {"points_cost", *cost},
                   {"remaining_points", c.user->points},
                   {"user_plan_id", o.userPlanId.value_or(0)},
                   {"created_at", ss(o.createdAt)}});
}

HttpResponse FakeBackend::myPlans(Call &c) {
    const auto [page, size] = pageOf(c.req.query);
    // The total counts all the user's plans and not just those on this page.
    return ok(Json{{"list", pageSlice(c.user->plans, page, size)},
                   {"total", c.user->plans.size()},
                   {"page", page},
                   {"page_size", size}});
}

HttpResponse FakeBackend::planList(Call &) {
    return ok(Json{{"plans", m_state.fixtures().at("plans")}});
}

HttpResponse FakeBackend::payMethods(Call &) {
    return ok(m_state.fixtures().at("pay_methods"));
}

// Creates an open order and returns its checkout link. The reply has two shapes: other payment
// types get pay_h5_url at the top level, USDT gets it inside a "usdt" object.
HttpResponse FakeBackend::createPlanOrder(Call &c) {
    const auto planId = intField(c.body, "plan_id");
    const auto payType = intField(c.body, "pay_type");
    if (!planId || !payType) return badRequest();
    const Json *plan = findPlan(m_state.fixtures().at("plans"), *planId);
    bool knownPayType = false;
    for (const Json &m : m_state.fixtures().at("pay_methods"))
        knownPayType = knownPayType || m.at("value") == *payType;
    if (!plan || !knownPayType) return badRequest();
    // A plan without a stock entry defaults to -1 and can be sold; exactly 0 means sold out.
    if (plan->value("stock", -1LL) == 0) return fail(41003, QStringLiteral("库存不足"));

    Order order;
    order.userId = c.user->id;
    order.planId = *planId;
    order.payType = *payType;
    order.planName = qs(plan->at("plan_name"));
    order.amount = qs(plan->at("price"));
    Order &o = m_state.addOrder(order);
    // The link contains the order number, so it can be set only once addOrder has returned the
    // stored order. Writing through the reference lets the status handlers report the same link
    // later.
    o.payUrl = QString::fromLatin1(originUrl(c.req.origin) + "/checkout/") + o.orderNo;
    if (*payType != m_state.fixtures().at("usdt_pay_type").get<long long>())
        return ok(Json{{"order_no", ss(o.orderNo)}, {"pay_h5_url", ss(o.payUrl)}});

    // USDT: the checkout link sits inside "usdt". Variants hand out links the client must refuse.
    QString usdtUrl = o.payUrl;
    // The first five characters, "https", become "http". Just the link in this reply is altered;
    // o.payUrl keeps the proper one, which usdtOrderStatus then reports.
    if (c.variant == QLatin1String("usdt_http_url")) usdtUrl.replace(0, 5, QStringLiteral("http"));
    if (c.variant == QLatin1String("usdt_userinfo_url"))
        usdtUrl.replace(QStringLiteral("https://"), QStringLiteral("https://pay@"));
    Json usdt = m_state.fixtures().at("usdt_details");
    // usdtOrderStatus builds the trade id the same way, "T" and the order number, so both replies
    // name the same trade.
    usdt["trade_id"] = ss(QStringLiteral("T") + o.orderNo);
    usdt["amount"] = usdt["quoted_amount"] = ss(o.amount);
    usdt["pay_h5_url"] = ss(usdtUrl);
    // 1800 seconds, half an hour from now.
    usdt["expires_at"] = BackendState::nowSecs() + 1800;
    return ok(Json{{"order_no", ss(o.orderNo)}, {"usdt", usdt}});
}

// Reports a plan order, and the polling itself can move it on to paid. A recharge order gets the
// same 41004 as an unknown number, since rechargeOrderStatus serves those.
HttpResponse FakeBackend::planOrderStatus(Call &c) {
    Order *o =
        m_state.order(c.req.query.queryItemValue(QStringLiteral("order_no"), QUrl::FullyDecoded), c.user->id);
    if (!o || o->recharge) return fail(41004, QStringLiteral("订单不存在"));
    ++o->polls;
    // The poll is counted before this test, so with paidAfterPolls at 3 the third request already
    // answers "paid". At 0 polling never pays an order, which leaves that to checkoutPay. The
    // check for an open order keeps a failed one failed and prevents paying twice.
    if (m_state.paidAfterPolls > 0 && o->polls >= m_state.paidAfterPolls && o->status == Order::kOrderOpen)
        m_state.setOrderStatus(*o, Order::kOrderPaid);
    return ok(Json{{"order_no", ss(o->orderNo)},
                   {"plan_id", o->planId},
                   {"plan_name", ss(o->planName)},
                   {"amount", ss(o->amount)},
                   {"status", o->status},
                   {"status_text", ss(statusText(o->status))},
                   {"pay_h5_url", ss(o->payUrl)},
                   {"user_plan_id", o->userPlanId ? Json(*o->userPlanId) : Json(nullptr)},
                   {"created_at", ss(o->createdAt)},
                   {"paid_at", optionalText(o->paidAt)}});
}

// The USDT view of a plan order. It shares o->polls with planOrderStatus, which accepts USDT
// orders too, so requests to either one bring the automatic payment closer.
HttpResponse FakeBackend::usdtOrderStatus(Call &c) {
    const QString orderNo = c.req.query.queryItemValue(QStringLiteral("order_no"), QUrl::FullyDecoded);
    Order *o = m_state.order(orderNo, c.user->id);
    // A plan order with another payment type is reported as not found here.
    if (!o || o->recharge || o->payType != m_state.fixtures().at("usdt_pay_type").get<long long>())
        return fail(41004, QStringLiteral("订单不存在"));
    ++o->polls;
    if (m_state.paidAfterPolls > 0 && o->polls >= m_state.paidAfterPolls && o->status == Order::kOrderOpen)
        m_state.setOrderStatus(*o, Order::kOrderPaid);
    // After payment the entitlement stays pending for a few polls, as while the chain confirms.
    bool pending = o->status != Order::kOrderFailed;
    // The counter is tested and then lowered. Starting at 2, the paid replies say pending,
    // pending, then not pending, beginning with the very reply in which the order turns paid. Open
    // orders are pending without using up the counter, and failed ones are not pending.
    if (o->status == Order::kOrderPaid) pending = o->usdtPendingPolls-- > 0;
    Json usdt = m_state.fixtures().at("usdt_details");
    usdt["trade_id"] = ss(QStringLiteral("T") + o->orderNo);
    usdt["amount"] = usdt["quoted_amount"] = ss(o->amount);
    usdt["pay_h5_url"] = ss(o->payUrl);
    usdt["expires_at"] = BackendState::nowSecs() + 1800;
    // 0 stands for open, 1 for paid and 2 for failed; these are separate from the numbers in
    // "status".
    usdt["gateway_status"] = o->status == Order::kOrderPaid ? 1 : o->status == Order::kOrderFailed ? 2 : 0;
    usdt["entitlement_pending"] = pending;
    // The id is made from the order id as 16 hexadecimal digits padded with zeros, so it stays the
    // same between polls: order 255 gives 0x00000000000000ff.
    if (o->status == Order::kOrderPaid)
        usdt["block_transaction_id"] = ss(QStringLiteral("0x%1").arg(o->orderId, 16, 16, QLatin1Char('0')));
    // The variant adds an "X" to the echoed number only. The trade id and the stored order keep
    // the real one, so a client can notice the mismatch.
    const bool wrongEcho = c.variant == QLatin1String("wrong_order_no");
    return ok(Json{{"order_id", o->orderId},
                   {"order_no", ss(wrongEcho ? o->orderNo + QStringLiteral("X") : o->orderNo)},
                   {"status", o->status},
                   {"status_text", ss(statusText(o->status))},
                   {"usdt", usdt}});
}

HttpResponse FakeBackend::createRechargeOrder(Call &c) {
    const auto productId = intField(c.body, "product_id");
    const auto payType = intField(c.body, "pay_type");
    if (!productId || !payType) return badRequest();
    // USDT is refused before the product is looked up, so this answer comes even for an unknown
    // product_id.
    if (*payType == m_state.fixtures().at("usdt_pay_type").get<long long>())
        return fail(42001, QStringLiteral("USDT仅支持套餐直购"));
    for (const Json &p : m_state.fixtures().at("recharge_products")) {
        if (p.at("product_id").get<long long>() != *productId) continue;
        Order order;
        order.recharge = true;
        order.userId = c.user->id;
        // A recharge order keeps its product id in planId, and rechargeOrderStatus sends it back
        // as product_id. The recharge flag is what tells the two kinds of order apart.
        order.planId = *productId;
        order.payType = *payType;
        order.amount = qs(p.at("amount"));
        order.coinAmount = qs(p.at("coin_amount"));
        Order &o = m_state.addOrder(order);
        o.payUrl = QString::fromLatin1(originUrl(c.req.origin) + "/checkout/") + o.orderNo;
        return ok(Json{{"order_no", ss(o.orderNo)}, {"pay_h5_url", ss(o.payUrl)}});
    }
    return badRequest();
}

HttpResponse FakeBackend::rechargeOrderStatus(Call &c) {
    Order *o =
        m_state.order(c.req.query.queryItemValue(QStringLiteral("order_no"), QUrl::FullyDecoded), c.user->id);
    // The mirror of the test in planOrderStatus: plan orders are not found here.
    if (!o || !o->recharge) return fail(41004, QStringLiteral("订单不存在"));
    ++o->polls;
    if (m_state.paidAfterPolls > 0 && o->polls >= m_state.paidAfterPolls && o->status == Order::kOrderOpen)
        m_state.setOrderStatus(*o, Order::kOrderPaid);
    return ok(Json{{"order_id", o->orderId},
                   {"order_no", ss(o->orderNo)},
                   {"product_id", o->planId},
                   {"amount", ss(o->amount)},
                   {"coin_amount", ss(o->coinAmount)},
                   {"status", o->status},
                   {"status_text", ss(statusText(o->status))},
                   {"pay_h5_url", ss(o->payUrl)},
                   {"created_at", ss(o->createdAt)},
                   {"paid_at", optionalText(o->paidAt)}});
}

// Trades remaining traffic for membership days. request_id makes the call repeatable: a retry
// after a lost reply gets the stored receipt and nothing is deducted again.
HttpResponse FakeBackend::trafficExchange(Call &c) {
    static const QRegularExpression uuidV4(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-4[0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    const auto requestId = textField(c.body, "request_id");
    const auto gb = intField(c.body, "traffic_gb");
    if (!requestId || !gb || !uuidV4.match(*requestId).hasMatch()) return badRequest();
    // The user id is part of the key, so two users who send the same request_id do not get each
    // other's receipt.
    const auto key = std::make_pair(c.user->id, *requestId);
    Json receipt;
    // A known id answers from the stored receipt before the amount is checked, so a repeat with
    // another traffic_gb still returns the first exchange.
    if (auto memo = m_state.trafficReceipts.find(key); memo != m_state.trafficReceipts.end()) {
        receipt = memo->second;
    } else {
        const Json *option = nullptr;
        for (const Json &o : m_state.fixtures().at("traffic_exchange_options"))
            if (o.at("traffic_gb").get<long long>() == *gb) option = &o;
        if (!option) return badRequest();
        Json &sub = c.user->subscription;
        const long long bytes = *gb * 1024LL * 1024 * 1024;
        // What can be traded is the allowance minus what was used. With 50 GiB allowed and 10
        // used, 40 are left; trading 20 lowers the allowance to 30 and leaves 20.
        const long long left = sub.value("transfer_enable", 0LL) - sub.value("total_used", 0LL);
        if (left < bytes) return fail(42001, QStringLiteral("剩余流量不足"));
        const long long days = option->at("vip_days").get<long long>();
        sub["transfer_enable"] = sub.value("transfer_enable", 0LL) - bytes;
        // Days are added to the later of the current expiry and now. A running membership is
        // extended, while one that lapsed long ago starts from now and loses none of the new days.
        sub["expired_at"] = std::max(sub.value("expired_at", 0LL), BackendState::nowSecs()) + days * 86400;
        sub["is_vip"] = true;
        receipt = Json{{"request_id", ss(*requestId)},
                       {"traffic_gb", *gb},
                       {"vip_days", days},
                       {"remaining_bytes", left - bytes},
                       {"expired_at", sub["expired_at"]}};
        m_state.trafficReceipts[key] = receipt;
    }
    // Applied after the receipt was stored, and to the local copy, so a later request without the
    // variant gets the right id back.
    if (c.variant == QLatin1String("wrong_request_id"))
        receipt["request_id"] = "00000000-0000-4000-8000-000000000000";
    return ok(receipt);
}

HttpResponse FakeBackend::trafficExchangeOptions(Call &) {
    return ok(m_state.fixtures().at("traffic_exchange_options"));
}

HttpResponse FakeBackend::checkoutPage(Call &c) {
    const QString orderNo = QUrl::fromPercentEncoding(c.req.path.mid(c.req.path.lastIndexOf('/') + 1));
    // There is no signed-in user on this route, so 0 is passed where the status handlers pass the
    // user's id.
    const Order *o = m_state.order(orderNo, 0);
    if (!o) return httpError(404);
    // The order number is [A-Za-z0-9] only, so it needs no escaping in the page.
    return html(
        QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>收银台</title>"
                       "<h1>订单 %1</h1><p>金额 %2</p><p>状态 %3</p>"
                       "<form method=\"post\" action=\"/checkout/%1/pay\"><button>确认支付</button></form>")
            .arg(o->orderNo, o->amount, statusText(o->status)));
}

HttpResponse FakeBackend::checkoutPay(Call &c) {
    const QList<QByteArray> segments = c.req.path.split('/');
    // Splitting "/checkout/AB1/pay" gives an empty part, "checkout", "AB1" and "pay", so the order
    // number is at index 2.
    Order *o = m_state.order(QUrl::fromPercentEncoding(segments.at(2)), 0);
    if (!o) return httpError(404);
    // Only an open order is marked paid, so pressing the button again does not repeat the payment
    // step.
    if (o->status == Order::kOrderOpen) m_state.setOrderStatus(*o, Order::kOrderPaid);
    return html(QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>收银台</title><h1>支付成功</h1>"
                               "<p>请返回应用。</p>"));
}

} // namespace mv::fake

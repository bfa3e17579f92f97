// The fake-only control interface under /__control/ on every origin: scripted
// scenarios, held requests, the request log, token expiry, order status and
// settings. Tests and the demo drive the fake through it; the client never
// calls it.
#include "fake_backend.h"
#include "route_util.h"

#include <QHostAddress>

namespace mv::fake {

namespace {

// Control failures carry a real HTTP status and an "error" text, unlike business errors, which go
// out as HTTP 200 with a code in the body.
HttpResponse controlError(int status, const QString &why) {
    return FakeBackend::json(Json{{"ok", false}, {"error", ss(why)}}, status);
}

} // namespace

// Picks a branch by method plus the rest of the path, and each branch returns its own reply. The
// body is parsed before that choice, so malformed JSON gets 400 whatever the call. handle() comes
// here before it logs or looks for a scenario, so control calls neither appear in the request log
// nor use up a scripted answer.
HttpResponse FakeBackend::control(const HttpRequest &req) {
    // sizeof counts the terminating NUL, hence the - 1: 11 characters are cut, and
    // "/__control/health" leaves "health".
    const QByteArray what = req.path.mid(qsizetype(sizeof("/__control/") - 1));
    Json body = Json::object();
    // A blank body stands for {}, so calls whose fields are all optional can be sent without one.
    if (!req.body.trimmed().isEmpty()) {
        body = Json::parse(req.body.toStdString(), nullptr, false);
        if (body.is_discarded()) return controlError(400, QStringLiteral("the body is not JSON"));
    }
    const bool get = req.method == "GET", post = req.method == "POST";
    try {
        if (get && what == "health") {
            return json(Json{
                {"ok", true}, {"primary", m_ports[0]}, {"backup", m_ports[1]}, {"telemetry", m_ports[2]}});
        }
        if (get && what == "upstreams") {
            if (!m_upstreamReport) return controlError(404, QStringLiteral("no upstream proxies run"));
            Json report = m_upstreamReport();
            report["ok"] = true;
            return json(report);
        }
        if (get && what == "requests") {
            bool ok = false;
            const int since = req.query.queryItemValue(QStringLiteral("since")).toInt(&ok);
            return json(Json{
                {"ok", true},
                {"requests",
                 m_log.entries(ok ? since : 0,
                               req.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded).toUtf8(),
                               req.query.queryItemValue(QStringLiteral("origin")))}});
        }
        if (post && what == "requests/clear") {
            m_log.clear();
            return json(Json{{"ok", true}});
        }
        if (post && what == "scenario") {
            Json ids = Json::array();
            // A single scenario object is wrapped in an array, so one and many share the loop.
            const Json entries = body.is_array() ? body : Json::array({body});
            for (const Json &entry : entries) {
                QString error;
                const auto id = m_scenarios.add(entry, &error);
                // Entries are added one at a time: if the third is refused, the first two stay
                // registered and the reply carries only the error.
                if (!id) return controlError(400, error);
                ids.push_back(*id);
            }
            return json(Json{{"ok", true}, {"ids", ids}});
        }
        if (get && what == "scenarios") return json(Json{{"ok", true}, {"scenarios", m_scenarios.toJson()}});
        if (post && what == "scenarios/clear") {
            const auto path = textField(body, "path");
            return json(
                Json{{"ok", true}, {"cleared", m_scenarios.clear(path ? path->toUtf8() : QByteArray())}});
        }
        if (get && what == "held") {
            Json paths = Json::array();
            // handle() appends to m_held, so paths come out in arrival order, repeats included.
            for (const Held &h : m_held)
                paths.push_back(h.path.toStdString());
            return json(Json{{"ok", true}, {"held", paths}});
        }
        if (post && what == "release") {
            const auto path = textField(body, "path");
            // Matches leave m_held before any is resumed, because resuming runs the continuation
            // built in handle() and this loop's iterators must not depend on what that does to the
            // list. With A, B, A held and path A, both As go in arrival order and B stays; without
            // a path everything goes.
            std::vector<Held> released;
            for (auto it = m_held.begin(); it != m_held.end();) {
                if (path && it->path != path->toUtf8()) {
                    ++it;
                    continue;
                }
                released.push_back(std::move(*it));
                it = m_held.erase(it);
            }
            for (Held &h : released)
                h.resume();
            // The count includes requests whose client has meanwhile gone; their continuation
            // returns without answering.
            return json(Json{{"ok", true}, {"released", released.size()}});
        }
        if (post && what == "expire-tokens") {
            // Missing fields become an empty token and user 0, which selects all access tokens.
            const int n = m_state.expireTokens(textField(body, "token").value_or(QString()),
                                               static_cast<int>(intField(body, "user_id").value_or(0)));
            return json(Json{{"ok", true}, {"expired", n}});
        }
        if (post && what == "revoke-refresh") {
            const int n =
                m_state.revokeRefreshTokens(textField(body, "refresh_token").value_or(QString()),
                                            static_cast<int>(intField(body, "user_id").value_or(0)));
            return json(Json{{"ok", true}, {"revoked", n}});
        }
        if (post && what == "order-status") {
            const auto orderNo = textField(body, "order_no");
            const auto status = intField(body, "status");
            if (!orderNo || !status)
                return controlError(400, QStringLiteral("needs \"order_no\" and \"status\""));
            Order *o = m_state.order(*orderNo, 0);
            if (!o) return controlError(404, QStringLiteral("no such order"));
            // Goes through setOrderStatus() because paying also adds the plan to the owner's
            // plans; assigning the field would skip that.
            m_state.setOrderStatus(*o, *status);
            // Set after the status change, so the value given here is the one that stays.
            if (const auto pending = intField(body, "usdt_pending_polls"))
                o->usdtPendingPolls = static_cast<int>(*pending);
            return json(Json{{"ok", true}, {"status", o->status}});
        }
        if (post && what == "subscription") {
            // Sets figures of one account's subscription (e.g. a plan that is not VIP).
            const auto userId = intField(body, "user_id");
            User *u = userId ? m_state.user(static_cast<int>(*userId)) : nullptr;
            if (!u || !body.contains("subscribe_info") || !body.at("subscribe_info").is_object())
                return controlError(400, QStringLiteral("needs the \"user_id\" of an account and a "
                                                        "\"subscribe_info\" object"));
            // Merges at the top level only: {"a": 1, "b": 2} patched with {"b": 3} gives {"a": 1,
            // "b": 3}, while a nested object is replaced whole.
            for (const auto &[key, value] : body.at("subscribe_info").items())
                u->subscription[key] = value;
            return json(Json{{"ok", true}, {"subscribe_info", u->subscription}});
        }
        if (post && what == "points") {
            // Sets one account's points balance.
            const auto userId = intField(body, "user_id");
            const auto points = intField(body, "points");
            User *u = userId ? m_state.user(static_cast<int>(*userId)) : nullptr;
            if (!u || !points || *points < 0)
                return controlError(
                    400, QStringLiteral("needs the \"user_id\" of an account and \"points\" >= 0"));
            u->points = *points;
            return json(Json{{"ok", true}, {"points", u->points}});
        }
        if (post && what == "settings") {
            // Absent fields keep their value and the reply lists the current settings, so an empty
            // POST reads them. Each value is stored at once; a later 400 does not undo earlier
            // ones.
            if (auto v = intField(body, "paid_after_polls")) m_state.paidAfterPolls = static_cast<int>(*v);
            if (auto v = intField(body, "usdt_pending_polls"))
                m_state.usdtPendingPolls = static_cast<int>(*v);
            // A zero or negative lifetime becomes 1 second.
            if (auto v = intField(body, "access_lifetime_secs"))
                m_state.accessLifetimeSecs = std::max(1LL, *v);
            if (auto v = intField(body, "subscription_revision"))
                m_subscriptionRevision = static_cast<int>(*v);
            // A port outside 1 to 65535 is ignored without an error, and the reply shows the old
            // one. Unchecked, 70000 would wrap to 4464 in quint16.
            if (auto v = intField(body, "socks_port"); v && *v > 0 && *v < 65536)
                m_options.socksPort = quint16(*v);
            if (auto v = intField(body, "http_port"); v && *v > 0 && *v < 65536)
                m_options.httpPort = quint16(*v);
            if (auto v = textField(body, "public_ip")) {
                // Only a literal IP address parses; a host name is refused and publicIp keeps its
                // value.
                if (QHostAddress(*v).isNull())
                    return controlError(400, QStringLiteral("\"public_ip\" is not an address"));
                m_options.publicIp = *v;
            }
            return json(Json{{"ok", true},
                             {"paid_after_polls", m_state.paidAfterPolls},
                             {"usdt_pending_polls", m_state.usdtPendingPolls},
                             {"access_lifetime_secs", m_state.accessLifetimeSecs},
                             {"subscription_revision", m_subscriptionRevision},
                             {"socks_port", m_options.socksPort},
                             {"http_port", m_options.httpPort},
                             {"public_ip", ss(m_options.publicIp)}});
        }
    } catch (const nlohmann::json::exception &e) {
        // Reading a field as the wrong JSON kind lands here. Changes a branch made before the
        // throw remain.
        return controlError(400, QString::fromUtf8(e.what()));
    }
    // A known name with the wrong method also ends here, as 404 and not 405: GET release, for
    // example.
    return controlError(404, QStringLiteral("unknown control call %1 %2")
                                 .arg(QString::fromLatin1(req.method), QString::fromUtf8(req.path)));
}

} // namespace mv::fake

// Application configuration, the subscription profile, advertising, update
// check, announcements, feedback, and the telemetry origin's endpoints.
#include "fake_backend.h"
#include "route_util.h"

#include <QDir>
#include <QFile>
#include <QVersionNumber>

namespace mv::fake {

namespace {

// A 1×1 PNG, the picture of an advertisement without a drawn one.
constexpr char kAdPngBase64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

} // namespace

// Here the helper takes the telemetry flag as an optional last argument, set for the three
// client-log routes and false for the rest. Both log uploads end in the same code and differ in
// their auth flag. The subscription route needs auth because its handler reads the traffic figures
// from c.user.
void FakeBackend::addServiceRoutes() {
    const auto add = [this](const char *method, const char *path, Handler h, bool auth,
                            bool telemetry = false) {
        m_routes.push_back({method, path, h, auth, telemetry});
    };
    add("GET", "/api/v1/config/app", &FakeBackend::appConfig, false);
    add("GET", "/api/v1/subscribe/subscribe", &FakeBackend::subscription, true);
    add("GET", "/api/v1/config/telemetry", &FakeBackend::telemetryConfig, false);
    add("GET", "/api/v1/ad/switches", &FakeBackend::adSwitches, false);
    add("GET", "/api/v1/ad/list", &FakeBackend::adList, false);
    add("GET", "/static/{}", &FakeBackend::adImage, false);
    add("POST", "/api/v1/config/check-update", &FakeBackend::checkUpdate, false);
    add("GET", "/api/v1/announcement/current", &FakeBackend::announcementCurrent, false);
    add("POST", "/api/v1/announcement/read", &FakeBackend::announcementRead, true);
    add("GET", "/api/v1/feedback/types", &FakeBackend::feedbackTypes, false);
    add("POST", "/api/v1/feedback/submit", &FakeBackend::feedbackSubmit, false);
    add("POST", "/api/v1/client-logs", &FakeBackend::clientLogs, true, true);
    add("POST", "/api/v1/open/client-logs", &FakeBackend::openClientLogs, false, true);
    add("GET", "/api/v1/client-logs/network-context", &FakeBackend::networkContext, true, true);
}

HttpResponse FakeBackend::appConfig(Call &) {
    return ok(m_state.fixtures().at("app_config"));
}

HttpResponse FakeBackend::subscription(Call &c) {
    // The revision belongs to the backend and not to the request, so the raised number also shows
    // in later downloads without the variant, until the next "changed" raises it again.
    if (c.variant == QLatin1String("changed")) ++m_subscriptionRevision;
    QString yaml = qs(m_state.fixtures().at("subscription_yaml"));
    yaml.replace(QStringLiteral("{{SOCKS_PORT}}"), QString::number(m_options.socksPort));
    yaml.replace(QStringLiteral("{{HTTP_PORT}}"), QString::number(m_options.httpPort));
    yaml.replace(QStringLiteral("{{REVISION}}"), QString::number(m_subscriptionRevision));
    // Replaces the finished text, so the placeholders filled in above no longer matter for this
    // variant.
    if (c.variant == QLatin1String("empty_proxies"))
        yaml = QStringLiteral("proxies: []\nproxy-groups: []\nrules: []\n");
    // Returns the YAML as a string inside the usual JSON reply. This path leaves before the header
    // is built, so it carries no Subscription-Userinfo.
    if (c.variant == QLatin1String("enveloped")) return ok(ss(yaml));

    const Json &sub = c.user->subscription;
    HttpResponse r;
    r.contentType = "text/yaml; charset=utf-8";
    r.body = yaml.toUtf8();
    // The traffic figures travel in the header, separate from the YAML, with 0 for values the user
    // lacks: "upload=1; download=2; total=100; expire=0".
    r.headers.append({"Subscription-Userinfo", QStringLiteral("upload=%1; download=%2; total=%3; expire=%4")
                                                   .arg(sub.value("u", 0LL))
                                                   .arg(sub.value("d", 0LL))
                                                   .arg(sub.value("transfer_enable", 0LL))
                                                   .arg(sub.value("expired_at", 0LL))
                                                   .toLatin1()});
    return r;
}

HttpResponse FakeBackend::telemetryConfig(Call &c) {
    QByteArray base = originUrl(QStringLiteral("telemetry"));
    // Cuts "https" down to "http" by replacing the first five characters, which relies on
    // originUrl returning an https address.
    if (c.variant == QLatin1String("http_url")) base.replace(0, 5, "http");
    Json data{{"base_url", base.toStdString()}, {"enabled", true}};
    // Sends the text "true" in place of the boolean, so that a client's type check can be
    // exercised.
    if (c.variant == QLatin1String("enabled_text")) data["enabled"] = "true";
    if (c.variant == QLatin1String("disabled")) data["enabled"] = false;
    return ok(data);
}

HttpResponse FakeBackend::adSwitches(Call &) {
    return ok(m_state.fixtures().at("ad_switches"));
}

HttpResponse FakeBackend::adList(Call &c) {
    const QString position = c.req.query.queryItemValue(QStringLiteral("position_key"));
    bool typed = false;
    // typed stays false when ad_type is missing or not a number, and the type filter is then
    // skipped. An empty position likewise matches all positions.
    const long long type = c.req.query.queryItemValue(QStringLiteral("ad_type")).toLongLong(&typed);
    Json list = Json::array();
    // Each ad is taken by value, so adding file_url does not change the fixture.
    for (Json ad : m_state.fixtures().at("ad_list")) {
        if (!position.isEmpty() && qs(ad.at("position_key")) != position) continue;
        if (typed && ad.at("ad_type").get<long long>() != type) continue;
        // The name has to fit what adImage accepts: ad 12 becomes "/static/ad-12.png".
        ad["file_url"] = (originUrl(c.req.origin) + "/static/ad-" +
                          QByteArray::number(ad.at("ad_id").get<long long>()) + ".png")
                             .toStdString();
        list.push_back(ad);
    }
    return ok(Json{{"list", list}});
}

HttpResponse FakeBackend::adImage(Call &c) {
    const QByteArray name = c.req.path.mid(c.req.path.lastIndexOf('/') + 1);
    if (!name.startsWith("ad-") || !name.endsWith(".png")) return httpError(404);
    bool numbered = false;
    // 7 is the length of "ad-" plus ".png". "ad-12.png" has 9 characters, so two are taken from
    // position 3, giving "12". The earlier prefix and suffix tests guarantee at least 7
    // characters, so the length cannot go negative.
    name.mid(3, name.size() - 7).toLongLong(&numbered);
    HttpResponse r;
    r.contentType = "image/png";
    // With drawn pictures (the demo run), the fixture's picture of that ad
    // (banner, popup, icon) when there is one; otherwise the 1×1 one.
    QFile picture(
        QDir(m_options.fixtureDir).filePath(QStringLiteral("pictures/") + QString::fromLatin1(name)));
    // The file is opened only if the middle of the name is a number. A missing, unreadable or
    // empty picture leaves the body empty, and the next line then supplies the small one.
    if (m_options.drawnPictures && numbered && picture.open(QIODevice::ReadOnly)) r.body = picture.readAll();
    if (r.body.isEmpty()) r.body = QByteArray::fromBase64(kAdPngBase64);
    return r;
}

HttpResponse FakeBackend::checkUpdate(Call &c) {
    Json data = m_state.fixtures().at("update");
    const auto latest = QVersionNumber::fromString(qs(data.at("version")));
    // A missing Version header, or one that does not start with a number, gives a null version,
    // and such a client is not offered an update. Parts are compared as numbers, so 1.9.0 is older
    // than 1.10.0, which a text comparison would get wrong.
    const auto running = QVersionNumber::fromString(QString::fromUtf8(c.req.header("Version")));
    // The decision is the service's: a client whose Version is older than the release is offered it.
    data["is_update"] = !running.isNull() && running < latest;
    data["download_url"] =
        (originUrl(c.req.origin) + "/static/Marovane-" + qs(data.at("version")).toUtf8() + ".dmg")
            .toStdString();
    return ok(data);
}

HttpResponse FakeBackend::announcementCurrent(Call &) {
    return ok(m_state.fixtures().at("announcement"));
}

HttpResponse FakeBackend::announcementRead(Call &c) {
    const auto version = intField(c.body, "version");
    if (!version) return badRequest();
    return ok(Json{{"read", true}, {"version", *version}});
}

HttpResponse FakeBackend::feedbackTypes(Call &) {
    // The list sits beside "code" at the top level, so the reply is put together here and not
    // through ok().
    return json(Json{{"code", 20000}, {"msg", "ok"}, {"types", m_state.fixtures().at("feedback_types")}});
}

HttpResponse FakeBackend::feedbackSubmit(Call &c) {
    const auto type = textField(c.body, "feedback_type");
    const auto description = textField(c.body, "description");
    bool knownType = false;
    // The test of type comes first because dereferencing an empty optional is undefined.
    for (const Json &t : m_state.fixtures().at("feedback_types"))
        knownType = knownType || (type && qs(t.at("type")) == *type);
    // The images key is required, though its array may be empty. Checking is_object and contains
    // first keeps operator[] from throwing on a non-object or inserting a null entry.
    bool imagesOk = c.body.is_object() && c.body.contains("images") && c.body["images"].is_array();
    if (imagesOk)
        for (const Json &i : c.body["images"])
            imagesOk = imagesOk && i.is_string();
    // The email may be left out, but if present it must be a string, so a JSON null is refused.
    const bool emailOk = !c.body.is_object() || !c.body.contains("email") || c.body["email"].is_string();
    // Blank text is refused, yet the limit counts the untrimmed description: 2000 UTF-16 units
    // pass and 2001 do not. All failures share one code and message.
    if (!knownType || !description || description->trimmed().isEmpty() || description->size() > 2000 ||
        !imagesOk || !emailOk)
        return json(Json{{"code", 42001}, {"msg", "参数错误"}});
    return json(Json{{"code", 20000},
                     {"msg", "ok"},
                     {"feedback_id", m_nextFeedbackId++},
                     {"submit_time", ss(BackendState::nowText())},
                     {"message", "感谢您的反馈，我们会尽快处理"}});
}

HttpResponse FakeBackend::clientLogs(Call &c) {
    // The one condition is that the body is a JSON object; its contents are neither examined nor
    // kept.
    if (!c.body.is_object()) return json(Json{{"code", 40000}, {"msg", "invalid report"}});
    return json(Json{{"code", 20000}});
}

HttpResponse FakeBackend::openClientLogs(Call &c) {
    return clientLogs(c);
}

HttpResponse FakeBackend::networkContext(Call &c) {
    // The inner braces make "data" an object with one key, public_ip, taken from the options.
    Json body{{"code", 20000}, {"data", {{"public_ip", ss(m_options.publicIp)}}}};
    // A reply over 8 KiB, which readers must not trust.
    if (c.variant == QLatin1String("oversized")) body["padding"] = std::string(9000, 'x');
    return json(body);
}

} // namespace mv::fake

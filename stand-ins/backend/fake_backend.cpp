/*
 * Answers the client's HTTP requests from fixture data and in-memory state, while scripted
 * scenarios can delay, replace or drop an answer. handle() sends control calls aside, logs every
 * other request and looks for a matching scenario. Unless that scripts the answer, dispatch()
 * finds the route, checks the token, parses the body and runs the handler. Answers then pass
 * through finish(), which completes the log entry opened at the start. Fixtures and routes are set
 * up at construction, but setPorts() must run before originUrl() gives usable addresses.
 */
#include "fake_backend.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <stdexcept>

namespace mv::fake {

namespace {

Json loadFixtures(const QString &dir) {
    Json all = Json::object();
    for (const char *name : {"account.json", "commerce.json", "service.json"}) {
        const QString path = QDir(dir).absoluteFilePath(QString::fromLatin1(name));
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read fixture " + path.toStdString() + ": " +
                                     f.errorString().toStdString());
        Json part;
        try {
            part = Json::parse(f.readAll().toStdString());
        } catch (const nlohmann::json::exception &e) {
            throw std::runtime_error("fixture " + path.toStdString() + " is not valid JSON: " + e.what());
        }
        if (!part.is_object())
            throw std::runtime_error("fixture " + path.toStdString() + " must hold a JSON object");
        for (auto &[k, v] : part.items())
            all[k] = v;
    }
    QFile yaml(QDir(dir).absoluteFilePath(QStringLiteral("subscription.yaml")));
    if (!yaml.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read fixture subscription.yaml in " + dir.toStdString());
    all["subscription_yaml"] = yaml.readAll().toStdString();
    return all;
}

// A "{}" in the pattern stands for one non-empty segment: "/a/{}" takes "/a/7" but not "/a/" or
// "/a/7/b".
bool segmentsMatch(const QByteArray &pattern, const QByteArray &path) {
    const QList<QByteArray> p = pattern.split('/'), q = path.split('/');
    if (p.size() != q.size()) return false;
    for (qsizetype i = 0; i < p.size(); ++i)
        if (p[i] == "{}" ? q[i].isEmpty() : p[i] != q[i]) return false;
    return true;
}

// Finds the code to log from a JSON reply. Other content, broken JSON or a non-integer code gives
// nothing instead of throwing.
std::optional<long long> businessCode(const HttpResponse &r) {
    if (!r.contentType.startsWith("application/json")) return std::nullopt;
    const Json j = Json::parse(r.body.toStdString(), nullptr, false);
    if (j.is_object() && j.contains("code") && j["code"].is_number_integer())
        return j["code"].get<long long>();
    return std::nullopt;
}

} // namespace

// m_state is built from m_options because the parameter has been moved from, so m_options must be
// declared before m_state in the class.
FakeBackend::FakeBackend(FakeOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_state(loadFixtures(m_options.fixtureDir), m_options.demoPassword) {
    registerRoutes();
}

void FakeBackend::setPorts(quint16 primary, quint16 backup, quint16 telemetry) {
    m_ports[0] = primary;
    m_ports[1] = backup;
    m_ports[2] = telemetry;
}

QByteArray FakeBackend::originUrl(const QString &origin) const {
    const int i = origin == QLatin1String("backup") ? 1 : origin == QLatin1String("telemetry") ? 2 : 0;
    return "https://127.0.0.1:" + QByteArray::number(m_ports[i]);
}

HttpResponse FakeBackend::json(const Json &body, int status) {
    HttpResponse r;
    r.status = status;
    // Replies may echo what a client sent; bytes that are not UTF-8 never stop the answer.
    r.body = QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    return r;
}

HttpResponse FakeBackend::ok(const Json &data) {
    return json(Json{{"code", 20000}, {"msg", "ok"}, {"data", data}});
}

HttpResponse FakeBackend::fail(const BusinessError &e) {
    return json(Json{{"code", e.code}, {"msg", e.msg.toStdString()}});
}

// Unlike fail(), the HTTP status itself signals the error, and the body repeats it as the code.
HttpResponse FakeBackend::httpError(int status) {
    return json(Json{{"code", status}, {"msg", reasonPhrase(status).toStdString()}}, status);
}

void FakeBackend::registerRoutes() {
    addAccountRoutes();
    addCommerceRoutes();
    addServiceRoutes();
}

void FakeBackend::handle(const HttpRequest &req, std::shared_ptr<Exchange> ex) {
    if (req.path.startsWith("/__control/")) {
        ex->respond(control(req));
        return;
    }
    const int seq = m_log.append(req);
    const std::optional<Scenario> scenario = m_scenarios.take(req);
    if (!scenario) {
        finish(seq, ex, dispatch(req, {}));
        return;
    }
    // Copies the request and scenario and shares ownership of the exchange, because it may run
    // long after handle() has returned.
    auto proceed = [this, seq, ex, req, s = *scenario] {
        // The client may leave during a hold or delay; then no handler runs and no state changes.
        if (!ex->connected()) return;
        if (s.drop) {
            m_log.setDropped(seq);
            ex->drop();
            return;
        }
        const HttpResponse r = s.overridesAnswer() ? scriptedAnswer(s) : dispatch(req, s.variant);
        // Any handler has already run by now, so an order it created stays while the client sees a
        // lost answer. The plain drop above cuts the connection before dispatch.
        if (s.dropAfter) {
            m_log.setDropped(seq);
            ex->drop();
            return;
        }
        HttpResponse withHeaders = r;
        withHeaders.headers += s.headers;
        finish(seq, ex, withHeaders);
    };
    // Hold wins over delay: a request with both waits for the release call alone.
    if (scenario->hold) {
        m_held.push_back({req.path, std::move(proceed)});
    } else if (scenario->delayMs > 0) {
        QTimer::singleShot(scenario->delayMs, this, std::move(proceed));
    } else {
        proceed();
    }
}

void FakeBackend::finish(int seq, const std::shared_ptr<Exchange> &ex, const HttpResponse &r) {
    m_log.setOutcome(seq, r.status, businessCode(r));
    ex->respond(r);
}

// The first one set among raw body, JSON body and business code decides the reply body. With none,
// the status fills it: 503 gives code 503 and its reason phrase, unless msg is set.
HttpResponse FakeBackend::scriptedAnswer(const Scenario &s) const {
    HttpResponse r;
    r.status = s.status.value_or(200);
    if (s.rawBody) {
        r.body = *s.rawBody;
        r.contentType = s.contentType.isEmpty() ? QByteArray("text/plain; charset=utf-8") : s.contentType;
    } else if (s.body) {
        r.body = QByteArray::fromStdString(s.body->dump());
    } else if (s.code) {
        Json j{{"code", *s.code}, {"msg", s.msg.value_or(QString()).toStdString()}};
        if (s.data) j["data"] = *s.data;
        r.body = QByteArray::fromStdString(j.dump());
    } else {
        r.body = QByteArray::fromStdString(Json{
            {"code", r.status}, {"msg", s.msg ? s.msg->toStdString() : reasonPhrase(r.status).toStdString()}}
                                               .dump());
    }
    if (!s.contentType.isEmpty()) r.contentType = s.contentType;
    return r;
}

HttpResponse FakeBackend::dispatch(const HttpRequest &req, const QString &variant) {
    const bool telemetryOrigin = req.origin == QLatin1String("telemetry");
    const Route *found = nullptr;
    // Tells 405 from 404: true once a route fits the path on this origin, even if its method
    // differs.
    bool pathKnown = false;
    for (const Route &route : m_routes) {
        if (route.telemetry != telemetryOrigin || !segmentsMatch(route.path, req.path)) continue;
        pathKnown = true;
        if (route.method == req.method) {
            found = &route;
            break;
        }
    }
    if (!found) return httpError(pathKnown ? 405 : 404);

    Call call{req, variant};
    // Checked before the body is parsed, so a bad token gets 401 even with malformed JSON.
    if (found->auth) {
        call.user = m_state.authenticate(req.header("Authorization"), &call.sessionId);
        if (!call.user) return httpError(401);
    }
    if (!req.body.trimmed().isEmpty()) {
        call.body = Json::parse(req.body.toStdString(), nullptr, false);
        if (call.body.is_discarded()) return badRequest();
    }
    try {
        return (this->*(found->handler))(call);
    } catch (const nlohmann::json::exception &) {
        // A handler read a field of the wrong JSON kind: the client sent bad parameters.
        return badRequest();
    }
}

} // namespace mv::fake

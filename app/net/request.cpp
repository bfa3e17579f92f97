/*
 * Learns the public address by asking several services at once and taking the first acceptable
 * answer. checkIp creates one Race, starts a detached askService for each service and waits on the
 * race's completer. An answer, the last failure, the deadline, a cancelled token or the destructor
 * completes it. Tasks and callbacks share ownership of the race, while the Request keeps only weak
 * references for its destructor.
 */
#include "net/request.h"

#include "net/ip_check_settings.h"
#include "net/tessara_http_overrides.h"
#include "platform/completer.h"
#include "platform/coro.h"
#include "platform/detached.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

namespace mv {

namespace {

struct ServiceLayout {
    const char *scheme;
    const char *path;
    IpInfo (*reader)(const Json &);
};

// Rows pair with hosts by index, so moving a row changes the scheme, path and reader used for a
// host.
constexpr ServiceLayout kLayouts[] = {
    {"https", "/", &IpInfo::fromCountryCodeJson},     {"https", "/", &IpInfo::fromCcJson},
    {"https", "/json", &IpInfo::fromCountryCodeJson}, {"https", "/json", &IpInfo::fromCcJson},
    {"http", "/json", &IpInfo::fromQueryJson},        {"https", "/geoip", &IpInfo::fromCountryCodeJson},
    {"https", "/json", &IpInfo::fromCountryJson},
};

Result<IpInfo> emptySuccess() {
    return Result<IpInfo>{std::nullopt, ResultType::success, QString()};
}

// The record an answer gives, or nothing when the answer does not count.
std::optional<IpInfo> readAnswer(const IpService &service, QNetworkReply *reply, const QByteArray &body) {
    // A reply aborted for its size or by stopAll also carries an error and ends here.
    if (!service.reader || reply->error() != QNetworkReply::NoError) return std::nullopt;
    // Without a status attribute the conversion gives 0, which is refused too.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return std::nullopt;
    if (body.isEmpty() || body.size() > Request::kMaxAnswerBytes) return std::nullopt;
    // The last argument turns exceptions off: malformed text comes back as a discarded value.
    const Json json = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    try {
        IpInfo info = service.reader(json);
        // An answer whose address is not an address (a portal's page, an
        // error text) is no answer.
        if (QHostAddress(info.ip.trimmed()).isNull()) return std::nullopt;
        info.ip = info.ip.trimmed();
        return info;
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

} // namespace

// State shared by the tasks of one check. The replies are guarded pointers because each task
// disposes of its own reply, which may be gone before stopAll runs.
struct Request::Race {
    Completer<Result<IpInfo>> done;
    std::size_t failed = 0;
    std::size_t total = 0;
    std::vector<QPointer<QNetworkReply>> replies;

    void fail() {
        // Each service may report failure at most once, as the count alone decides: with seven
        // services the seventh failure ends the check.
        if (++failed == total) done.complete(emptySuccess());
    }
    void stopAll() {
        for (const auto &reply : replies)
            if (reply && reply->isRunning()) reply->abort();
    }
};

namespace {

// One service's part of the race. Everything it touches after its first
// suspension lives in the shared race state, so the request object may be gone.
QCoro::Task<> askService(IpService service, QNetworkAccessManager *client,
                         std::shared_ptr<Request::Race> race) {
    QNetworkRequest req(service.url);
    req.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(Request::kUserAgent));
    req.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = client->get(req);
    // Registered before the suspension, so that stopAll can reach the reply while it is running.
    race->replies.emplace_back(reply);
    // Stops an oversized download early. The reply is also the context object, so the connection
    // ends with it.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > Request::kMaxAnswerBytes) reply->abort();
    });

    co_await reply;

    // Once the race is decided, a late or aborted reply neither answers nor counts as a failure;
    // it is only disposed of.
    if (!race->done.isCompleted()) {
        // The one extra byte lets readAnswer tell a full body from an oversized one: 262144 bytes
        // pass, 262145 do not.
        const QByteArray body = reply->read(Request::kMaxAnswerBytes + 1);
        if (auto info = readAnswer(service, reply, body))
            race->done.complete(Result<IpInfo>::success(std::move(*info)));
        else
            race->fail();
    }
    reply->deleteLater();
}

} // namespace

std::vector<IpService> ipServicesForHosts(const QStringList &hosts) {
    std::vector<IpService> services;
    // Stops at the shorter of the two lists: three hosts use the first three rows.
    for (qsizetype i = 0; i < hosts.size() && i < qsizetype(std::size(kLayouts)); ++i) {
        const ServiceLayout &layout = kLayouts[i];
        const QUrl url(QString::fromLatin1(layout.scheme) + QStringLiteral("://") + hosts[i].trimmed() +
                       QString::fromLatin1(layout.path));
        services.push_back({url, layout.reader});
    }
    return services;
}

std::vector<IpService> defaultIpServices() {
    return ipServicesForHosts(QString::fromLatin1(MAROVANE_IP_CHECK_HOSTS).split(u',', Qt::SkipEmptyParts));
}

Request::Request(std::vector<IpService> services, QNetworkAccessManager *client, QObject *parent)
    : QObject(parent), m_services(std::move(services)),
      m_client(client ? client : TessaraHttpOverrides::createClient(this)) {}

Request::~Request() {
    // A check still running when its request object goes ends as cancelled,
    // and its requests stop now, while their client still exists.
    for (const auto &weak : m_races) {
        // An expired entry belongs to a finished check. Completing before aborting matters,
        // because a task woken by its abort must find the race already decided.
        if (auto race = weak.lock()) {
            race->done.complete(Result<IpInfo>::error(QStringLiteral("cancelled")));
            race->stopAll();
        }
    }
}

QCoro::Task<Result<IpInfo>> Request::checkIp(std::optional<CancelToken> token) {
    const auto cancelled = [] { return Result<IpInfo>::error(QStringLiteral("cancelled")); };
    if (token && token->isCancelled()) co_return cancelled();
    // Without services no task would ever answer or fail, and the check would sit until its
    // deadline.
    if (m_services.empty() || !m_client) co_return emptySuccess();

    auto race = std::make_shared<Race>();
    // Set before any task starts, since fail compares against it.
    race->total = m_services.size();
    // Drops the entries of finished checks, so the list does not grow with every call.
    std::erase_if(m_races, [](const auto &weak) { return weak.expired(); });
    m_races.push_back(race);

    CancelSubscription onCancel;
    if (token) onCancel = token->onCancel([race, cancelled] { race->done.complete(cancelled()); });
    // The callback holds the race and not this object, so it stays valid if the Request goes
    // first.
    TimerHandle deadline = appClock().schedule(kCheckLimit, [race] { race->done.complete(emptySuccess()); });

    for (const IpService &service : m_services)
        detach(askService(service, m_client, race), QStringLiteral("Public IP service check failed"));

    // The destructor may be what ended the wait, so from here on only locals and the token are
    // used, no members.
    Result<IpInfo> result = co_await race->done;
    // Released before the token is cancelled below; otherwise that cancel would run the callback
    // on a race that is already decided.
    onCancel.reset();
    deadline.cancel();
    if (token) token->cancel();
    race->stopAll();
    co_return result;
}

MV_DEFINE_SERVICE_SLOT(Request)

Request &request() {
    return serviceSlot<Request>().require("Request");
}

} // namespace mv

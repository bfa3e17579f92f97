/*
 * Turns each core operation into one `invokeCore` call and reads the reply back as a bool, a text,
 * a Json or a Result. Most methods only build the request data and pass it to `askBool` or
 * `askText`, which wait for the reply and hand it to `boolAnswer` or `textAnswer`. There, a
 * missing reply or null data becomes a fixed answer, while data of the wrong kind throws
 * `DecodeError` to whoever awaits the task. No state is kept between calls here.
 */
#include "core/core_handler.h"

#include "common/app_exception.h"

#include "core/worker.h"
#include "models/core_provider.h"
#include "platform/detached.h"

namespace mv {

namespace {

// Never returns, so callers can read the data as the expected kind on the very next line without
// an else.
[[noreturn]] void wrongReply(ActionMethod method, const char *expected, const Json &data) {
    throw DecodeError(QStringLiteral("%1: expected %2 reply, got %3")
                          .arg(enumWireText(method), QString::fromLatin1(expected),
                               QString::fromLatin1(jsonKindName(data))));
}

// False has three sources that the caller cannot tell apart: no reply, null data, or a real false
// from the core.
bool boolAnswer(ActionMethod method, const std::optional<ActionResult> &reply) {
    if (!reply || reply->data.is_null()) return false;
    if (!reply->data.is_boolean()) wrongReply(method, "boolean", reply->data);
    return reply->data.get<bool>();
}

/// The reply's text; `fallback` when there is none. A reply flagged as an
/// error never reads as the empty success text.
QString textAnswer(ActionMethod method, const std::optional<ActionResult> &reply, const QString &fallback) {
    if (!reply || reply->data.is_null()) return fallback;
    if (!reply->data.is_string()) wrongReply(method, "text", reply->data);
    QString text = QString::fromStdString(reply->data.get<std::string>());
    // For example, an error reply with "" to `validateConfig` gives `kValidateNoAnswer`, because
    // "" would mean a valid file. With an empty fallback both paths give "" anyway.
    if (text.isEmpty() && !reply->isSuccess() && !fallback.isEmpty()) return fallback;
    return text;
}

} // namespace

QCoro::Task<bool> CoreHandlerInterface::askBool(ActionMethod method, Json data) {
    const auto reply = co_await invokeCore(method, std::move(data));
    co_return boolAnswer(method, reply);
}

// `data` and `fallback` are taken by value so that they live in the coroutine across the wait;
// `asyncTestDelay`, for one, passes a local that is gone once it returns.
QCoro::Task<QString> CoreHandlerInterface::askText(ActionMethod method, Json data, QString fallback,
                                                   std::optional<std::chrono::milliseconds> limit) {
    const auto reply = co_await invokeCore(method, std::move(data), limit);
    co_return textAnswer(method, reply, fallback);
}

// Not a coroutine itself: `params` is encoded before the task is handed back, so nothing refers to
// it afterwards.
QCoro::Task<bool> CoreHandlerInterface::init(InitParams params) {
    return askBool(ActionMethod::initClash, paramsData(params));
}

QCoro::Task<bool> CoreHandlerInterface::isInit() {
    return askBool(ActionMethod::getIsInit);
}

QCoro::Task<bool> CoreHandlerInterface::startLog() {
    return askBool(ActionMethod::startLog);
}

QCoro::Task<bool> CoreHandlerInterface::startListener() {
    return askBool(ActionMethod::startListener);
}

QCoro::Task<bool> CoreHandlerInterface::stopListener() {
    return askBool(ActionMethod::stopListener);
}

QCoro::Task<bool> CoreHandlerInterface::closeConnections() {
    return askBool(ActionMethod::closeConnections);
}

QCoro::Task<bool> CoreHandlerInterface::forceGc() {
    return askBool(ActionMethod::forceGc);
}

void CoreHandlerInterface::resetTraffic() {
    // Started and left to run: nobody waits for the answer.
    detach(invokeCore(ActionMethod::resetTraffic), QStringLiteral("Core traffic reset failed"));
}

QCoro::Task<QString> CoreHandlerInterface::getTraffic(bool onlyProxy) {
    // The request data is a bare boolean, not an object.
    return askText(ActionMethod::getTraffic, Json(onlyProxy), QString(), kTrafficCallLimit);
}

QCoro::Task<QString> CoreHandlerInterface::getTotalTraffic(bool onlyProxy) {
    return askText(ActionMethod::getTotalTraffic, Json(onlyProxy), QString(), kTrafficCallLimit);
}

// Does not go through `askText`, since no answer must stay distinct from an empty map.
QCoro::Task<std::optional<Json>> CoreHandlerInterface::getProxies() {
    auto reply = co_await invokeCore(ActionMethod::getProxies);
    if (!reply || reply->data.is_null()) co_return std::nullopt;
    if (!reply->data.is_object() && !reply->data.is_binary())
        wrongReply(ActionMethod::getProxies, "object", reply->data);
    // `reply` is not const here, unlike in the other calls, so that a large map is moved out
    // instead of copied.
    co_return std::optional<Json>(std::move(reply->data));
}

QCoro::Task<QString> CoreHandlerInterface::getExternalProviders() {
    return askText(ActionMethod::getExternalProviders, nullptr, QString());
}

QCoro::Task<QString> CoreHandlerInterface::getExternalProvider(QString name) {
    return askText(ActionMethod::getExternalProvider, Json(name.toStdString()), QString());
}

QCoro::Task<Result<Json>> CoreHandlerInterface::getConfig(QString path) {
    const auto reply = co_await invokeCore(ActionMethod::getConfig, Json(path.toStdString()));
    // Only a missing reply gives this fixed error; null data still goes through `toResult`.
    if (!reply) co_return Result<Json>::error(kGetConfigNoAnswer);
    co_return reply->toResult();
}

QCoro::Task<QString> CoreHandlerInterface::validateConfig(QString path) {
    return askText(ActionMethod::validateConfig, Json(path.toStdString()), kValidateNoAnswer);
}

QCoro::Task<QString> CoreHandlerInterface::setupConfig(SetupParams params) {
    // A selection map of a large profile is encoded off the event loop.
    auto encode = [p = std::move(params)] { return paramsData(p); };
    // The request goes out only after the encoding ends, so calls made meanwhile can reach the
    // core first. `this` is used after the wait, so the handler must outlive it.
    Json data = co_await runInWorker(std::move(encode));
    auto ask = askText(ActionMethod::setupConfig, std::move(data), kSetupNoAnswer);
    QString answer = co_await std::move(ask);
    co_return answer;
}

QCoro::Task<QString> CoreHandlerInterface::updateConfig(UpdateParams params) {
    return askText(ActionMethod::updateConfig, paramsData(params), kUpdateConfigNoAnswer);
}

QCoro::Task<QString> CoreHandlerInterface::changeProxy(ChangeProxyParams params) {
    // The fallback has to stay non-empty, or an unanswered switch would read like an empty reply.
    return askText(ActionMethod::changeProxy, paramsData(params), kChangeProxyNoAnswer);
}

Json CoreHandlerInterface::delayRequestData(const QString &url, const QString &proxyName,
                                            ProxyDelayTestMode mode) {
    Json request = Json::object();
    request["proxy-name"] = proxyName.toStdString();
    // 5000 ms for the core against `kDelayCallLimit` of 6000 ms here leaves the core a second to
    // report its own timeout.
    request["timeout"] = kCoreDelayTestTimeoutMs;
    request["test-url"] = url.toStdString();
    request["test-mode"] = delayTestModeStoredText(mode).toStdString();
    // Wraps the dumped object in a string value, so the core receives JSON text inside JSON, with
    // its quotes escaped.
    return Json(request.dump());
}

QCoro::Task<QString> CoreHandlerInterface::asyncTestDelay(QString url, QString proxyName,
                                                          ProxyDelayTestMode mode) {
    // Has the same JSON form as a real answer, so the caller parses both alike and finds -1 as the
    // value.
    const QString failed = QString::fromStdString(toJson(Delay{proxyName, url, -1}).dump());
    return askText(ActionMethod::asyncTestDelay, delayRequestData(url, proxyName, mode), failed,
                   kDelayCallLimit);
}

QCoro::Task<QString> CoreHandlerInterface::updateGeoData(UpdateGeoDataParams params) {
    return askText(ActionMethod::updateGeoData, paramsData(params), kGeoUpdateNoAnswer);
}

QCoro::Task<QString> CoreHandlerInterface::deleteFile(QString path) {
    return askText(ActionMethod::deleteFile, Json(path.toStdString()), kDeleteFileNoAnswer);
}

QCoro::Task<QString> CoreHandlerInterface::getMemory() {
    return askText(ActionMethod::getMemory, nullptr, QString());
}

QCoro::Task<QString> CoreHandlerInterface::getIpGeoContext(QString ip) {
    // An empty text can mean no reply, null data or an empty answer from the core.
    return askText(ActionMethod::getIpGeoContext, Json(ip.toStdString()), QString());
}

} // namespace mv

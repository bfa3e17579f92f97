#include "core/core_handler.h"

#include "common/app_exception.h"

#include "core/worker.h"
#include "models/core_provider.h"

namespace mv {

namespace {

[[noreturn]] void wrongReply(ActionMethod method, const char *expected, const Json &data) {
    throw DecodeError(QStringLiteral("%1: expected %2 reply, got %3")
                          .arg(enumWireText(method),
                               QString::fromLatin1(expected), QString::fromLatin1(jsonKindName(data))));
}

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
    if (text.isEmpty() && !reply->isSuccess() && !fallback.isEmpty()) return fallback;
    return text;
}

} // namespace

QCoro::Task<bool> CoreHandlerInterface::init(InitParams params) {
    auto reply = co_await invokeCore(ActionMethod::initClash, paramsData(params));
    co_return boolAnswer(ActionMethod::initClash, reply);
}

QCoro::Task<bool> CoreHandlerInterface::isInit() {
    auto reply = co_await invokeCore(ActionMethod::getIsInit);
    co_return boolAnswer(ActionMethod::getIsInit, reply);
}

QCoro::Task<bool> CoreHandlerInterface::startLog() {
    auto reply = co_await invokeCore(ActionMethod::startLog);
    co_return boolAnswer(ActionMethod::startLog, reply);
}

QCoro::Task<bool> CoreHandlerInterface::startListener() {
    auto reply = co_await invokeCore(ActionMethod::startListener);
    co_return boolAnswer(ActionMethod::startListener, reply);
}

QCoro::Task<bool> CoreHandlerInterface::stopListener() {
    auto reply = co_await invokeCore(ActionMethod::stopListener);
    co_return boolAnswer(ActionMethod::stopListener, reply);
}

QCoro::Task<bool> CoreHandlerInterface::closeConnections() {
    auto reply = co_await invokeCore(ActionMethod::closeConnections);
    co_return boolAnswer(ActionMethod::closeConnections, reply);
}

QCoro::Task<bool> CoreHandlerInterface::forceGc() {
    auto reply = co_await invokeCore(ActionMethod::forceGc);
    co_return boolAnswer(ActionMethod::forceGc, reply);
}

void CoreHandlerInterface::resetTraffic() {
    // Started and left to run: nobody waits for the answer.
    [](CoreHandlerInterface *self) -> QCoro::Task<> {
        co_await self->invokeCore(ActionMethod::resetTraffic);
    }(this);
}

QCoro::Task<QString> CoreHandlerInterface::getTraffic(bool onlyProxy) {
    auto reply = co_await invokeCore(ActionMethod::getTraffic, Json(onlyProxy), kTrafficCallLimit);
    co_return textAnswer(ActionMethod::getTraffic, reply, QString());
}

QCoro::Task<QString> CoreHandlerInterface::getTotalTraffic(bool onlyProxy) {
    auto reply = co_await invokeCore(ActionMethod::getTotalTraffic, Json(onlyProxy), kTrafficCallLimit);
    co_return textAnswer(ActionMethod::getTotalTraffic, reply,
                         QString());
}

QCoro::Task<Json> CoreHandlerInterface::getProxies() {
    auto reply = co_await invokeCore(ActionMethod::getProxies);
    if (!reply || reply->data.is_null()) co_return Json::object();
    if (!reply->data.is_object() && !reply->data.is_binary()) wrongReply(ActionMethod::getProxies, "object", reply->data);
    co_return std::move(reply->data);
}

QCoro::Task<QString> CoreHandlerInterface::getExternalProviders() {
    auto reply = co_await invokeCore(ActionMethod::getExternalProviders);
    co_return textAnswer(ActionMethod::getExternalProviders, reply,
                         QString());
}

QCoro::Task<QString> CoreHandlerInterface::getExternalProvider(QString name) {
    auto reply = co_await invokeCore(ActionMethod::getExternalProvider, Json(name.toStdString()));
    co_return textAnswer(ActionMethod::getExternalProvider, reply, QString());
}

QCoro::Task<Result<Json>> CoreHandlerInterface::getConfig(QString path) {
    const auto reply = co_await invokeCore(ActionMethod::getConfig, Json(path.toStdString()));
    if (!reply) co_return Result<Json>::error(kGetConfigNoAnswer);
    co_return reply->toResult();
}

QCoro::Task<QString> CoreHandlerInterface::validateConfig(QString path) {
    auto reply = co_await invokeCore(ActionMethod::validateConfig, Json(path.toStdString()));
    co_return textAnswer(ActionMethod::validateConfig, reply, kValidateNoAnswer);
}

QCoro::Task<QString> CoreHandlerInterface::setupConfig(SetupParams params) {
    // A selection map of a large profile is encoded off the event loop.
    auto encode = [p = std::move(params)] { return paramsData(p); };
    Json data = co_await runInWorker(std::move(encode));
    auto reply = co_await invokeCore(ActionMethod::setupConfig, std::move(data));
    co_return textAnswer(ActionMethod::setupConfig, reply,
                         kSetupNoAnswer);
}

QCoro::Task<QString> CoreHandlerInterface::updateConfig(UpdateParams params) {
    auto reply = co_await invokeCore(ActionMethod::updateConfig, paramsData(params));
    co_return textAnswer(ActionMethod::updateConfig, reply, kUpdateConfigNoAnswer);
}

QCoro::Task<QString> CoreHandlerInterface::changeProxy(ChangeProxyParams params) {
    auto reply = co_await invokeCore(ActionMethod::changeProxy, paramsData(params));
    co_return textAnswer(ActionMethod::changeProxy, reply,
                         kChangeProxyNoAnswer);
}

Json CoreHandlerInterface::delayRequestData(const QString &url, const QString &proxyName, ProxyDelayTestMode mode) {
    Json request = Json::object();
    request["proxy-name"] = proxyName.toStdString();
    request["timeout"] = kCoreDelayTestTimeoutMs;
    request["test-url"] = url.toStdString();
    request["test-mode"] = delayTestModeStoredText(mode).toStdString();
    return Json(request.dump());
}

QCoro::Task<QString> CoreHandlerInterface::asyncTestDelay(QString url, QString proxyName, ProxyDelayTestMode mode) {
    const auto reply =
        co_await invokeCore(ActionMethod::asyncTestDelay, delayRequestData(url, proxyName, mode), kDelayCallLimit);
    const QString failed = QString::fromStdString(toJson(Delay{proxyName, url, -1}).dump());
    co_return textAnswer(ActionMethod::asyncTestDelay, reply, failed);
}

QCoro::Task<QString> CoreHandlerInterface::updateGeoData(UpdateGeoDataParams params) {
    auto reply = co_await invokeCore(ActionMethod::updateGeoData, paramsData(params));
    co_return textAnswer(ActionMethod::updateGeoData, reply, kGeoUpdateNoAnswer);
}

QCoro::Task<QString> CoreHandlerInterface::deleteFile(QString path) {
    auto reply = co_await invokeCore(ActionMethod::deleteFile, Json(path.toStdString()));
    co_return textAnswer(ActionMethod::deleteFile, reply, kDeleteFileNoAnswer);
}

QCoro::Task<QString> CoreHandlerInterface::getMemory() {
    auto reply = co_await invokeCore(ActionMethod::getMemory);
    co_return textAnswer(ActionMethod::getMemory, reply, QString());
}

QCoro::Task<QString> CoreHandlerInterface::getIpGeoContext(QString ip) {
    auto reply = co_await invokeCore(ActionMethod::getIpGeoContext, Json(ip.toStdString()));
    co_return textAnswer(ActionMethod::getIpGeoContext, reply, QString());
}

} // namespace mv

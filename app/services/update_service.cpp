/*
 * Asks the backend whether a newer application version exists and has the caller's prompt show it.
 * checkAndShowUpdateDialog does this once per service object: checkUpdate fetches the answer,
 * getUpdateType sorts it into forced, soft or none, and the dialog follows only for the first two.
 * A failed request or an unreadable reply is logged and ends as an empty answer, so no dialog
 * appears.
 */
#include "services/update_service.h"

#include "build_config.h"
#include "common/common_print.h"
#include "platform/url_opener.h"
#include "services/api_client.h"

#include <QCoreApplication>

namespace mv {

MV_DEFINE_SERVICE_SLOT(UpdateService)

namespace {

/// The application's own version, as the request headers carry it.
QString runningVersion() {
    const QString app = QCoreApplication::applicationVersion();
    return app.isEmpty() ? QStringLiteral(MAROVANE_VERSION) : app;
}

void updateLog(const QString &message) {
    commonPrint().log(message, LogLevel::info);
}

QString flagText(bool flag) {
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

UpdateService &updateService() {
    return serviceSlot<UpdateService>().require("UpdateService");
}

UpdateService::UpdateService(ApiClient &client) : m_client(client) {}

// The prompt is held by reference across the request and the dialog, so it must outlive the
// returned task.
QCoro::Task<> UpdateService::checkAndShowUpdateDialog(UpdatePrompt &prompt) {
    updateLog(QStringLiteral("[UpdateService] checkAndShowUpdateDialog 被调用, hasChecked=") +
              flagText(m_hasChecked));
    if (m_hasChecked) co_return;
    // Set before the request, so a second call made while the first still waits returns at once.
    // It stays set after a failure too, so this method does not try again.
    m_hasChecked = true;
    const std::optional<CheckUpdateResponse> response = co_await checkUpdate();
    if (!response) {
        updateLog(QStringLiteral("[UpdateService] 接口返回为空，跳过"));
        co_return;
    }
    const UpdateType type = getUpdateType(*response);
    if (type == UpdateType::none) co_return;
    // Asked after the request, because the prompt's view can go away while the reply is awaited.
    if (!prompt.isMounted()) {
        updateLog(QStringLiteral("[UpdateService] context 已失效，无法弹窗"));
        co_return;
    }
    updateLog(QStringLiteral("[UpdateService] 准备弹出更新弹窗, 类型: ") + enumText(type));
    const bool forced = type == UpdateType::force;
    co_await prompt.showUpdateDialog(*response, forced);
}

QCoro::Task<std::optional<CheckUpdateResponse>> UpdateService::checkUpdate() {
    updateLog(QStringLiteral("[UpdateService] 开始请求检查更新接口..."));
    try {
        ApiRequest request;
        request.method = "POST";
        request.path = kPath;
        const ApiResponse reply = co_await m_client.send(std::move(request));
        // Logged before the reply is decoded, so the status is on record even when decoding
        // throws.
        updateLog(QStringLiteral("[UpdateService] 响应状态码: %1").arg(reply.status));
        const Json envelope = ApiClient::handleResponse(reply);
        const auto data = envelope.find("data");
        // The throw lands in the catch below, so a reply without a data object gives the caller
        // the same empty result as a failed request.
        if (data == envelope.end() || !data->is_object())
            throw DecodeError(QStringLiteral("data: expected object"));
        co_return fromJson<CheckUpdateResponse>(*data);
    } catch (...) {
        updateLog(QStringLiteral("[UpdateService] 检查更新失败"));
    }
    co_return std::nullopt;
}

UpdateType UpdateService::getUpdateType(const CheckUpdateResponse &response) const {
    updateLog(QStringLiteral("[UpdateService] 当前版本: ") + runningVersion());
    updateLog(QStringLiteral("[UpdateService] force_update: %1, is_update: %2")
                  .arg(flagText(response.forceUpdate), flagText(response.isUpdate)));
    // Tested first, so a reply with both flags true counts as forced.
    if (response.forceUpdate) {
        updateLog(QStringLiteral("[UpdateService] 命中强制更新"));
        return UpdateType::force;
    }
    if (response.isUpdate) {
        updateLog(QStringLiteral("[UpdateService] 命中软更新"));
        return UpdateType::soft;
    }
    updateLog(QStringLiteral("[UpdateService] 无需更新"));
    return UpdateType::none;
}

bool UpdateService::openDownload(const CheckUpdateResponse &response) {
    // Strict parsing leaves a malformed address as an invalid URL instead of repairing it; only
    // surrounding white space is forgiven.
    const QUrl url(response.downloadUrl.trimmed(), QUrl::StrictMode);
    return openWebLink(url);
}

} // namespace mv

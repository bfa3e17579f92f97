#pragma once
// Every request the client makes of the proxy core, as one call over the core
// socket: the operation's method, its request data, its time limit, and the
// fixed answer it gives when the core does not answer.
#include "models/core_message.h"
#include "models/core_params.h"
#include "models/result.h"
#include "platform/proxy_delay_test_mode.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace mv {

/// Limits of the calls: most wait up to three minutes; the traffic reads run
/// every second and give up after 2 s; a delay test after 6 s.
inline constexpr std::chrono::milliseconds kCoreCallLimit{180'000};
inline constexpr std::chrono::milliseconds kTrafficCallLimit{2'000};
inline constexpr std::chrono::milliseconds kDelayCallLimit{6'000};
/// What the core itself may spend on one delay test, in milliseconds.
inline constexpr int kCoreDelayTestTimeoutMs = 5000;

// Answers of operations the core did not answer. Each one reads as a failure
// to its caller: nothing unanswered is ever taken for success.
inline const QString kSetupNoAnswer = QStringLiteral("Core setup request failed or timed out");
inline const QString kChangeProxyNoAnswer = QStringLiteral("Core proxy switch request failed or timed out");
inline const QString kGeoUpdateNoAnswer = QStringLiteral("Core Geo update request failed or timed out");
inline const QString kValidateNoAnswer = QStringLiteral("Core validation request failed or timed out");
inline const QString kUpdateConfigNoAnswer = QStringLiteral("Core config update request failed or timed out");
inline const QString kDeleteFileNoAnswer = QStringLiteral("Core file delete request failed or timed out");
inline const QString kGetConfigNoAnswer = QStringLiteral("Core config read failed or timed out");

class CoreHandlerInterface {
public:
    virtual ~CoreHandlerInterface() = default;

    /// One call: waits for the core's connection (at most 10 s), sends the
    /// request and waits for its reply under `limit` (the default limit when
    /// none). Nothing when the call ended without a reply.
    virtual QCoro::Task<std::optional<ActionResult>>
    invokeCore(ActionMethod method, Json data = nullptr,
               std::optional<std::chrono::milliseconds> limit = {}) = 0;

    QCoro::Task<bool> init(InitParams params);
    QCoro::Task<bool> isInit();
    QCoro::Task<bool> startLog();
    QCoro::Task<bool> startListener();
    QCoro::Task<bool> stopListener();
    QCoro::Task<bool> closeConnections();
    QCoro::Task<bool> forceGc();
    /// Sent without waiting for the answer; a failure of the call is logged.
    void resetTraffic();
    /// JSON text of a Traffic, or "" when the core did not answer in 2 s.
    QCoro::Task<QString> getTraffic(bool onlyProxy);
    QCoro::Task<QString> getTotalTraffic(bool onlyProxy);
    /// The core's map of proxies and groups by name; nothing without an
    /// answer (an empty map is a core without groups). A long reply gives
    /// the map's JSON text undecoded (a binary value), which
    /// `buildProxyGroups` reads, off the event loop.
    QCoro::Task<std::optional<Json>> getProxies();
    QCoro::Task<QString> getExternalProviders();
    QCoro::Task<QString> getExternalProvider(QString name);
    /// The core's reading of a profile file; an error without an answer.
    QCoro::Task<Result<Json>> getConfig(QString path);
    /// "" when the file is a valid configuration, else the reason.
    QCoro::Task<QString> validateConfig(QString path);
    QCoro::Task<QString> setupConfig(SetupParams params);
    QCoro::Task<QString> updateConfig(UpdateParams params);
    QCoro::Task<QString> changeProxy(ChangeProxyParams params);
    /// JSON text of a Delay; value -1 when the core did not answer in 6 s.
    QCoro::Task<QString> asyncTestDelay(QString url, QString proxyName, ProxyDelayTestMode mode);
    QCoro::Task<QString> updateGeoData(UpdateGeoDataParams params);
    QCoro::Task<QString> deleteFile(QString path);
    /// The core's memory use as decimal text, or "".
    QCoro::Task<QString> getMemory();
    QCoro::Task<QString> getIpGeoContext(QString ip);

    /// The request data of a delay test: "proxy-name", "timeout", "test-url",
    /// "test-mode", in this order, as one JSON text.
    static Json delayRequestData(const QString &url, const QString &proxyName, ProxyDelayTestMode mode);

private:
    /// One call whose answer is a boolean (false without an answer).
    QCoro::Task<bool> askBool(ActionMethod method, Json data = nullptr);
    /// One call whose answer is a text (`fallback` without an answer).
    QCoro::Task<QString> askText(ActionMethod method, Json data, QString fallback,
                                 std::optional<std::chrono::milliseconds> limit = {});
};

} // namespace mv

#pragma once
// Runs a profile's script over a configuration map: the script defines
// `main(config)` and returns the new configuration. The script runs in its
// own JavaScript engine on a worker thread, so the event loop keeps serving
// the application meanwhile; one that runs past its deadline is interrupted.
#include "common/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace mv {

inline constexpr std::chrono::milliseconds kProfileScriptDeadline{10'000};

/// The failure of a script that ran past its deadline.
inline const QString kProfileScriptTimedOut = QStringLiteral("配置脚本运行超过 10 秒，已停止");

/// The map after the script: an empty "proxy-providers" is added first when
/// missing; a result of undefined or null gives that map back. Throws
/// AppException with the engine's error text when the script fails, with
/// `kProfileScriptTimedOut` when the deadline (timed by the app clock) passes,
/// and FormatError when its result is not a map.
QCoro::Task<Json> evaluateProfileScript(QString script, Json config,
                                        std::chrono::milliseconds deadline = kProfileScriptDeadline);

} // namespace mv

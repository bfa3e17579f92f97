#pragma once
// The guarded start of the application: error reporting in place first,
// every uncaught error reported as a crash, then the named start-up steps in
// order (the system version within 2 s, the global state, the stale
// "is_connect" record removed, the process-wide HTTP rule, the cached ads
// within 2 s), the root view attached, and the ad warm-up after it.
#include "common/common_print.h" // kUnhandledErrorMessage
#include "state/startup.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <chrono>
#include <functional>

class QQmlEngine;
class QQmlError;

namespace mv {

struct AppStartOptions {
    /// Reads the system's major version (default: `System::version`, on a worker).
    std::function<QCoro::Task<int>()> readVersion;
    std::chrono::milliseconds versionLimit{2000};
    std::chrono::milliseconds adPreloadLimit{2000};
    /// What the global state's start-up steps reach outside it (the
    /// program prepares its main window in the step "window").
    StartupHooks startup;
    /// Attaches the root view (the shell loads Main.qml and builds the root).
    std::function<void()> attachRoot;
    /// Calls its argument once the root view drew its first frame (default:
    /// at once). The ad warm-up waits for it, so its first TLS set-up and
    /// requests never hold back that frame.
    std::function<void(std::function<void()>)> afterFirstFrame;
};

/// The message under which the UI toolkit's own errors are reported.
inline const QString kToolkitErrorMessage = QStringLiteral("Unhandled Qt Quick error");

/// Puts the error-report service into the logger's reporter slot and starts it
/// under the source "main" (not awaited).
void installErrorReporting();
/// Every error that reaches `std::terminate` is logged as an unhandled
/// application error (type crash) before the process ends.
void installTerminateHandler();
/// A picture (an `Image`) whose screen shows a fallback when it cannot be
/// loaded declares `property bool showsFallbackOnError: true`.
inline constexpr char kPictureFallbackProperty[] = "showsFallbackOnError";
/// Whether `warning` is the failed load of such a picture (one shown in a
/// window of this process).
bool isHandledPictureFailure(const QQmlError &warning);
/// The QML engine's warnings are logged as toolkit errors (type crash, with
/// the current stack marked as fallback), except a handled picture failure,
/// which is logged as a warning.
void installToolkitErrorHook(QQmlEngine &engine);
/// Logs `error` as an unhandled application error of type crash.
void reportUnhandledError(std::exception_ptr error);

/// Runs the start-up steps in order; completes after the root view is
/// attached (the warm-up starts after the first frame and goes on without it).
QCoro::Task<> startApplication(AppStartOptions options);

} // namespace mv

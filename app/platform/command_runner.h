#pragma once
// Outside programs are started directly with argument lists, never through a
// shell, so no argument can change what runs.
#include "common/app_exception.h"
#include "common/service_slot.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <chrono>

namespace mv {

struct CommandResult {
    int exitCode = -1;
    QString stdOut;
    QString stdErr;
};

/// The program could not be started (missing, not executable) or was killed.
class CommandError : public AppException {
public:
    using AppException::AppException;
    const char *typeName() const noexcept override { return "CommandError"; }
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    /// Runs `program` with `args` and waits for it; throws CommandError when
    /// it cannot start or runs past `limit` (then it is killed).
    virtual QCoro::Task<CommandResult> run(QString program, QStringList args,
                                           std::chrono::milliseconds limit = std::chrono::minutes(5)) = 0;
};

class ProcessCommandRunner final : public CommandRunner {
public:
    QCoro::Task<CommandResult> run(QString program, QStringList args,
                                   std::chrono::milliseconds limit) override;
};

/// Paths of the system commands: settings, so a build or a test can point
/// them elsewhere.
struct CommandPaths {
    QString networksetup = QStringLiteral("/usr/sbin/networksetup"); ///< system proxy
    QString networksetupDns = QStringLiteral("networksetup");        ///< DNS, found on the search path
    QString route = QStringLiteral("route");
    QString stat = QStringLiteral("stat");
    QString osascript = QStringLiteral("osascript");
};

/// The application context's command paths and runner.
CommandPaths &commandPaths();
CommandRunner &commandRunner();
MV_SERVICE_SLOT(CommandPaths);
MV_SERVICE_SLOT(CommandRunner);

} // namespace mv

#include "platform/command_runner.h"

#include "platform/completer.h"
#include "platform/coro.h"

#include <QProcess>

#include <memory>

namespace mv {

QCoro::Task<CommandResult> ProcessCommandRunner::run(QString program, QStringList args,
                                                     std::chrono::milliseconds limit) {
    auto proc = std::make_shared<QProcess>();
    proc->setProgram(program);
    proc->setArguments(args);
    proc->setInputChannelMode(QProcess::ManagedInputChannel);
    Completer<bool> done; // true: finished, false: failed to start
    // Queued: the coroutine may end (and drop the process) when it resumes,
    // which must not happen inside QProcess's own signal emission.
    QObject::connect(
        proc.get(), &QProcess::finished, proc.get(), [done]() mutable { done.complete(true); },
        Qt::QueuedConnection);
    QObject::connect(
        proc.get(), &QProcess::errorOccurred, proc.get(),
        [done](QProcess::ProcessError e) mutable {
            if (e == QProcess::FailedToStart) done.complete(false);
        },
        Qt::QueuedConnection);
    proc->start(QIODevice::ReadOnly);
    // The task is named before the await: GCC 12 destroys temporaries of a
    // co_await expression twice.
    auto finished = [](Completer<bool> d) -> QCoro::Task<bool> { co_return co_await d; }(done);
    auto race = withTimeout(std::move(finished), limit);
    auto waited = co_await std::move(race);
    if (!waited) {
        proc->kill();
        proc->waitForFinished(1000);
        throw CommandError(QStringLiteral("%1 did not finish in time").arg(program));
    }
    if (!*waited) throw CommandError(QStringLiteral("cannot start %1: %2").arg(program, proc->errorString()));
    if (proc->exitStatus() != QProcess::NormalExit)
        throw CommandError(QStringLiteral("%1 crashed").arg(program));
    co_return CommandResult{proc->exitCode(), QString::fromLocal8Bit(proc->readAllStandardOutput()),
                            QString::fromLocal8Bit(proc->readAllStandardError())};
}

MV_DEFINE_SERVICE_SLOT(CommandPaths)
MV_DEFINE_SERVICE_SLOT(CommandRunner)

CommandPaths &commandPaths() {
    return serviceSlot<CommandPaths>().require("command path table");
}

CommandRunner &commandRunner() {
    return serviceSlot<CommandRunner>().require("command runner");
}

} // namespace mv

/*
 * Joins the script text with a call to its main, the configuration written in as a JSON literal,
 * evaluates that on a pool thread and parses the JSON text that comes back. ScriptRun links the
 * two threads: the timer sets its flag and interrupts the engine, while the worker publishes its
 * engine there and withdraws it afterwards. The coroutine then turns the Outcome into a map or an
 * exception, checking for a passed deadline first.
 */
#include "profile/profile_script.h"

#include "common/app_exception.h"
#include "common/clock.h"

#include <QJSEngine>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <mutex>

namespace mv {

namespace {

/// Shared between the event loop (which may interrupt) and the worker.
struct ScriptRun {
    std::mutex mutex;
    // Points at the worker's local engine and is read and written under the mutex; the worker
    // clears it before the engine goes out of scope, so a late interrupt() just sets the flag.
    QJSEngine *engine = nullptr;
    bool interrupted = false;

    void interrupt() {
        std::lock_guard lock(mutex);
        interrupted = true;
        if (engine) engine->setInterrupted(true);
    }
};

struct Outcome {
    std::optional<std::string> json; ///< the result as JSON text; none: keep the input
    QString error;
    bool timedOut = false;
    bool notAMap = false;
};

Outcome evaluate(const std::shared_ptr<ScriptRun> &run, const QString &program) {
    Outcome out;
    QJSEngine engine;
    {
        std::lock_guard lock(run->mutex);
        // The deadline can pass while the task still waits for a free thread; the script is then
        // not started.
        if (run->interrupted) {
            out.timedOut = true;
            return out;
        }
        run->engine = &engine;
    }
    QJSValue value = engine.evaluate(program);
    QString text;
    bool isText = false;
    if (!value.isError() && !value.isUndefined() && !value.isNull()) {
        if (!value.isObject() || value.isArray() || value.isCallable()) {
            out.notAMap = true;
        } else {
            QJSValue stringify =
                engine.globalObject().property(QStringLiteral("JSON")).property(QStringLiteral("stringify"));
            // A throw inside stringify, as for a cyclic object, makes value an error, reported
            // like a failure of the script. A toJSON giving undefined leaves no text, which keeps
            // the input.
            value = stringify.call({value});
            isText = value.isString();
            text = value.toString();
        }
    }
    {
        std::lock_guard lock(run->mutex);
        run->engine = nullptr;
        out.timedOut = run->interrupted;
    }
    if (out.timedOut) return out;
    if (value.isError())
        out.error = value.toString();
    else if (isText)
        out.json = text.toStdString();
    return out;
}

} // namespace

QCoro::Task<Json> evaluateProfileScript(QString script, Json config, std::chrono::milliseconds deadline) {
    if (!config.is_object())
        throw FormatError(QStringLiteral("the configuration handed to the script is not a map"));
    if (!config.contains("proxy-providers")) config["proxy-providers"] = Json::object();
    // The newline before main( keeps a trailing line comment in the script from swallowing the
    // call.
    const QString program = QStringLiteral("      ") + script + QStringLiteral("\n      main(") +
                            QString::fromStdString(config.dump()) + QStringLiteral(")\n    ");
    auto run = std::make_shared<ScriptRun>();
    TimerHandle timer = appClock().schedule(deadline, [run] { run->interrupt(); });
    auto future = QtConcurrent::run([run, program] { return evaluate(run, program); });
    const Outcome outcome = co_await future;
    timer = TimerHandle();
    if (outcome.timedOut) throw AppException(kProfileScriptTimedOut);
    if (!outcome.error.isEmpty()) throw AppException(outcome.error);
    if (outcome.notAMap)
        throw FormatError(QStringLiteral("the profile script did not return a configuration map"));
    if (!outcome.json) co_return config;
    Json result;
    try {
        result = Json::parse(*outcome.json);
    } catch (const std::exception &e) {
        throw FormatError(QStringLiteral("the profile script's result cannot be read: ") +
                          QString::fromUtf8(e.what()));
    }
    // Needed besides the worker's check: an object whose toJSON returns 5 serialises to "5", which
    // parses but is no map.
    if (!result.is_object())
        throw FormatError(QStringLiteral("the profile script did not return a configuration map"));
    co_return result;
}

} // namespace mv

/*
 * Keeps the client's debug and info messages in a bounded queue instead of printing them, until
 * print writes them out. The message handler, clear and print share the queue under one mutex,
 * since Qt may call the handler from any thread.
 */
#include "client_log.h"

#include <QMutex>

#include <cstdio>
#include <deque>

namespace mv::test::clientLog {

namespace {

/// Enough for the last minutes of a scenario; older lines are dropped first.
constexpr std::size_t kKeptLines = 4000;

QMutex mutex;
std::deque<QString> lines;
QtMessageHandler previous = nullptr;

bool heldBack(QtMsgType type, const QMessageLogContext &context) {
    if (type != QtDebugMsg && type != QtInfoMsg) return false;
    // Compares the first eight characters only, so subcategories such as "marovane.core" match as
    // well.
    return context.category && qstrncmp(context.category, "marovane", 8) == 0;
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (!heldBack(type, context)) {
        if (previous) previous(type, context, message);
        return;
    }
    const QMutexLocker lock(&mutex);
    lines.push_back(QStringLiteral("%1: %2").arg(QLatin1StringView(context.category), message));
    if (lines.size() > kKeptLines) lines.pop_front();
}

} // namespace

void install() {
    // Call this once: a second call would store `handle` as its own predecessor, and passing a
    // message on would recurse without end.
    previous = qInstallMessageHandler(handle);
}

void clear() {
    const QMutexLocker lock(&mutex);
    lines.clear();
}

void print(const QString &scenario) {
    // The lock is held while printing, so the output goes through fprintf; a Qt log call here
    // could enter `handle` and wait for the same mutex.
    const QMutexLocker lock(&mutex);
    std::fprintf(stderr, "---- the client's log of %s (%zu lines) ----\n", qPrintable(scenario),
                 lines.size());
    for (const QString &line : lines)
        std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fprintf(stderr, "---- end of the client's log ----\n");
    std::fflush(stderr);
}

} // namespace mv::test::clientLog

#pragma once
// The client's own diagnostics, held back while a scenario runs and printed
// only when it fails: a passing run stays short, so a failure and the client's
// account of it are not lost in the middle of a long log.
#include <QString>

namespace mv::test::clientLog {

/// Routes the client's debug and info messages into the held-back log; every
/// other message goes on to the handler installed before.
void install();
/// Drops what the scenario before left.
void clear();
/// Writes the held-back log to standard error under a heading naming `scenario`.
void print(const QString &scenario);

} // namespace mv::test::clientLog

#pragma once
// Turns frame addresses of this process into "function at file:line" lines.
// The symboliser reads the debug information of the modules the frames lie
// in; that state is large (tens of MB for this program's own library), so
// it lives only for one call and is freed before the call returns. A call
// takes long enough that it must not run on the main thread while the
// application runs: the error-report service calls it from a worker.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace mv {

/// One symbolising session: the debug information is read on the first
/// frame and kept, with every frame already written, until the session ends.
/// Symbolise a batch of stacks in one session: their frames share most of
/// that work.
class StackSymbolizer {
public:
    /// Files inside this project's source tree are written behind
    /// `sourcePrefix`, relative to `sourceRoot`.
    StackSymbolizer(QString sourceRoot, QString sourcePrefix);
    /// Frees the debug information and hands the memory back.
    ~StackSymbolizer();
    StackSymbolizer(const StackSymbolizer &) = delete;
    StackSymbolizer &operator=(const StackSymbolizer &) = delete;

    /// One line per address, in their order: "function at file:line" where
    /// the module has line information, the function alone where it has
    /// only symbols, "??" where nothing is known.
    QStringList frames(const std::vector<std::uintptr_t> &addresses);

private:
    struct Session;
    QString frameText(std::uintptr_t address) const;
    QString m_sourceRoot;
    QString m_sourcePrefix;
    std::unique_ptr<Session> m_session;
};

/// How many symbolising sessions ran in this process, and how many of those
/// on the application's main thread (the thread of the application object).
struct SymbolizerCounts {
    int runs = 0;
    int onMainThread = 0;
};
SymbolizerCounts symbolizerCounts();

} // namespace mv

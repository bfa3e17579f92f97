#pragma once
// A captured call stack. Cheap to capture: only the frame addresses are
// kept. The frames become "function at file:line" text on the first
// `text()`, which reads debug information and takes long; the error-report
// service does that on a worker when it builds a report (see
// common/stack_symbolizer.h). Copies share the capture, so two StackTrace
// values are the same trace exactly when they come from the same capture
// (the logger's de-duplication relies on that).
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace mv {

class StackSymbolizer;

class StackTrace {
public:
    /// No trace.
    StackTrace() = default;

    /// The stack of the calling thread, without the `skip` innermost frames
    /// (this function itself is never included).
    static StackTrace capture(int skip = 0);
    /// A trace given as text, one frame per line (a trace that came from
    /// elsewhere, e.g. a platform report).
    static StackTrace fromText(const QString &text);

    bool isNull() const { return !m_data; }
    /// One frame per line. Files inside this project's source tree are written
    /// relative to it, behind `kSourcePrefix`. Symbolises the frames on the
    /// calling thread the first time.
    QString text() const;
    /// Symbolises the frames, when not done yet, in `session` (several
    /// traces in one session share the reading of the debug information).
    void symbolize(StackSymbolizer &session) const;
    /// Whether `text()` is already known (a trace given as text, or one
    /// whose frames were symbolised).
    bool isSymbolized() const;
    /// Identity of the capture (equal for copies of one capture only).
    bool sameAs(const StackTrace &other) const { return m_data == other.m_data; }
    /// Whether the two traces give the same text, decided without
    /// symbolising: the same addresses, or the same given text.
    bool sameFrames(const StackTrace &other) const;

    /// How frames of this project's own sources begin in `text()`.
    static inline const QString kSourcePrefix = QStringLiteral("marovane/");

    struct Data;

    /// A symbolising session for traces of this process.
    static std::unique_ptr<StackSymbolizer> newSymbolizer();

private:
    explicit StackTrace(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}
    std::shared_ptr<const Data> m_data;
};

/// Symbolises all of `traces` that are not yet, in one session, which is
/// freed before the call returns.
void symbolizeAll(const std::vector<StackTrace> &traces);

} // namespace mv

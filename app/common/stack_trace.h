#pragma once
// A captured call stack. Cheap to capture (frame addresses only); the frames
// are resolved to "function at file:line" text on first use. Copies share the
// capture, so two StackTrace values are the same trace exactly when they come
// from the same capture (the logger's de-duplication relies on that).
#include <QString>

#include <memory>

namespace mv {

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
    /// relative to it, behind `kSourcePrefix`.
    QString text() const;
    /// Identity of the capture (equal for copies of one capture only).
    bool sameAs(const StackTrace &other) const { return m_data == other.m_data; }

    /// How frames of this project's own sources begin in `text()`.
    static inline const QString kSourcePrefix = QStringLiteral("marovane/");

    struct Data;

private:
    explicit StackTrace(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}
    std::shared_ptr<const Data> m_data;
};

} // namespace mv

#pragma once
// Process-local identifiers for files and records made by this process.
#include <QString>

#include <atomic>
#include <string>

namespace mv {

/// Makes ids: microseconds since the epoch in decimal followed by 8 random
/// letters a–z. Strictly increasing per source, so two ids one source makes
/// in the same microsecond still differ. Whoever needs ids unique among its
/// own (the core bridge's calls) keeps a source of its own.
class LocalIdSource {
public:
    constexpr LocalIdSource() = default;
    LocalIdSource(const LocalIdSource &) = delete;
    LocalIdSource &operator=(const LocalIdSource &) = delete;

    /// The next id as plain ASCII text.
    std::string nextText();
    QString next();

private:
    std::atomic<qint64> m_last{0};
};

/// An id of the process's own source, for files and records made outside
/// any service (profiles, validation files).
QString newLocalId();

} // namespace mv

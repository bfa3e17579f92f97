#pragma once
// Scripted answers per endpoint and the log of every request, both driven by
// the fake's control interface.
#include "http_server.h"

#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <deque>
#include <optional>
#include <vector>

namespace mv::fake {

using Json = nlohmann::ordered_json;

/// One scripted answer. Matching requests consume it front to back; `remaining`
/// counts the answers left (-1: until cleared).
struct Scenario {
    int id = 0;
    QByteArray method; ///< empty: any method
    QByteArray path;   ///< exact percent-encoded path, or a prefix ending in '*'
    QString origin;    ///< empty: any origin
    std::optional<int> status;
    std::optional<long long> code;
    std::optional<QString> msg;
    std::optional<Json> data; ///< "data" of a business-error envelope
    std::optional<Json> body; ///< whole JSON body, sent as is
    std::optional<QByteArray> rawBody;
    QByteArray contentType;
    QList<std::pair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    bool hold = false;      ///< keep the request until a release call
    bool drop = false;      ///< close the connection without processing or answering
    bool dropAfter = false; ///< process the request, then close without answering
    QString variant;        ///< endpoint-specific twist (see the route handlers)
    int remaining = -1;

    [[nodiscard]] bool matches(const HttpRequest &req) const;
    /// True when the scenario replaces the endpoint's own answer.
    [[nodiscard]] bool overridesAnswer() const { return status || code || body || rawBody; }
    [[nodiscard]] Json toJson() const;
};

class ScenarioBook {
public:
    /// Adds a scenario from its JSON form; returns its id, or nothing with `error` set.
    std::optional<int> add(const Json &entry, QString *error);
    /// Takes the first scenario that matches, counting one use.
    std::optional<Scenario> take(const HttpRequest &req);
    /// Removes scenarios of one path, or all of them for an empty path; returns how many.
    int clear(const QByteArray &path);
    [[nodiscard]] Json toJson() const;

private:
    std::deque<Scenario> m_scenarios;
    int m_nextId = 1;
};

/// What the request log keeps of a body: a prefix this long, plus the total
/// length. Bodies of up to 16 MiB arrive; keeping them whole would let a run
/// of uploads grow the fake without bound.
inline constexpr qsizetype kLoggedBodyBytes = 64 * 1024;
/// Entries kept; older ones are forgotten first.
inline constexpr std::size_t kMaxLogEntries = 10000;

/// The request log. Every entry is valid UTF-8 JSON whatever bytes arrived:
/// invalid sequences in the request line and headers become U+FFFD, a body
/// that is not UTF-8 is kept as base64.
class RequestLog {
public:
    /// Also appends every entry as one JSON line to `path` (empty: memory only).
    bool openFile(const QString &path, QString *error);
    /// Records a request on arrival; returns its sequence number.
    int append(const HttpRequest &req);
    void setOutcome(int seq, int status, std::optional<long long> code);
    void setDropped(int seq);
    /// Entries with sequence number above `since`, optionally of one path and origin.
    [[nodiscard]] Json entries(int since, const QByteArray &path, const QString &origin) const;
    void clear() { m_entries.clear(); }

private:
    Json *find(int seq);

    std::deque<Json> m_entries;
    int m_nextSeq = 1;
    QFile m_file;
};

} // namespace mv::fake

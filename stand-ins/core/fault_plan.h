#pragma once
// Misbehaviour on request, so that the app's handling of a faulty core can be
// tested, and the transcript of every line the core received.
//
// The plan is a JSON object, taken from the environment variable
// TESSARA_CORE_FAULTS or from the file named by TESSARA_CORE_FAULT_FILE (read
// again whenever it changes, so a test can switch modes while the core runs).
// Keys, all optional:
//   "exitBeforeConnect": N          exit with code N before connecting
//   "connectDelayMs": D             connect D ms late
//   "stderrLine": "text"            write one line to standard error at start
//   "delayMs": {"method": D, …}     hold the reply to a method for D ms
//   "reorder": ["method", …]        hold a reply to a method until the next
//                                   request of that method was answered (at
//                                   most 3 s, then it goes out alone)
//   "answer": {"method": {"code": 0|-1, "data": …}, …}
//                                   answer a method with this code and data
//                                   (an error text, false, a wrong type, …)
//   "garbage": ["line", …]          raw lines written right after connecting
//   "refuseListener": true          startListener answers false
//   "lieChangeProxy": true          changeProxy answers "" but switches nothing
//   "refuseChangeProxy": {"group": "member" | ["member", …], …}
//                                   changeProxy to one of these members of
//                                   that group answers an error and switches
//                                   nothing (other switches go through)
//   "exitAfterRequests": N          exit when the N-th request arrives, unanswered
//   "exitCode": C                   the code for exitAfterRequests and exitNow (default 1)
//   "exitNow": true                 (control file) exit at the next request
//   "logs": [{"LogLevel":…, "Payload":…, "Origin":[…]}, …]
//                                   log events sent after startLog
//
// The transcript goes to TESSARA_CORE_TRANSCRIPT when set, otherwise to
// "core_transcript.log" in the home folder once initClash named it (lines
// received before are kept until then). One line per received line: the
// local time with milliseconds, a tab, the raw line.
#include "wire_codec.h"

#include <QDateTime>
#include <QString>

#include <cstdio>
#include <optional>

namespace mv::standin {

class FaultPlan {
public:
    /// Reads the environment; an unreadable plan is ignored (and said so once on
    /// standard error, since only tests set one).
    static FaultPlan fromEnvironment();

    /// Re-reads the control file when it changed.
    void refresh();

    const Json &plan() const { return m_plan; }
    std::optional<int> exitBeforeConnect() const;
    int connectDelayMs() const;
    std::optional<QString> stderrLine() const;
    int replyDelayMs(const std::string &method) const;
    bool reorders(const std::string &method) const;
    std::optional<Json> answerOverride(const std::string &method) const; // {"code","data"}
    std::vector<std::string> garbageLines() const;
    bool refuseListener() const;
    bool lieChangeProxy() const;
    bool refusesChangeProxy(const QString &group, const QString &member) const;
    std::optional<qint64> exitAfterRequests() const;
    bool exitNow() const;
    int exitCode() const;
    std::vector<Json> logs() const;

private:
    void load(const QByteArray &text, const char *source);

    Json m_plan = Json::object();
    QString m_file;
    QDateTime m_fileStamp;
    qint64 m_fileSize = -1;
};

class Transcript {
public:
    Transcript();
    ~Transcript();
    Transcript(const Transcript &) = delete;
    Transcript &operator=(const Transcript &) = delete;

    void note(const QByteArray &text);
    void record(const QByteArray &line);
    /// The home folder is known: the transcript goes there unless a path was given.
    void setHome(const QString &home);

private:
    void write(const QByteArray &entry);
    void open(const QString &path);

    std::FILE *m_file = nullptr;
    QByteArray m_pending;
    /// The local time of the current second, as the entries start.
    QByteArray m_stamp;
    qint64 m_stampSecond = 0;
    qint64 m_written = 0;
    QString m_path;
};

} // namespace mv::standin

/*
 * Reads a JSON object of test faults from the environment or a file, and keeps a timestamped
 * transcript on disk. The plan's getters look up their key at each call and treat a missing or
 * wrongly typed value as no fault, so a reloaded plan takes effect at the next call. The
 * transcript holds entries in memory until it has a file, then writes them out in order and
 * rotates the file once it grows too large.
 */
#include "fault_plan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cstdio>

namespace mv::standin {

namespace {
// Both limits are tested before an entry is added, so the file or the buffer can exceed its limit
// by one entry.
constexpr qint64 kMaxTranscript = 32 * 1024 * 1024;
constexpr qsizetype kMaxPending = 4 * 1024 * 1024;

// Accepts fractional numbers too and truncates them: 2.9 gives 2. The empty result lets callers
// tell a missing key from an explicit 0.
std::optional<qint64> integerAt(const Json &plan, const char *key) {
    const auto it = plan.find(key);
    if (it == plan.end() || !it->is_number()) return std::nullopt;
    return it->get<qint64>();
}

bool flagAt(const Json &plan, const char *key) {
    const auto it = plan.find(key);
    return it != plan.end() && it->is_boolean() && it->get<bool>();
}
} // namespace

FaultPlan FaultPlan::fromEnvironment() {
    FaultPlan plan;
    const QByteArray inline_ = qgetenv("TESSARA_CORE_FAULTS");
    // The inline plan is loaded first and the file second. A valid file replaces the inline plan
    // as a whole, without merging keys; a missing or invalid file leaves it in force.
    if (!inline_.isEmpty()) plan.load(inline_, "TESSARA_CORE_FAULTS");
    plan.m_file = qEnvironmentVariable("TESSARA_CORE_FAULT_FILE");
    plan.refresh();
    return plan;
}

void FaultPlan::load(const QByteArray &text, const char *source) {
    // With exceptions turned off, bad JSON comes back as a discarded value, and the previous plan
    // is kept.
    Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        std::fprintf(stderr, "TessaraCore: ignoring %s: not a JSON object\n", source);
        return;
    }
    m_plan = std::move(parsed);
}

// Cheap to call repeatedly: the file is read again only when its time or size has changed. If the
// file disappears, the last plan stays active.
void FaultPlan::refresh() {
    if (m_file.isEmpty()) return;
    const QFileInfo info(m_file);
    if (!info.exists()) return;
    if (info.lastModified() == m_fileStamp && info.size() == m_fileSize) return;
    // Remembered before loading, so a file with broken JSON is reported once and not again until
    // it changes.
    m_fileStamp = info.lastModified();
    m_fileSize = info.size();
    QFile file(m_file);
    if (file.open(QIODevice::ReadOnly)) load(file.read(1024 * 1024), "TESSARA_CORE_FAULT_FILE");
}

std::optional<int> FaultPlan::exitBeforeConnect() const {
    const auto value = integerAt(m_plan, "exitBeforeConnect");
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

int FaultPlan::connectDelayMs() const {
    return static_cast<int>(integerAt(m_plan, "connectDelayMs").value_or(0));
}

std::optional<QString> FaultPlan::stderrLine() const {
    const auto it = m_plan.find("stderrLine");
    if (it == m_plan.end() || !it->is_string()) return std::nullopt;
    return fromStd(it->get<std::string>());
}

// Delays are set per method: {"delayMs": {"m": 250}} gives 250 for "m" and 0 for every other
// method.
int FaultPlan::replyDelayMs(const std::string &method) const {
    const auto it = m_plan.find("delayMs");
    if (it == m_plan.end() || !it->is_object()) return 0;
    const auto entry = it->find(method);
    return entry != it->end() && entry->is_number() ? entry->get<int>() : 0;
}

bool FaultPlan::reorders(const std::string &method) const {
    const auto it = m_plan.find("reorder");
    if (it == m_plan.end() || !it->is_array()) return false;
    for (const auto &name : *it)
        if (name.is_string() && name.get<std::string>() == method) return true;
    return false;
}

std::optional<Json> FaultPlan::answerOverride(const std::string &method) const {
    const auto it = m_plan.find("answer");
    if (it == m_plan.end() || !it->is_object()) return std::nullopt;
    const auto entry = it->find(method);
    if (entry == it->end() || !entry->is_object()) return std::nullopt;
    return *entry;
}

std::vector<std::string> FaultPlan::garbageLines() const {
    std::vector<std::string> lines;
    const auto it = m_plan.find("garbage");
    if (it == m_plan.end() || !it->is_array()) return lines;
    for (const auto &line : *it)
        if (line.is_string()) lines.push_back(line.get<std::string>());
    return lines;
}

bool FaultPlan::refuseListener() const {
    return flagAt(m_plan, "refuseListener");
}
bool FaultPlan::lieChangeProxy() const {
    return flagAt(m_plan, "lieChangeProxy");
}
// A group maps to one member or to a list: {"G": "A"} refuses only A in G, {"G": ["A", "B"]}
// refuses both. Groups not listed are not affected.
bool FaultPlan::refusesChangeProxy(const QString &group, const QString &member) const {
    const auto it = m_plan.find("refuseChangeProxy");
    if (it == m_plan.end() || !it->is_object()) return false;
    const auto entry = it->find(group.toStdString());
    if (entry == it->end()) return false;
    const std::string name = member.toStdString();
    if (entry->is_string()) return entry->get<std::string>() == name;
    if (!entry->is_array()) return false;
    for (const auto &item : *entry)
        if (item.is_string() && item.get<std::string>() == name) return true;
    return false;
}
std::optional<qint64> FaultPlan::exitAfterRequests() const {
    return integerAt(m_plan, "exitAfterRequests");
}
bool FaultPlan::exitNow() const {
    return flagAt(m_plan, "exitNow");
}
int FaultPlan::exitCode() const {
    // Without a usable number the exit code is 1, so a planned exit looks like a failure unless
    // the plan says otherwise.
    return static_cast<int>(integerAt(m_plan, "exitCode").value_or(1));
}

std::vector<Json> FaultPlan::logs() const {
    std::vector<Json> out;
    const auto it = m_plan.find("logs");
    if (it == m_plan.end() || !it->is_array()) return out;
    for (const auto &entry : *it)
        if (entry.is_object()) out.push_back(entry);
    return out;
}

Transcript::Transcript() {
    const QString path = qEnvironmentVariable("TESSARA_CORE_TRANSCRIPT");
    // A path from the environment opens at once and takes precedence, since setHome() does nothing
    // while a file is open.
    if (!path.isEmpty()) open(path);
}

Transcript::~Transcript() {
    if (m_file) std::fclose(m_file);
}

void Transcript::open(const QString &path) {
    // fopen asks for mode 0666, and the mask 077 reduces that to 0600, so a newly created
    // transcript is readable by its owner only. The mask applies to the whole process and is
    // therefore restored right after.
    const mode_t previous = ::umask(077);
    m_file = std::fopen(QFile::encodeName(path).constData(), "ab");
    ::umask(previous);
    if (!m_file) return;
    m_path = path;
    // Appending continues an existing file, so its present size counts towards the rotation limit.
    m_written = QFileInfo(path).size();
    // Entries recorded before the file was known go in first, which keeps the transcript in order.
    if (!m_pending.isEmpty()) write(std::exchange(m_pending, QByteArray()));
}

void Transcript::setHome(const QString &home) {
    if (m_file || home.isEmpty()) return;
    QDir().mkpath(home);
    open(QDir(home).filePath(QStringLiteral("core_transcript.log")));
}

void Transcript::note(const QByteArray &text) {
    record("# " + text);
}

void Transcript::record(const QByteArray &line) {
    // Nowhere to write it yet and no room left to hold it: nothing to format.
    if (!m_file && m_pending.size() >= kMaxPending) return;
    // The local time of the second is formatted once per second: reading the
    // local time looks at the time zone file each time.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // For 1700000000123 the cached second is 1700000000 and the suffix is ".123"; another entry in
    // that second reuses the stamp and formats only its milliseconds.
    if (now / 1000 != m_stampSecond || m_stamp.isEmpty()) {
        m_stampSecond = now / 1000;
        m_stamp = QDateTime::fromMSecsSinceEpoch(m_stampSecond * 1000).toString(Qt::ISODate).toUtf8();
    }
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d\t", int(now % 1000));
    write(m_stamp + millis + line + '\n');
}

void Transcript::write(const QByteArray &entry) {
    if (!m_file) {
        if (m_pending.size() < kMaxPending) m_pending += entry;
        return;
    }
    if (m_written > kMaxTranscript) {
        // Keep one older generation beside the current file.
        std::fclose(m_file);
        // QFile::rename does not overwrite an existing file, so the older generation has to be
        // removed first.
        QFile::remove(m_path + QStringLiteral(".1"));
        QFile::rename(m_path, m_path + QStringLiteral(".1"));
        m_file = std::fopen(QFile::encodeName(m_path).constData(), "ab");
        m_written = 0;
        // If reopening fails, this entry is dropped and later ones collect in m_pending.
        if (!m_file) return;
    }
    std::fwrite(entry.constData(), 1, static_cast<size_t>(entry.size()), m_file);
    // Flushed after each write, so the entries survive if the process ends abruptly.
    std::fflush(m_file);
    m_written += entry.size();
}

} // namespace mv::standin

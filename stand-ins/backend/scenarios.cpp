/*
 * Keeps the scripted answers and the request log of a fake HTTP backend. A JSON entry is checked
 * and stored by add; take then hands a copy to the first request that fits and removes the
 * scenario once its uses are spent. Stored order is insertion order, so an earlier broad path wins
 * over a later exact one. A request enters the log through append, whose returned sequence number
 * is what setOutcome and setDropped need to find the entry again.
 */
#include "scenarios.h"

#include <QStringDecoder>

namespace mv::fake {

namespace {

// Throws a nlohmann type error when the value is not a string. The add method relies on this and
// turns the exception into its error text, so calls belong inside its try block.
QByteArray text(const Json &j) {
    return QByteArray::fromStdString(j.get<std::string>());
}

// A key that add learns to read must be listed here too, or entries using it are refused before
// their values are looked at.
bool knownKey(const std::string &k) {
    static const char *keys[] = {"method", "path", "origin",     "status",       "code",    "msg",
                                 "data",   "body", "raw_body",   "content_type", "headers", "delay_ms",
                                 "hold",   "drop", "drop_after", "variant",      "times"};
    for (const char *key : keys)
        if (k == key) return true;
    return false;
}

} // namespace

bool Scenario::matches(const HttpRequest &req) const {
    if (!method.isEmpty() && method != req.method) return false;
    if (!origin.isEmpty() && origin != req.origin) return false;
    if (path.endsWith('*')) return req.path.startsWith(path.chopped(1));
    return path == req.path;
}

Json Scenario::toJson() const {
    Json j{{"id", id}, {"path", path.toStdString()}};
    if (!method.isEmpty()) j["method"] = method.toStdString();
    if (!origin.isEmpty()) j["origin"] = origin.toStdString();
    if (status) j["status"] = *status;
    if (code) j["code"] = *code;
    if (msg) j["msg"] = msg->toStdString();
    if (data) j["data"] = *data;
    if (body) j["body"] = *body;
    if (rawBody) j["raw_body"] = rawBody->toStdString();
    if (delayMs) j["delay_ms"] = delayMs;
    if (hold) j["hold"] = true;
    if (drop) j["drop"] = true;
    if (dropAfter) j["drop_after"] = true;
    if (!variant.isEmpty()) j["variant"] = variant.toStdString();
    // Reports the uses still left, not the number first asked for: a scenario added with 3 and
    // taken once shows 2.
    j["times"] = remaining;
    return j;
}

// Builds the scenario in a local object and stores it only when every check has passed, so a
// refused entry leaves the book unchanged and uses up no id. The error pointer is written without
// a null check and must be valid.
std::optional<int> ScenarioBook::add(const Json &entry, QString *error) {
    auto bad = [&](const QString &why) -> std::optional<int> {
        *error = why;
        return std::nullopt;
    };
    if (!entry.is_object()) return bad(QStringLiteral("a scenario is a JSON object"));
    for (const auto &[k, v] : entry.items())
        if (!knownKey(k))
            return bad(QStringLiteral("unknown scenario key \"%1\"").arg(QString::fromStdString(k)));
    Scenario s;
    try {
        if (!entry.contains("path") || !entry["path"].is_string() || !text(entry["path"]).startsWith('/'))
            return bad(QStringLiteral("\"path\" must be a text starting with '/'"));
        s.path = text(entry["path"]);
        if (entry.contains("method")) s.method = text(entry["method"]).toUpper();
        if (entry.contains("origin")) s.origin = QString::fromUtf8(text(entry["origin"]));
        if (entry.contains("status")) {
            s.status = entry["status"].get<int>();
            if (*s.status < 100 || *s.status > 599) return bad(QStringLiteral("\"status\" must be 100…599"));
        }
        if (entry.contains("code")) s.code = entry["code"].get<long long>();
        if (entry.contains("msg")) s.msg = QString::fromUtf8(text(entry["msg"]));
        if (entry.contains("data")) s.data = entry["data"];
        if (entry.contains("body")) s.body = entry["body"];
        if (entry.contains("raw_body")) s.rawBody = text(entry["raw_body"]);
        if (entry.contains("content_type")) s.contentType = text(entry["content_type"]);
        if (entry.contains("headers")) {
            for (const auto &[k, v] : entry["headers"].items()) {
                const QByteArray name = QByteArray::fromStdString(k), value = text(v);
                // A line break inside a name or value would end the header line early and let the
                // rest pass as further headers or as body.
                if (name.contains('\n') || name.contains('\r') || value.contains('\n') ||
                    value.contains('\r'))
                    return bad(QStringLiteral("header names and values are single lines"));
                s.headers.append({name, value});
            }
        }
        if (entry.contains("delay_ms")) s.delayMs = std::max(0, entry["delay_ms"].get<int>());
        if (entry.contains("hold")) s.hold = entry["hold"].get<bool>();
        if (entry.contains("drop")) s.drop = entry["drop"].get<bool>();
        if (entry.contains("drop_after")) s.dropAfter = entry["drop_after"].get<bool>();
        if (entry.contains("variant")) s.variant = QString::fromUtf8(text(entry["variant"]));
        // Without this key the scenario keeps -1 and answers until cleared. Zero is refused
        // because take would treat it like -1: it removes an entry only when a positive count
        // drops to zero.
        if (entry.contains("times")) {
            s.remaining = entry["times"].get<int>();
            if (s.remaining == 0 || s.remaining < -1)
                return bad(QStringLiteral("\"times\" must be -1 or at least 1"));
        }
    } catch (const nlohmann::json::exception &e) {
        return bad(QStringLiteral("bad scenario value: %1").arg(QString::fromUtf8(e.what())));
    }
    s.id = m_nextId++;
    m_scenarios.push_back(std::move(s));
    return m_scenarios.back().id;
}

std::optional<Scenario> ScenarioBook::take(const HttpRequest &req) {
    for (auto it = m_scenarios.begin(); it != m_scenarios.end(); ++it) {
        if (!it->matches(req)) continue;
        // The copy is made before the count changes, since the erase below destroys the original.
        // It therefore carries the count before this use: the last answer is returned with 1.
        // Returning right after the erase also means the invalidated iterator is not advanced.
        Scenario s = *it;
        if (it->remaining > 0 && --it->remaining == 0) m_scenarios.erase(it);
        return s;
    }
    return std::nullopt;
}

int ScenarioBook::clear(const QByteArray &path) {
    const auto before = m_scenarios.size();
    std::erase_if(m_scenarios, [&](const Scenario &s) { return path.isEmpty() || s.path == path; });
    return static_cast<int>(before - m_scenarios.size());
}

Json ScenarioBook::toJson() const {
    Json list = Json::array();
    for (const auto &s : m_scenarios)
        list.push_back(s.toJson());
    return list;
}

// On failure the file stays closed, and append then records in memory only.
bool RequestLog::openFile(const QString &path, QString *error) {
    m_file.setFileName(path);
    if (m_file.open(QIODevice::Append | QIODevice::Text)) return true;
    *error = QStringLiteral("cannot open the request log %1: %2").arg(path, m_file.errorString());
    return false;
}

namespace {

/// Bytes from the wire as log text: unchanged when they are UTF-8, else with
/// every invalid sequence replaced by U+FFFD.
std::string logText(QByteArrayView bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? text.toStdString() : bytes.toByteArray().toStdString();
}

/// A body prefix that does not end inside a UTF-8 sequence (when it is UTF-8).
QByteArrayView bodyPrefix(const QByteArray &body) {
    if (body.size() <= kLoggedBodyBytes) return body;
    qsizetype end = kLoggedBodyBytes;
    // The byte at the cut is a continuation byte when its top bits are 10, which means the cut
    // splits a character. Stepping back at most three bytes reaches the lead byte, as a UTF-8
    // sequence has up to four. A three-byte character starting at 65535 moves the cut from 65536
    // to 65535 and is left out whole.
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80; ++back)
        --end;
    return QByteArrayView(body).first(end);
}

} // namespace

int RequestLog::append(const HttpRequest &req) {
    Json headers = Json::object();
    for (const auto &[n, v] : req.headers) {
        const std::string key = logText(n.toLower());
        const std::string value = logText(v);
        // Repeated headers are joined in arrival order under one lower-case name, so two Accept
        // lines with "a" and "b" become "a, b". Query items below differ: a repeated key keeps its
        // last value.
        headers[key] = headers.contains(key) ? headers[key].get<std::string>() + ", " + value : value;
    }
    Json query = Json::object();
    for (const auto &[k, v] : req.query.queryItems(QUrl::FullyDecoded))
        query[k.toStdString()] = v.toStdString();
    Json entry{
        {"seq", m_nextSeq},          {"origin", req.origin.toStdString()}, {"method", logText(req.method)},
        {"path", logText(req.path)}, {"query", logText(req.rawQuery)},     {"query_items", query},
        {"headers", headers}};
    const QByteArrayView prefix = bodyPrefix(req.body);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString body = utf8.decode(prefix);
    if (utf8.hasError())
        entry["body_base64"] = prefix.toByteArray().toBase64().toStdString();
    else
        entry["body"] = body.toStdString();
    // This is the full length, not that of the stored prefix, so a reader can tell how much was
    // cut.
    entry["body_bytes"] = req.body.size();
    if (prefix.size() < req.body.size()) entry["body_truncated"] = true;
    if (m_file.isOpen()) {
        // The line is written before the entry is moved into memory and flushed at once, so it is
        // handed to the system while the request is still being handled. The replace handler keeps
        // dump from throwing on text that is not valid UTF-8.
        m_file.write(QByteArray::fromStdString(entry.dump(-1, ' ', false, Json::error_handler_t::replace)) +
                     '\n');
        m_file.flush();
    }
    m_entries.push_back(std::move(entry));
    while (m_entries.size() > kMaxLogEntries)
        m_entries.pop_front();
    return m_nextSeq++;
}

// Returns null for an entry already pushed out or cleared, and the setters then do nothing. The
// pointer is for immediate use, as removing entries can invalidate it.
Json *RequestLog::find(int seq) {
    for (auto &e : m_entries)
        if (e["seq"] == seq) return &e;
    return nullptr;
}

// Changes only the entry in memory. The line in the log file was written on arrival and does not
// gain the outcome.
void RequestLog::setOutcome(int seq, int status, std::optional<long long> code) {
    if (Json *e = find(seq)) {
        (*e)["status"] = status;
        if (code) (*e)["code"] = *code;
    }
}

void RequestLog::setDropped(int seq) {
    if (Json *e = find(seq)) (*e)["dropped"] = true;
}

Json RequestLog::entries(int since, const QByteArray &path, const QString &origin) const {
    Json list = Json::array();
    for (const auto &e : m_entries) {
        // Numbers start at 1, so 0 asks for everything still held. A caller that passes the last
        // number it saw gets only newer entries.
        if (e["seq"].get<int>() <= since) continue;
        if (!path.isEmpty() && e["path"].get<std::string>() != path.toStdString()) continue;
        if (!origin.isEmpty() && e["origin"].get<std::string>() != origin.toStdString()) continue;
        list.push_back(e);
    }
    return list;
}

} // namespace mv::fake

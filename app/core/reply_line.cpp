/*
 * Splits a long reply line into its envelope and its "data" value, so that the bulky part need not
 * be parsed along with the rest. findDataValue walks the top-level keys with LineScanner and
 * yields a byte span; decodeReplyLine puts null in that span, decodes the short envelope, and from
 * its method decides whether the data stays text or is parsed. Short lines, and lines the scanner
 * gives up on, go to decodeWhole, so real syntax errors are reported by the parser and not by the
 * scanner.
 */
#include "core/reply_line.h"

#include "common/app_exception.h"
#include "core/json_line.h"

#include <cstring>
#include <vector>

namespace mv {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/// One pass over a line, never decoding: strings are skipped up to their
/// closing quote, containers up to their matching bracket.
class LineScanner {
public:
    explicit LineScanner(std::string_view text) : m_text(text) {}

    std::size_t at() const { return m_at; }
    bool atEnd() const { return m_at >= m_text.size(); }
    // The '\0' at the end lets take and skipValue fail there without a bounds check of their own.
    char peek() const { return atEnd() ? '\0' : m_text[m_at]; }
    void skipSpace() {
        while (!atEnd() && isSpace(m_text[m_at]))
            ++m_at;
    }
    bool take(char c) {
        if (peek() != c) return false;
        ++m_at;
        return true;
    }

    /// At an opening quote: past the closing one.
    bool skipString() {
        if (!take('"')) return false;
        const char *begin = m_text.data();
        while (true) {
            // With m_at at the end the length is 0 and memchr finds nothing, so an unclosed string
            // gives false.
            const void *quote = std::memchr(begin + m_at, '"', m_text.size() - m_at);
            if (!quote) return false;
            const std::size_t q = std::size_t(static_cast<const char *>(quote) - begin);
            // The quote is escaped when an odd number of backslashes precede it.
            std::size_t slashes = 0;
            // Two backslashes before the quote are an escaped backslash and the string ends; one
            // escapes the quote and the search goes on behind it. The count stops at m_at, so it
            // cannot run back over the opening quote.
            while (q - slashes > m_at && begin[q - slashes - 1] == '\\')
                ++slashes;
            m_at = q + 1;
            if (slashes % 2 == 0) return true;
        }
    }

    /// Past one value, whatever it is.
    bool skipValue() {
        const char first = peek();
        if (first == '"') return skipString();
        if (first == '{' || first == '[') return skipContainer();
        // Numbers and literals are not validated, only delimited. An empty token, as in
        // {"data":,}, fails.
        const std::size_t start = m_at;
        while (!atEnd()) {
            const char c = m_text[m_at];
            if (c == ',' || c == '}' || c == ']' || c == '"' || isSpace(c)) break;
            ++m_at;
        }
        return m_at > start;
    }

private:
    bool skipContainer() {
        // Open brackets are kept in this vector instead of by recursion, so deep nesting does not
        // use up the call stack.
        m_closers.clear();
        while (!atEnd()) {
            const char c = m_text[m_at];
            switch (c) {
            case '"':
                if (!skipString()) return false;
                // skipString has already moved past the closing quote; the increment below would
                // lose a byte.
                continue;
            case '{':
                m_closers.push_back('}');
                break;
            case '[':
                m_closers.push_back(']');
                break;
            case '}':
            case ']':
                if (m_closers.empty() || m_closers.back() != c) return false;
                m_closers.pop_back();
                if (m_closers.empty()) {
                    ++m_at;
                    return true;
                }
                break;
            default:
                break;
            }
            ++m_at;
        }
        return false;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::vector<char> m_closers;
};

ActionResult decodeWhole(std::string_view text) {
    Json j = parseJsonLine(text);
    if (!j.is_object()) throw DecodeError("expected object, got " + std::string(jsonKindName(j)));
    // The data can be large: move it, never copy.
    Json data;
    // The key stays in the object with null as its value while fromJson reads the envelope. A line
    // without the key ends up with null data.
    if (auto it = j.find("data"); it != j.end()) data = std::exchange(*it, Json());
    ActionResult result = fromJson<ActionResult>(j);
    result.data = std::move(data);
    return result;
}

} // namespace

bool keepsDataText(ActionMethod method) {
    // Callers of a method named here must cope with both forms, because short lines still arrive
    // decoded.
    return method == ActionMethod::getProxies;
}

std::optional<ValueSpan> findDataValue(std::string_view line) {
    LineScanner s(line);
    s.skipSpace();
    if (!s.take('{')) return std::nullopt;
    s.skipSpace();
    std::optional<ValueSpan> data;
    if (s.take('}')) return std::nullopt;
    while (true) {
        // Assumes an opening quote here, which skipString then checks. In {"id":1} the key begins
        // at 2 and the scanner stops at 5, giving two bytes, id.
        const std::size_t keyBegin = s.at() + 1;
        if (!s.skipString()) return std::nullopt;
        const std::string_view key = line.substr(keyBegin, s.at() - 1 - keyBegin);
        if (key.find('\\') != std::string_view::npos) return std::nullopt;
        s.skipSpace();
        if (!s.take(':')) return std::nullopt;
        s.skipSpace();
        const std::size_t valueBegin = s.at();
        if (!s.skipValue()) return std::nullopt;
        if (key == "data") {
            if (data) return std::nullopt;
            // For {"data":[1,2]} the span is [8, 13).
            data = ValueSpan{valueBegin, s.at()};
        }
        s.skipSpace();
        if (s.take('}')) break;
        if (!s.take(',')) return std::nullopt;
        s.skipSpace();
    }
    s.skipSpace();
    // Text after the closing brace means the line is not one object.
    if (!s.atEnd()) return std::nullopt;
    return data;
}

ActionResult decodeReplyLine(std::string_view line, std::size_t dataTextFrom) {
    if (line.size() < dataTextFrom) return decodeWhole(line);
    const auto span = findDataValue(line);
    if (!span) return decodeWhole(line);
    // The envelope alone, with null in the place of the data, decoded as a
    // whole line is: the same rules for every key but "data".
    std::string envelope;
    // The 4 is the length of null: a 14-byte line with 5 bytes of data needs 13.
    envelope.reserve(line.size() - (span->end - span->begin) + 4);
    envelope.append(line.substr(0, span->begin)).append("null").append(line.substr(span->end));
    ActionResult result = decodeWhole(envelope);
    const std::string_view data = line.substr(span->begin, span->end - span->begin);
    // The method is known only once the envelope is decoded. Text kept here has not been parsed,
    // so a syntax error in it surfaces when the caller parses it.
    if (!result.isEvent() && keepsDataText(result.method))
        result.data = Json::binary(Json::binary_t::container_type(data.begin(), data.end()));
    else
        result.data = parseJsonLine(data);
    return result;
}

std::optional<std::string_view> dataText(const Json &data) {
    // Parsing JSON text never produces a binary value, so this type alone marks undecoded data.
    if (!data.is_binary()) return std::nullopt;
    const auto &bytes = data.get_binary();
    // The view points into the bytes held by data, which must outlive it unchanged.
    return std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

} // namespace mv

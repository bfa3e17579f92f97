/*
 * Normalises names into identifiers and filters facts before they go into a report. Keys are
 * normalised first and only then compared with the reserved names, so "errorCode" is dropped just
 * like "error_code". Values are kept or redacted as a whole.
 */
#include "common/diagnostic_facts.h"

#include <array>

namespace mv {

namespace {

bool isLowerOrDigit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}
bool isUpper(QChar c) {
    return c >= u'A' && c <= u'Z';
}

constexpr int kMaxIdentifierLength = 80;
constexpr int kMaxFacts = 12;

const std::array<const char16_t *, 11> kReservedFactKeys = {
    u"diagnostic", u"diagnostic_schema", u"error_code", u"component",   u"operation",
    u"cause",      u"exception_type",    u"stack",      u"stack_trace", u"stack_origin",
    u"source"};

// A letter then at most 63 of letters, digits, "_" and "-"; or an optional
// minus and 1 to 18 digits.
bool isSafeFactValue(const QString &v) {
    const int n = v.size();
    if (n == 0) return false;
    const QChar first = v.at(0);
    const bool letter = (first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z');
    if (letter) {
        if (n > 64) return false;
        for (int i = 1; i < n; ++i) {
            const QChar c = v.at(i);
            const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                            (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
            if (!ok) return false;
        }
        return true;
    }
    int i = first == u'-' ? 1 : 0;
    const int digits = n - i;
    // Eighteen digits always fit a signed 64-bit integer. A lone "-" has no digits and is refused.
    if (digits < 1 || digits > 18) return false;
    for (; i < n; ++i)
        if (v.at(i) < u'0' || v.at(i) > u'9') return false;
    return true;
}

} // namespace

// Works in two passes: the first marks word boundaries while the case is still known, the second
// upper-cases and merges separators. "httpClient2Go" gives "HTTP_CLIENT2_GO", but "HTTPClient"
// stays one word, "HTTPCLIENT".
QString diagnosticIdentifier(const QString &text) {
    QString spaced;
    spaced.reserve(text.size() + 8);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Each lower/digit → upper pair gets one separator.
        if (i > 0 && isUpper(c) && isLowerOrDigit(text.at(i - 1))) spaced += u'_';
        spaced += c;
    }
    QString out;
    out.reserve(spaced.size());
    bool pendingSep = false;
    for (QChar c : spaced) {
        // Only ASCII letters survive; other letters (é, 中) count as separators.
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
        const bool keep = isUpper(c) || (c >= u'0' && c <= u'9');
        if (!keep) {
            pendingSep = true;
            continue;
        }
        // The separator is written only when another kept character follows, so none appears at
        // the start or from trailing characters.
        if (pendingSep && !out.isEmpty()) out += u'_';
        pendingSep = false;
        out += c;
    }
    if (out.isEmpty()) return QStringLiteral("UNKNOWN");
    if (out.size() > kMaxIdentifierLength) out.truncate(kMaxIdentifierLength);
    return out;
}

QString diagnosticIdentifierLower(const QString &text) {
    return diagnosticIdentifier(text).toLower();
}

TextMap safeDiagnosticFacts(const TextMap &facts) {
    TextMap out;
    int seen = 0;
    for (const auto &[rawKey, rawValue] : facts) {
        // Entries are counted before the reserved check, so a dropped one still uses up one of the
        // 12 places.
        if (seen++ >= kMaxFacts) break;
        const QString key = diagnosticIdentifierLower(rawKey);
        bool reserved = false;
        for (const char16_t *r : kReservedFactKeys)
            if (key == QStringView(r)) reserved = true;
        if (reserved) continue;
        const QString value = rawValue.trimmed();
        // Keys that become equal once normalised, such as "fooBar" and "foo_bar", share one entry
        // holding the later value.
        out.set(key, isSafeFactValue(value) ? value : QStringLiteral("<redacted>"));
    }
    return out;
}

} // namespace mv

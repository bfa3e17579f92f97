#pragma once
// Hand-written scanners behind the log sanitiser's text rules. Each rule
// reads its input once, left to right, and allocates only when it replaces
// something; a line no rule touches comes back as the same shared string.
//
// Matching follows the regular-expression forms documented in
// log_sanitizer.cpp: "\b" is an ASCII word boundary, letters compare
// case-insensitively (the long s and the Kelvin sign fold to s and k, as
// case-insensitive regular expressions fold them), and white space is every
// Unicode white-space character (ASCII blanks and line breaks, NEL, no-break
// space, ideographic space and the other space separators).
#include <QString>
#include <QStringView>

#include <string_view>

namespace mv::textscan {

/// Unicode white space (the White_Space property).
constexpr bool isWhiteSpace(char16_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

/// A blank between two words: a space separator (no-break space, ideographic
/// space, U+2000–U+200A, …), not a tab or a line break.
constexpr bool isSpaceSeparator(char16_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

/// Regular-expression word character: ASCII letter, digit or "_".
constexpr bool isWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

/// Case folding for the case-insensitive literal tests.
constexpr char16_t foldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
    if (c == 0x017F) return u's';
    if (c == 0x212A) return u'k';
    return c;
}

/// Whether `s` holds `lower` (lower-case ASCII) at `at`, ignoring case.
bool matchesAt(QStringView s, qsizetype at, std::string_view lower);
/// First index ≥ `from` where `lower` (lower-case ASCII) occurs, ignoring case; -1 when absent.
qsizetype indexOfFolded(QStringView s, std::string_view lower, qsizetype from = 0);
inline bool containsFolded(QStringView s, std::string_view lower) {
    return indexOfFolded(s, lower) >= 0;
}
/// First index ≥ `from` where the ASCII text `needle` occurs exactly; -1 when absent.
qsizetype indexOfAscii(QStringView s, std::string_view needle, qsizetype from = 0);
inline bool containsAscii(QStringView s, std::string_view needle) {
    return indexOfAscii(s, needle) >= 0;
}

/// What a text is made of, for the rules that cannot match without some
/// character or without a long run of letters, digits, "_" and "-"
/// (telephone numbers, hexadecimal identifiers, UUIDs, opaque values).
struct TextShape {
    quint64 ascii[2] = {0, 0};     // which ASCII characters occur
    qsizetype longestTokenRun = 0; // letters, digits, "_", "-" (counted from 11 on)
    qsizetype longestHexRun = 0;   // 0-9, a-f, A-F (inside such runs)
    qsizetype longestDigitRun = 0; // 0-9 (inside such runs)

    bool has(char c) const { return (ascii[uchar(c) >> 6] >> (uchar(c) & 63)) & 1; }
    /// Either case of an ASCII letter.
    bool hasLetter(char lower) const { return has(lower) || has(char(lower - 32)); }
};
TextShape shapeOf(QStringView s);

// Each rule returns `s` itself (shared, no copy) when nothing matched.

/// Proxy share links: the scheme in lower case, "://" and `redacted`.
QString maskShareLinks(const QString &s, const QString &redacted);
/// Web and app links: each match (scheme to the first white space, "<", ">",
/// or quote) is rewritten by `rewrite`.
template<class F> QString rewriteLinks(const QString &s, F &&rewrite);
/// "Bearer"/"Basic", white space and a credential: the word, a blank and `redacted`.
QString maskAuthorizationValues(const QString &s, const QString &redacted);
/// Secret key, separator, value: the key part stays, the value becomes `redacted`.
QString maskSecretValues(const QString &s, const QString &redacted);
/// Eleven-digit mobile numbers 13x–19x as whole words.
QString maskMobileNumbers(const QString &s, const QString &redacted);
/// From the first error word followed on its line by a colon: everything
/// after the colon and its white space becomes `redacted`.
QString cutErrorDetails(const QString &s, const QString &redacted);
/// Everything after the first "===>" and its white space becomes `redacted`.
QString cutArrowDetails(const QString &s, const QString &redacted);

// --- implementation of the template ---

namespace detail {
/// Start of the web or app link whose "://" is at `colon`, or -1.
qsizetype linkStart(QStringView s, qsizetype colon, qsizetype from);
/// End of the run of link characters that begins at `at`.
qsizetype linkRunEnd(QStringView s, qsizetype at);
} // namespace detail

template<class F> QString rewriteLinks(const QString &s, F &&rewrite) {
    const QStringView v(s);
    QString out;
    qsizetype copied = 0, from = 0;
    for (qsizetype colon = indexOfAscii(v, "://", from); colon >= 0; colon = indexOfAscii(v, "://", from)) {
        const qsizetype start = detail::linkStart(v, colon, from);
        const qsizetype end = detail::linkRunEnd(v, colon + 3);
        if (start < 0 || end == colon + 3) {
            from = colon + 1;
            continue;
        }
        if (out.isNull()) out.reserve(s.size() + 16);
        out.append(v.mid(copied, start - copied));
        out.append(rewrite(s.mid(start, end - start)));
        copied = from = end;
    }
    if (out.isNull()) return s;
    out.append(v.mid(copied));
    return out;
}

} // namespace mv::textscan

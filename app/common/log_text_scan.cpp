/*
 * Masks parts of a text by hand-written scanning instead of regular expressions, for the sanitiser
 * rules marked as scanned. The caller measures the text with shapeOf first, runs a rule when the
 * characters or runs it needs are present, and measures again after a change. The masking rules
 * walk the text from left to right and hand their finds to a Rewriter, while the two cutting rules
 * keep the head of the text and drop the rest. A rule that finds nothing returns its input with
 * the same shared data, which is how the caller sees that nothing changed. The lookup tables for
 * secret keys are built once on first use and only read afterwards.
 */
#include "common/log_text_scan.h"

#include <algorithm>
#include <array>
#include <vector>

namespace mv::textscan {

namespace {

constexpr bool isQuote(char16_t c) {
    return c == u'"' || c == u'\'';
}

// The hyphen counts so that a UUID forms one run of 36 characters (32 digits and 4 hyphens), the
// length applyRules asks for before it tries that pattern.
constexpr bool isTokenChar(char16_t c) {
    return isWordChar(c) || c == u'-';
}

/// Word boundary before index `i` ("\b").
bool boundaryAt(QStringView s, qsizetype i) {
    // Both ends of the text count as non-word characters, so index 0 before a letter and index
    // size() after a letter are boundaries. Callers may therefore pass i equal to s.size(), but
    // nothing larger.
    const bool before = i > 0 && isWordChar(s[i - 1].unicode());
    const bool after = i < s.size() && isWordChar(s[i].unicode());
    return before != after;
}

/// End of the run of word characters that starts at `i`.
qsizetype wordEnd(QStringView s, qsizetype i) {
    // Returns i itself when no word character stands there, so a scanning loop must step by one in
    // that case or it would never advance.
    const QChar *d = s.data();
    while (i < s.size() && isWordChar(d[i].unicode()))
        ++i;
    return i;
}

/// Collects the output of one rule: untouched stretches are copied from the
/// input only once something has been replaced.
class Rewriter {
public:
    explicit Rewriter(const QString &in) : in_(in) {}
    // Swaps the input range from start up to end for keep, with and with2 in that order. Ranges
    // must come from left to right without overlap, because copied_ marks the first input
    // character not yet dealt with and the gap before start is copied from there.
    void replace(qsizetype start, qsizetype end, QStringView keep, QStringView with, QStringView with2 = {}) {
        // A null output stands for "nothing replaced yet". Reserving a non-zero size ends that
        // state at the first replacement.
        if (out_.isNull()) out_.reserve(in_.size() + 16);
        out_.append(QStringView(in_).mid(copied_, start - copied_));
        out_.append(keep);
        out_.append(with);
        out_.append(with2);
        copied_ = end;
    }
    QString finish() {
        // Handing back the input shares its data, so the pointer comparison in applyRules holds
        // and the shape need not be measured again.
        if (out_.isNull()) return in_;
        out_.append(QStringView(in_).mid(copied_));
        // The result is moved out, so this has to be the last call on the object.
        return std::move(out_);
    }

private:
    // Held by reference: the input string must outlive the rewriter.
    const QString &in_;
    QString out_;
    qsizetype copied_ = 0;
};

// --- share links ---

constexpr std::array<std::string_view, 14> kShareSchemes = {
    "ss",       "ssr",       "socks", "socks5", "vmess",  "vless", "trojan",
    "hysteria", "hysteria2", "hy2",   "tuic",   "anytls", "mieru", "wireguard"};

// The long s and the Kelvin sign are let in because foldCase turns them into s and k, so a scheme
// spelled with one of them can still match without regard to case.
bool isSchemeChar(char16_t c) {
    return isWordChar(c) || c == 0x017F || c == 0x212A;
}

bool isShareScheme(QStringView s, qsizetype start, qsizetype end) {
    // The length must agree as well, since matchesAt compares a prefix: without that test "ss"
    // would match the first two letters of a longer word such as "ssh".
    for (std::string_view scheme : kShareSchemes)
        if (qsizetype(scheme.size()) == end - start && matchesAt(s, start, scheme)) return true;
    return false;
}

// --- key-value rule ---

/// A secret key of the key-value rule as its words ("refresh token" → refresh, token).
struct TextKey {
    // Three words are enough for "pay h5 url". A name with four words would write past this array
    // when the table is built, so it has to grow with the longest name.
    std::array<std::string_view, 3> words{};
    int count = 0;
    qsizetype patternLength = 0; // for the longest-first order
};

// Names must be lower case, with one blank between words, and must begin and end with a letter:
// the tables below take the first letter as an index from 'a' and subtract 32 from the first and
// last letters to get their capitals.
constexpr std::string_view kTextKeyNames[] = {"authorization",
                                              "proxy authorization",
                                              "auth",
                                              "cookie",
                                              "set cookie",
                                              "token",
                                              "access token",
                                              "refresh token",
                                              "id token",
                                              "session id",
                                              "session token",
                                              "password",
                                              "old password",
                                              "new password",
                                              "current password",
                                              "confirm password",
                                              "repeat password",
                                              "passwd",
                                              "pwd",
                                              "secret",
                                              "client secret",
                                              "api key",
                                              "private key",
                                              "psk",
                                              "credential",
                                              "credentials",
                                              "mach code",
                                              "device id",
                                              "android id",
                                              "uuid",
                                              "user id",
                                              "user info",
                                              "account",
                                              "username",
                                              "phone",
                                              "mobile",
                                              "email",
                                              "invite code",
                                              "order no",
                                              "pay url",
                                              "payment url",
                                              "pay h5 url",
                                              "subscribe url",
                                              "subscription url"};

/// Keys grouped by their first letter, longest first within the group (as
/// the alternation of the rule tries them).
struct KeyTable {
    std::array<std::vector<TextKey>, 26> byFirstLetter;
    KeyTable() {
        std::vector<TextKey> all;
        for (std::string_view name : kTextKeyNames) {
            TextKey key;
            key.patternLength = qsizetype(name.size());
            while (!name.empty()) {
                // Cuts off one word per turn: "pay h5 url" has its first blank at 3, giving "pay",
                // then "h5", and the last turn finds no blank and takes "url" whole.
                const auto blank = name.find(' ');
                key.words[key.count++] = name.substr(0, blank);
                name = blank == std::string_view::npos ? std::string_view() : name.substr(blank + 1);
            }
            all.push_back(key);
        }
        // The length includes the blanks, so "access token" counts as 12. Names of equal length
        // stay in the order of the list.
        std::stable_sort(all.begin(), all.end(), [](const TextKey &a, const TextKey &b) {
            return a.patternLength > b.patternLength;
        });
        for (const TextKey &key : all)
            byFirstLetter[key.words[0][0] - 'a'].push_back(key);
    }
};

const KeyTable &keyTable() {
    // The language guarantees that one thread builds this while others wait, so the maskers can
    // run on several threads at once.
    static const KeyTable table;
    return table;
}

/// Whether the character before the separator at `at` (past white space and
/// a quote) may end a key.
bool mayEndKey(QStringView s, qsizetype at) {
    // Marks the last letter of every key name in both cases, for example 'n' and 'N' for "token".
    static const auto table = [] {
        std::array<bool, 128> t{};
        for (std::string_view name : kTextKeyNames)
            t[name.back()] = t[name.back() - 32] = true;
        return t;
    }();
    auto endsKey = [](char16_t c) { return c < 128 ? table[c] : c == 0x017F || c == 0x212A; };
    qsizetype i = at - 1;
    while (i >= 0 && isWhiteSpace(s[i].unicode()))
        --i;
    if (i < 0) return false;
    // This is a cheap filter: true means that a key may end here, false rules one out. Any word
    // ending in a suitable letter passes, and keyPartEnd decides later.
    if (endsKey(s[i].unicode())) return true;
    // One quote may close the key, as in "token" written with quotes before the colon, so the
    // letter is then looked for one place further back.
    return i >= 1 && isQuote(s[i].unicode()) && endsKey(s[i - 1].unicode());
}

/// Whether a key part (a quote or a key's first letter) may start with `c`.
bool mayStartKeyPart(char16_t c) {
    static const auto table = [] {
        std::array<bool, 128> t{};
        t['"'] = t['\''] = true;
        for (std::string_view name : kTextKeyNames)
            t[name[0]] = t[name[0] - 32] = true;
        return t;
    }();
    // Unlike at the end of a key, the Kelvin sign is not needed here, because no key name starts
    // with k. A new name that does would need it added.
    return c < 128 ? table[c] : c == 0x017F;
}

/// End of `key` written at `at` (its words joined by "-", "_", one blank or
/// nothing), or -1.
qsizetype matchKey(QStringView s, qsizetype at, const TextKey &key) {
    qsizetype i = at;
    for (int w = 0; w < key.count; ++w) {
        // At most one joiner is skipped and none is required, so "access_token", "access token"
        // and "accessToken" all match, while "access--token" does not.
        if (w > 0 && i < s.size()) {
            const char16_t c = s[i].unicode();
            if (c == u'-' || c == u'_' || isSpaceSeparator(c)) ++i;
        }
        if (!matchesAt(s, i, key.words[w])) return -1;
        i += qsizetype(key.words[w].size());
    }
    return i;
}

/// End of the key part (key, quote, white space, ":" or "=", white space)
/// when a secret key starts at `at`, else -1.
qsizetype keyPartEnd(QStringView s, qsizetype at) {
    // The position must lie inside the text; maskSecretValues checks that before it calls.
    const char16_t first = foldCase(s[at].unicode());
    if (first < u'a' || first > u'z') return -1;
    for (const TextKey &key : keyTable().byFirstLetter[first - u'a']) {
        qsizetype i = matchKey(s, at, key);
        // The key must end its word, or "tokens=" would count as "token". A failed candidate moves
        // on to the next, shorter name in the group.
        if (i < 0 || !boundaryAt(s, i)) continue;
        if (i < s.size() && isQuote(s[i].unicode())) ++i;
        while (i < s.size() && isWhiteSpace(s[i].unicode()))
            ++i;
        if (i >= s.size() || (s[i] != u':' && s[i] != u'=')) continue;
        ++i;
        while (i < s.size() && isWhiteSpace(s[i].unicode()))
            ++i;
        // This is where the value begins. For "token": "abc" with the quotes written, at is 1, the
        // key ends at 6, the quote and colon lead to 8, and the blank to 9, the value's opening
        // quote.
        return i;
    }
    return -1;
}

/// End of the secret value that begins at `at`: a quoted string with
/// backslash escapes (an escape never takes a line feed), or else the run up
/// to ",", "}", "]", CR or LF.
qsizetype valueEnd(QStringView s, qsizetype at) {
    if (at < s.size() && isQuote(s[at].unicode())) {
        const QChar quote = s[at];
        // Commas, brackets and raw line breaks between the quotes belong to the value and do not
        // end it.
        for (qsizetype i = at + 1; i < s.size(); ++i) {
            if (s[i] == quote) return i + 1;
            if (s[i] == u'\\') {
                // A backslash at the end of the text or before a line feed means the quoted form
                // does not match, and the value is read as an unquoted run instead.
                if (i + 1 >= s.size() || s[i + 1] == u'\n') break;
                ++i;
            }
        }
    }
    // A quoted value that never closes lands here too and is read again from its opening quote. An
    // empty value returns at, and the caller still puts the mask there.
    qsizetype i = at;
    while (i < s.size()) {
        const char16_t c = s[i].unicode();
        if (c == u',' || c == u'}' || c == u']' || c == u'\r' || c == u'\n') break;
        ++i;
    }
    return i;
}

// --- error tail ---

constexpr std::string_view kErrorWords[] = {"error", "exception", "failure", "failed", "fatal"};
// Each word must start at U+4E00 or above, since both errorWordEnd and cutErrorDetails use that
// bound to pick out candidates.
constexpr std::u16string_view kChineseErrorWords[] = {u"失败", u"异常", u"错误"};

/// End of the error word that starts at `at`, or -1.
qsizetype errorWordEnd(QStringView s, qsizetype at) {
    const char16_t c = s[at].unicode();
    if (c >= 0x4E00) {
        // No word boundary is asked for, because these words are written without spaces and a
        // boundary is defined by ASCII word characters.
        for (std::u16string_view word : kChineseErrorWords)
            if (s.mid(at).startsWith(QStringView(word))) return at + qsizetype(word.size());
        return -1;
    }
    const char16_t f = foldCase(c);
    // The English words all start with e or f. A word with another first letter would have to be
    // added here and to the same test in cutErrorDetails.
    if ((f != u'e' && f != u'f') || !boundaryAt(s, at)) return -1;
    for (std::string_view word : kErrorWords) {
        const qsizetype end = at + qsizetype(word.size());
        // The match comes first on purpose: it proves that end lies within the text, which
        // boundaryAt needs.
        if (matchesAt(s, at, word) && boundaryAt(s, end)) return end;
    }
    return -1;
}

} // namespace

bool matchesAt(QStringView s, qsizetype at, std::string_view lower) {
    // The wanted text must already be lower case, as folding is applied to the scanned side alone.
    if (at < 0 || at + qsizetype(lower.size()) > s.size()) return false;
    const QChar *p = s.data() + at;
    for (char c : lower)
        if (foldCase((p++)->unicode()) != char16_t(c)) return false;
    return true;
}

qsizetype indexOfFolded(QStringView s, std::string_view lower, qsizetype from) {
    // The wanted text must not be empty and from must not be negative. When the text is shorter
    // than what is sought, last is negative and the loops do not run.
    const qsizetype last = s.size() - qsizetype(lower.size());
    const char16_t first = char16_t(lower.front());
    const QChar *d = s.data();
    // "c | 0x20" keeps both cases of a letter (and lets a few other
    // characters through, which matchesAt turns down); the long s and the
    // Kelvin sign fold to s and k.
    if (first == u's' || first == u'k') {
        for (qsizetype i = from; i <= last; ++i)
            if (foldCase(d[i].unicode()) == first && matchesAt(s, i, lower)) return i;
        return -1;
    }
    for (qsizetype i = from; i <= last; ++i)
        if ((d[i].unicode() | 0x20) == (first | 0x20) && matchesAt(s, i, lower)) return i;
    return -1;
}

qsizetype indexOfAscii(QStringView s, std::string_view needle, qsizetype from) {
    const qsizetype last = s.size() - qsizetype(needle.size());
    const char16_t first = char16_t(needle.front());
    const QChar *d = s.data();
    for (qsizetype i = from; i <= last; ++i) {
        if (d[i].unicode() != first) continue;
        // The first character is already compared, and i not exceeding last keeps i + k inside the
        // text.
        qsizetype k = 1;
        while (k < qsizetype(needle.size()) && d[i + k].unicode() == char16_t(needle[k]))
            ++k;
        if (k == qsizetype(needle.size())) return i;
    }
    return -1;
}

TextShape shapeOf(QStringView s) {
    // Hexadecimal and digit runs lie inside token runs; only token runs of 11
    // or more (the shortest rule that needs a run) are looked into.
    TextShape shape;
    const QChar *d = s.data();
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = d[i].unicode();
        // The 128 ASCII characters are bits in two 64-bit words: ':' is 58, so bit 58 of word 0,
        // and 'a' is 97, so bit 33 of word 1.
        if (c < 128) shape.ascii[c >> 6] |= quint64(1) << (c & 63);
        if (!isTokenChar(c)) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && isTokenChar(d[i].unicode())) {
            const char16_t t = d[i].unicode();
            shape.ascii[t >> 6] |= quint64(1) << (t & 63);
            ++i;
        }
        // Shorter runs are not recorded, so a text whose longest run has 10 characters reports 0.
        // A new rule with a threshold below 11 would have to lower this limit.
        if (i - start < 11) continue;
        shape.longestTokenRun = std::max(shape.longestTokenRun, i - start);
        qsizetype hex = 0, digits = 0;
        for (qsizetype j = start; j < i; ++j) {
            const char16_t t = d[j].unicode();
            const bool isDigit = t >= u'0' && t <= u'9';
            // A hyphen resets both counters, so a lone UUID shows a token run of 36 but a
            // hexadecimal run of 12, its last group.
            hex = isDigit || (t >= u'a' && t <= u'f') || (t >= u'A' && t <= u'F') ? hex + 1 : 0;
            digits = isDigit ? digits + 1 : 0;
            shape.longestHexRun = std::max(shape.longestHexRun, hex);
            shape.longestDigitRun = std::max(shape.longestDigitRun, digits);
        }
    }
    return shape;
}

namespace detail {

qsizetype linkStart(QStringView s, qsizetype colon, qsizetype from) {
    // Leftmost first: "clashmeta", "tessara", "https"/"clash", "http".
    struct Candidate {
        qsizetype length;
        std::string_view schemes[2];
    };
    static constexpr Candidate kCandidates[] = {
        {9, {"clashmeta", {}}}, {7, {"tessara", {}}}, {5, {"https", "clash"}}, {4, {"http", {}}}};
    for (const Candidate &c : kCandidates) {
        const qsizetype start = colon - c.length;
        // Keeps a match from reaching back into text already consumed, and with from at 0 or more
        // it also turns down a start before the text.
        if (start < from) continue;
        // The empty slots must be skipped, because an empty name would match at any position. No
        // word boundary is needed before these schemes, so "xhttp" before the colon matches from
        // its second letter.
        for (std::string_view scheme : c.schemes)
            if (!scheme.empty() && matchesAt(s, start, scheme)) return start;
    }
    return -1;
}

qsizetype linkRunEnd(QStringView s, qsizetype at) {
    // Returns at when the run is empty, which maskShareLinks takes as no link.
    qsizetype i = at;
    while (i < s.size()) {
        const char16_t c = s[i].unicode();
        if (isWhiteSpace(c) || c == u'<' || c == u'>' || c == u'"' || c == u'\'') break;
        ++i;
    }
    return i;
}

} // namespace detail

QString maskShareLinks(const QString &s, const QString &redacted) {
    const QStringView v(s);
    Rewriter out(s);
    qsizetype from = 0;
    for (qsizetype colon = indexOfAscii(v, "://", from); colon >= 0; colon = indexOfAscii(v, "://", from)) {
        // The scheme starts at a word boundary no more than 9 characters back.
        qsizetype start = -1;
        // Tries the farthest start first, so the leftmost match wins. The range runs from the
        // longest schemes, such as "wireguard" with 9 letters, to the shortest, "ss" with 2, and
        // never goes back before from.
        for (qsizetype b = std::max(from, colon - 9); b <= colon - 2 && start < 0; ++b) {
            bool allSchemeChars = true;
            for (qsizetype i = b; i < colon && allSchemeChars; ++i)
                allSchemeChars = isSchemeChar(v[i].unicode());
            if (allSchemeChars && boundaryAt(v, b) && isShareScheme(v, b, colon)) start = b;
        }
        const qsizetype end = detail::linkRunEnd(v, colon + 3);
        if (start < 0 || end == colon + 3) {
            // Moves just past this colon so that a later "://" in the same text is still examined.
            from = colon + 1;
            continue;
        }
        const QString scheme = v.mid(start, colon - start).toString().toLower() + QStringLiteral("://");
        out.replace(start, end, scheme, redacted);
        from = end;
    }
    return out.finish();
}

QString maskAuthorizationValues(const QString &s, const QString &redacted) {
    const QStringView v(s);
    Rewriter out(s);
    auto isCredentialChar = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'.' || c == u'_' || c == u'~' || c == u'+' || c == u'/' || c == u'=' || c == u'-' ||
               c == 0x017F || c == 0x212A;
    };
    const QChar *d = v.data();
    for (qsizetype i = 0; i < v.size();) {
        const char16_t c = d[i].unicode();
        if (!isWordChar(c)) {
            ++i;
            continue;
        }
        const qsizetype word = (c | 0x20) != u'b' || !boundaryAt(v, i) ? 0
                               : matchesAt(v, i, "bearer")             ? 6
                               : matchesAt(v, i, "basic")              ? 5
                                                                       : 0;
        qsizetype j = i + word;
        const qsizetype blanks = j;
        while (word > 0 && j < v.size() && isWhiteSpace(d[j].unicode()))
            ++j;
        const qsizetype credential = j;
        // Requires at least one white space after the word, because j is still equal to blanks
        // without it. Then j stays at credential and the word is passed over.
        while (j > blanks && j < v.size() && isCredentialChar(d[j].unicode()))
            ++j;
        if (word == 0 || j == credential) {
            i = wordEnd(v, i); // the words start a word
            continue;
        }
        // The word keeps its spelling and the white space shrinks to one blank. Whatever follows
        // counts as the credential, so "bearer of news" becomes "bearer <redacted> news".
        out.replace(i, j, v.mid(i, word), u" ", redacted);
        i = j;
    }
    return out.finish();
}

QString maskSecretValues(const QString &s, const QString &redacted) {
    const QStringView v(s);
    // A key needs a ":" or "=" after it, with only white space and a quote
    // between: the last separator that follows a key's last letter bounds the scan.
    qsizetype lastSeparator = -1;
    // Searches backwards and stops at the first candidate. If there is none, the value stays -1,
    // the main loop never runs and the text is returned unchanged. Index 0 is left out because no
    // key can stand before it.
    for (qsizetype i = v.size() - 1; i > 0 && lastSeparator < 0; --i)
        if ((v[i] == u':' || v[i] == u'=') && mayEndKey(v, i)) lastSeparator = i;
    Rewriter out(s);
    const QChar *d = v.data();
    for (qsizetype i = 0; i < lastSeparator;) {
        // An optional quote, then the key at a word boundary.
        const char16_t c = d[i].unicode();
        if (mayStartKeyPart(c)) {
            const qsizetype key = isQuote(c) ? i + 1 : i;
            const qsizetype keyEnd = key < v.size() && boundaryAt(v, key) ? keyPartEnd(v, key) : -1;
            if (keyEnd >= 0) {
                const qsizetype end = valueEnd(v, keyEnd);
                // The key part is kept as written and the value's own quotes go with it: {"token":
                // "abc", "n": 1} becomes {"token": <redacted>, "n": 1}.
                out.replace(i, end, v.mid(i, keyEnd - i), redacted);
                // Continues behind the value, so keys inside it are not looked at: "token=a
                // password=b" is one unquoted value and gets one mask.
                i = end;
                continue;
            }
        }
        i = isWordChar(c) ? wordEnd(v, i) : i + 1; // no key starts inside a word
    }
    return out.finish();
}

QString maskMobileNumbers(const QString &s, const QString &redacted) {
    const QStringView v(s);
    Rewriter out(s);
    qsizetype i = 0;
    while (i < v.size()) {
        if (!isWordChar(v[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype end = i;
        bool digits = true;
        while (end < v.size() && isWordChar(v[end].unicode())) {
            digits = digits && v[end] >= u'0' && v[end] <= u'9';
            ++end;
        }
        // The whole word must be eleven digits, so a longer number or one touching a letter or
        // underscore is left alone. The digit and length tests come first, which makes v[i + 1]
        // readable and at most 9.
        if (digits && end - i == 11 && v[i] == u'1' && v[i + 1] >= u'3') out.replace(i, end, {}, redacted);
        i = end;
    }
    return out.finish();
}

QString cutErrorDetails(const QString &s, const QString &redacted) {
    const QStringView v(s);
    const QChar *d = v.data();
    for (qsizetype i = 0; i < v.size();) {
        const char16_t c = d[i].unicode();
        const qsizetype end =
            (c | 0x20) == u'e' || (c | 0x20) == u'f' || c >= 0x4E00 ? errorWordEnd(v, i) : -1;
        if (end >= 0) {
            // The first ":", CR or LF after the word, within 120 characters, must be a colon.
            qsizetype j = end;
            // Exactly 120 characters may stand between the word and its colon; with 121 the loop
            // stops past the limit and the test below fails.
            while (j < v.size() && j - end <= 120 && v[j] != u':' && v[j] != u'\r' && v[j] != u'\n')
                ++j;
            if (j < v.size() && j - end <= 120 && v[j] == u':') {
                ++j;
                while (j < v.size() && isWhiteSpace(v[j].unicode()))
                    ++j;
                // The rest of the text goes, later lines included: "Load failed: disk full"
                // becomes "Load failed: <redacted>". When the stop was not a colon, the search
                // goes on with the next error word instead.
                return v.left(j).toString() + redacted;
            }
        }
        i = isWordChar(c) ? wordEnd(v, i) : i + 1; // English error words start a word
    }
    return s;
}

QString cutArrowDetails(const QString &s, const QString &redacted) {
    const QStringView v(s);
    const qsizetype arrow = indexOfAscii(v, "===>");
    if (arrow < 0) return s;
    // The arrow is 4 characters long and stays, with the white space after it, so "a ===> b"
    // becomes "a ===> <redacted>". The mask is added even when nothing follows the arrow.
    qsizetype j = arrow + 4;
    while (j < v.size() && isWhiteSpace(v[j].unicode()))
        ++j;
    return v.left(j).toString() + redacted;
}

} // namespace mv::textscan

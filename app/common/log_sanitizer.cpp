#include "common/log_sanitizer.h"

#include "common/common_print.h"
#include "common/log_text_scan.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

namespace mv {

namespace {

using RE = QRegularExpression;
constexpr auto CI = RE::CaseInsensitiveOption;
constexpr auto NONE = RE::NoPatternOption;

const QStringList kProxySchemes = {"ss",    "ssr",    "socks",    "socks5",    "vmess",
                                   "vless", "trojan", "hysteria", "hysteria2", "hy2",
                                   "tuic",  "anytls", "mieru",    "wireguard"};

const QSet<QString> kSensitiveKeys = {"authorization",
                                      "proxyauthorization",
                                      "auth",
                                      "cookie",
                                      "setcookie",
                                      "token",
                                      "accesstoken",
                                      "refreshtoken",
                                      "idtoken",
                                      "sessiontoken",
                                      "sessionid",
                                      "password",
                                      "passwd",
                                      "pwd",
                                      "secret",
                                      "clientsecret",
                                      "apikey",
                                      "privatekey",
                                      "psk",
                                      "credential",
                                      "credentials",
                                      "machcode",
                                      "deviceid",
                                      "androidid",
                                      "uuid",
                                      "userid",
                                      "userinfo",
                                      "account",
                                      "username",
                                      "phone",
                                      "mobile",
                                      "email",
                                      "invitecode",
                                      "orderno",
                                      "payurl",
                                      "paymenturl",
                                      "payh5url",
                                      "subscribeurl",
                                      "subscriptionurl",
                                      "headers",
                                      "requestheaders",
                                      "responseheaders",
                                      "body",
                                      "requestbody",
                                      "responsebody",
                                      "request",
                                      "response",
                                      "payload",
                                      "content",
                                      "yaml",
                                      "config",
                                      "message",
                                      "error",
                                      "exception",
                                      "stack",
                                      "stacktrace"};

// White space in the patterns is Unicode white space (PCRE's own "\s" is
// ASCII only): ASCII blanks and line breaks, NEL, and the space separators.
#define MV_WS                                                                                                \
    R"([\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])"
#define MV_NOT_WS                                                                                            \
    R"(\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})"
// A blank between two words of a marker: a space separator.
#define MV_BLANK R"([ \x{A0}\x{1680}\x{2000}-\x{200A}\x{202F}\x{205F}\x{3000}])"

// The rules, in order (case-insensitive unless noted); the ones marked
// "scanned" are matched by hand-written scanners (log_text_scan.cpp) with
// exactly these semantics, the others by these expressions.
//   1. private key   -----BEGIN <blank>[A-Z0-9 <blank>]*PRIVATE<blank>KEY----- … shortest … END marker
//   2. share link
//   \b(ss|ssr|socks5?|vmess|vless|trojan|hysteria2?|hy2|tuic|anytls|mieru|wireguard)://[^\s<>"']+  (scanned)
//   3. URL           (?:https?|clash|clashmeta|tessara)://[^\s<>"']+ (scanned)
//   4. authorization \b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+ (scanned)
//   5. JWT           \beyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*\b  (case-sensitive)
//   6. key-value
//   (["']?\b(?:<keys>)\b["']?\s*[:=]\s*)(?:"(?:[^"\\]++|\\.)*+"|'(?:[^'\\]++|\\.)*+'|[^,}\]\r\n]*)
//                    keys longest first, words joined by [-_<blank>]? (scanned)
//   7. e-mail        \b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b
//   8. mobile        \b1[3-9]\d{9}\b  (case-sensitive) (scanned)
//   9. UUID          \b[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\b
//  10. hexadecimal   \b[0-9a-f]{32,64}\b
//  11. opaque        \b[A-Za-z0-9_-]{40,}={0,2}\b  (case-sensitive)
//  12. Windows home  \b[A-Z]:\\Users\\[^\\/\s]+
//  13. Unix home     /(?:Users|home)/[^/\s]+
//  14. error tail
//  ((?:\b(?:error|exception|failure|failed|fatal)\b|失败|异常|错误)[^:\r\n]{0,120}:\s*)[\s\S]*$  (scanned)
//  15. arrow tail    (===>\s*)[\s\S]*$  (case-sensitive) (scanned)
// "\s" is Unicode white space everywhere, "\b" an ASCII word boundary.
struct Patterns {
    RE subscriptionList{R"((^|\n))" MV_WS R"(*(proxies|proxy-providers))" MV_WS "*:", CI};
    RE subscriptionField{R"((^|\n))" MV_WS R"(*(?:-)" MV_WS
                         R"(*)?(?:name|server|port|type|cipher|password|uuid|sni|servername))" MV_WS "*:",
                         CI};
    RE privateKey{R"(-----BEGIN)" MV_BLANK
                  R"([A-Z0-9 \x{A0}\x{1680}\x{2000}-\x{200A}\x{202F}\x{205F}\x{3000}]*PRIVATE)" MV_BLANK
                  R"(KEY-----[\s\S]*?-----END)" MV_BLANK
                  R"([A-Z0-9 \x{A0}\x{1680}\x{2000}-\x{200A}\x{202F}\x{205F}\x{3000}]*PRIVATE)" MV_BLANK
                  R"(KEY-----)",
                  CI};
    RE jwt{R"(\beyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*\b)", NONE};
    RE email{R"(\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)", CI};
    RE mobile{R"(\b1[3-9]\d{9}\b)", NONE};
    RE uuid{R"(\b[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\b)", CI};
    RE hexId{R"(\b[0-9a-f]{32,64}\b)", CI};
    RE opaque{R"(\b[A-Za-z0-9_-]{40,}={0,2}\b)", NONE};
    RE windowsHome{R"(\b[A-Z]:\\Users\\[^\\/)" MV_NOT_WS "]+", CI};
    RE unixHome{R"(/(?:Users|home)/[^/)" MV_NOT_WS "]+", CI};
    RE digitsOnly{R"(^\d{8,}$)", NONE};
    bool valid = true;

    Patterns() {
        for (RE *re : {&subscriptionList, &subscriptionField, &privateKey, &jwt, &email, &mobile, &uuid,
                       &hexId, &opaque, &windowsHome, &unixHome, &digitsOnly}) {
            if (!re->isValid()) {
                qCWarning(lcDiagnostics) << "log sanitiser pattern does not compile:" << re->errorString();
                valid = false;
            }
            re->optimize();
        }
    }
};

#undef MV_WS
#undef MV_NOT_WS
#undef MV_BLANK

const Patterns &patterns() {
    static const Patterns p;
    return p;
}

/// Replaces every match of `re` in `s`, left to right, by `replacement`.
QString replaceWith(const QString &s, const RE &re, const QString &replacement) {
    auto it = re.globalMatch(s);
    if (!it.hasNext()) return s;
    QString out;
    out.reserve(s.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(s).mid(last, m.capturedStart() - last);
        out += replacement;
        last = m.capturedEnd();
    }
    out += QStringView(s).mid(last);
    return out;
}

bool looksLikeSubscription(const QString &text) {
    // The node list line opens with "prox…" after nothing but white space.
    const QStringView v(text);
    bool opensLine = false;
    for (qsizetype i = textscan::indexOfFolded(v, "prox"); i >= 0 && !opensLine;
         i = textscan::indexOfFolded(v, "prox", i + 1)) {
        qsizetype j = i;
        while (j > 0 && textscan::isWhiteSpace(v[j - 1].unicode()) && v[j - 1] != u'\n')
            --j;
        opensLine = j == 0 || v[j - 1] == u'\n';
    }
    if (!opensLine) return false;
    const auto &p = patterns();
    return p.subscriptionList.match(text).hasMatch() && p.subscriptionField.match(text).hasMatch();
}

/// A URL match from free text, trailing punctuation set aside.
QString sanitizeMatchedUrl(const QString &match) {
    qsizetype end = match.size();
    while (end > 0 && QStringView(u".,;)]").contains(match.at(end - 1)))
        --end;
    const QString tail = match.mid(end);
    const QUrl url(match.left(end), QUrl::StrictMode);
    const QString body = url.isValid() ? LogSanitizer::sanitizeUri(url) : LogSanitizer::kRedactedUrl;
    return body + tail;
}

bool segmentNeedsRedaction(const QString &segment) {
    const auto &p = patterns();
    // Each test needs a run of a least its shortest match first.
    const auto runs = textscan::shapeOf(segment);
    const bool mayBeDigits = segment.size() >= 8 && segment.front().isDigit();
    return (mayBeDigits && p.digitsOnly.match(segment).hasMatch()) ||
           (runs.longestTokenRun >= 32 &&
            (p.uuid.match(segment).hasMatch() || p.hexId.match(segment).hasMatch() ||
             p.opaque.match(segment).hasMatch())) ||
           (segment.contains(u'@') && p.email.match(segment).hasMatch()) ||
           (runs.longestDigitRun >= 11 && p.mobile.match(segment).hasMatch());
}

QString structuredKey(const QString &key) {
    if (key.isEmpty()) return key;
    const QString k = LogSanitizer::sanitizeText(key);
    return k.size() > 128 ? LogSanitizer::kRedacted : k;
}

// Integers too long for 64 bits are read as reals by the JSON reader; the
// structured step keeps their digits instead. They travel through the tree as
// binary values of this subtype (JSON text never yields a binary value) and
// are written back as the digits they came with.
constexpr std::uint64_t kBigIntegerSubtype = 0x6d76;

bool isIntegerLiteral(const std::string &s) {
    std::size_t i = s.starts_with('-') ? 1 : 0;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool isBigInteger(const Json &value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == kBigIntegerSubtype;
}

/// The reader's tree builder, with big integers kept as their digits.
class BigIntegerDomReader : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    using json_sax_dom_parser::json_sax_dom_parser;
    bool number_float(Json::number_float_t value, const Json::string_t &text) {
        if (!isIntegerLiteral(text)) return json_sax_dom_parser::number_float(value, text);
        Json::binary_t digits(std::vector<std::uint8_t>(text.begin(), text.end()), kBigIntegerSubtype);
        return json_sax_dom_parser::binary(digits);
    }
};

/// Compact JSON text of a sanitised tree; big integers are written as digits.
void writeJson(const Json &value, std::string &out) {
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto &[k, v] : value.items()) {
            if (!first) out += ',';
            first = false;
            out += Json(k).dump();
            out += ':';
            writeJson(v, out);
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &v : value) {
            if (!first) out += ',';
            first = false;
            writeJson(v, out);
        }
        out += ']';
        return;
    }
    case Json::value_t::binary:
        if (isBigInteger(value)) {
            out.append(value.get_binary().begin(), value.get_binary().end());
            return;
        }
        [[fallthrough]];
    default:
        out += value.dump();
    }
}

std::optional<QString> sanitizeJsonText(const QString &text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).isSpace())
        ++b;
    while (e > b && text.at(e - 1).isSpace())
        --e;
    if (e - b < 2) return std::nullopt;
    const QChar first = text.at(b), last = text.at(e - 1);
    if (!((first == u'{' && last == u'}') || (first == u'[' && last == u']'))) return std::nullopt;
    // A log line such as "[TCP] …]" is no JSON: what follows the bracket must
    // open a value (or close an object or list). Saves the reader's error path.
    qsizetype next = b + 1;
    while (next < e && (text.at(next) == u' ' || text.at(next) == u'\t' || text.at(next) == u'\n' ||
                        text.at(next) == u'\r'))
        ++next;
    const char16_t opener = text.at(next).unicode();
    const bool opensValue =
        first == u'{'
            ? (opener == u'"' || opener == u'}')
            : (opener == u'"' || opener == u'{' || opener == u'[' || opener == u']' || opener == u'-' ||
               (opener >= u'0' && opener <= u'9') || opener == u't' || opener == u'f' || opener == u'n');
    if (!opensValue) return std::nullopt;
    Json parsed;
    BigIntegerDomReader reader(parsed, false);
    const std::string utf8 = QStringView(text).mid(b, e - b).toUtf8().toStdString();
    if (!Json::sax_parse(utf8, &reader) || parsed.is_discarded()) return std::nullopt;
    std::string out;
    writeJson(LogSanitizer::sanitize(parsed), out);
    return QString::fromStdString(out);
}

QString applyRules(const QString &input, textscan::TextShape shape) {
    // Each rule first checks for a character it cannot match without, on the
    // text as the earlier rules left it (the shape is taken again only after
    // a rule changed the text).
    const auto &p = patterns();
    const QString &redacted = LogSanitizer::kRedacted;
    QString s = input;
    auto apply = [&](QString next) {
        if (next.constData() == s.constData()) return;
        s = std::move(next);
        shape = textscan::shapeOf(s);
    };
    // 1. Private-key blocks.
    if (shape.has('-') && shape.hasLetter('v') && textscan::containsFolded(s, "-----begin"))
        apply(replaceWith(s, p.privateKey, redacted));
    if (shape.has(':') && shape.has('/')) {
        // 2. Proxy share links lose everything after the scheme.
        apply(textscan::maskShareLinks(s, redacted));
        // 3. Web and app links keep their shape only.
        apply(textscan::rewriteLinks(s, sanitizeMatchedUrl));
    }
    // 4. Authorization values.
    if (shape.hasLetter('b')) apply(textscan::maskAuthorizationValues(s, redacted));
    // 5. JSON Web Tokens.
    if (shape.has('J') && textscan::containsAscii(s, "eyJ")) apply(replaceWith(s, p.jwt, redacted));
    // 6. Secret keys and their values.
    if (shape.has(':') || shape.has('=')) apply(textscan::maskSecretValues(s, redacted));
    // 7. E-mail addresses.
    if (shape.has('@')) apply(replaceWith(s, p.email, redacted));
    // 8. Telephone numbers.
    if (shape.longestDigitRun >= 11) apply(textscan::maskMobileNumbers(s, redacted));
    // 9–11. UUIDs, long hexadecimal and opaque values.
    if (shape.longestTokenRun >= 36) apply(replaceWith(s, p.uuid, redacted));
    if (shape.longestHexRun >= 32) apply(replaceWith(s, p.hexId, redacted));
    if (shape.longestTokenRun >= 40) apply(replaceWith(s, p.opaque, redacted));
    // 12–13. Home folders (the user's name).
    if (shape.has('\\') && textscan::containsAscii(s, ":\\"))
        apply(replaceWith(s, p.windowsHome, QStringLiteral("C:\\Users\\<redacted>")));
    if (shape.has('/') && (textscan::containsFolded(s, "/users/") || textscan::containsFolded(s, "/home/")))
        apply(replaceWith(s, p.unixHome, QStringLiteral("/home/<redacted>")));
    // 14. What follows the first error word with a colon.
    if (shape.has(':')) apply(textscan::cutErrorDetails(s, redacted));
    // 15. What follows an arrow.
    if (shape.has('>')) apply(textscan::cutArrowDetails(s, redacted));
    return s;
}

} // namespace

QString LogSanitizer::sanitizeText(const QString &text) {
    if (text.isEmpty()) return text;
    try {
        if (!patterns().valid) return kRedacted;
        const auto shape = textscan::shapeOf(text);
        if (shape.hasLetter('x') && looksLikeSubscription(text)) return kRedactedSubscription;
        try {
            if (auto json = sanitizeJsonText(text)) return *json;
        } catch (const Json::exception &) {
            // Not encodable (e.g. invalid UTF-8 inside a string): treat it as plain text.
        }
        return applyRules(text, shape);
    } catch (...) {
        qCWarning(lcDiagnostics) << "log sanitiser failed; text masked";
        return kRedacted;
    }
}

Json LogSanitizer::sanitize(const Json &value, const std::optional<QString> &key) {
    if (key && isSensitiveKey(*key)) return toStd(kRedacted);
    switch (value.type()) {
    case Json::value_t::object: {
        Json out = Json::object();
        for (const auto &[k, v] : value.items()) {
            const QString rawKey = QString::fromStdString(k);
            out[toStd(structuredKey(rawKey))] = sanitize(v, rawKey);
        }
        return out;
    }
    case Json::value_t::array: {
        Json out = Json::array();
        for (const auto &v : value)
            out.push_back(sanitize(v));
        return out;
    }
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return value;
    case Json::value_t::binary:
        if (isBigInteger(value)) return value;
        return toStd(sanitizeText(QString::fromStdString(value.dump())));
    case Json::value_t::string:
        return toStd(sanitizeText(QString::fromStdString(value.get<std::string>())));
    default:
        return toStd(sanitizeText(QString::fromStdString(value.dump())));
    }
}

QVariant LogSanitizer::sanitize(const QVariant &value, const std::optional<QString> &key) {
    if (key && isSensitiveKey(*key)) return kRedacted;
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::QUrl:
        return sanitizeUri(value.toUrl());
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(structuredKey(it.key()), sanitize(it.value(), it.key()));
        return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant &v : value.toList())
            out << sanitize(v);
        return out;
    }
    default:
        return sanitizeText(value.toString());
    }
}

QString LogSanitizer::sanitizeUri(const QUrl &uri) {
    const QString scheme = uri.scheme().toLower();
    if (kProxySchemes.contains(scheme)) return scheme + QStringLiteral("://") + kRedacted;

    QString out;
    const QString full = uri.toString(QUrl::FullyEncoded);
    if (!scheme.isEmpty()) out += uri.scheme() + u':';
    const bool hasAuthority =
        QStringView(full).mid(scheme.isEmpty() ? 0 : uri.scheme().size() + 1).startsWith(u"//");
    if (hasAuthority) {
        const QString host = uri.host(QUrl::FullyEncoded);
        out += QStringLiteral("//") + (host.contains(u':') ? u'[' + host + u']' : host);
        if (uri.port() != -1) out += u':' + QString::number(uri.port());
    }

    const QString path = uri.path(QUrl::FullyEncoded);
    const bool leadingSlash = path.startsWith(u'/');
    const QString body = leadingSlash ? path.mid(1) : path;
    if (body.isEmpty()) {
        out += path;
    } else {
        QStringList segments = body.split(u'/');
        for (QString &seg : segments)
            if (!seg.isEmpty() && segmentNeedsRedaction(QUrl::fromPercentEncoding(seg.toUtf8())))
                seg = kRedacted;
        if (leadingSlash) out += u'/';
        out += segments.join(u'/');
        if (path.endsWith(u'/') && !out.endsWith(u'/')) out += u'/';
    }

    if (uri.hasQuery()) {
        const QUrlQuery query(uri);
        QStringList names;
        for (const auto &item : query.queryItems(QUrl::FullyEncoded))
            if (!names.contains(item.first)) names << item.first;
        if (!names.isEmpty()) {
            QStringList parts;
            for (const QString &n : names)
                parts << n + QStringLiteral("=") + kRedacted;
            out += u'?' + parts.join(u'&');
        }
    }
    if (uri.hasFragment()) out += QStringLiteral("#") + kRedacted;
    return out;
}

bool LogSanitizer::isSensitiveKey(const QString &key) {
    QString k;
    k.reserve(key.size());
    for (QChar c : key) {
        const QChar l = c.toLower();
        if ((l >= u'a' && l <= u'z') || (l >= u'0' && l <= u'9')) k += l;
    }
    return kSensitiveKeys.contains(k) || k.endsWith(QLatin1String("token")) ||
           k.endsWith(QLatin1String("password")) || k.endsWith(QLatin1String("secret")) ||
           k.endsWith(QLatin1String("privatekey"));
}

} // namespace mv

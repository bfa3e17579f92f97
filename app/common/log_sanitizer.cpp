#include "common/log_sanitizer.h"

#include "common/common_print.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

namespace mv {

namespace {

using RE = QRegularExpression;
constexpr auto CI = RE::CaseInsensitiveOption;
constexpr auto NONE = RE::NoPatternOption;

const QStringList kProxySchemes = {"ss",      "ssr",      "socks", "socks5",    "vmess", "vless",  "trojan",
                                   "hysteria", "hysteria2", "hy2",  "tuic",      "anytls", "mieru", "wireguard"};

const QSet<QString> kSensitiveKeys = {
    "authorization", "proxyauthorization", "auth",          "cookie",          "setcookie",      "token",
    "accesstoken",   "refreshtoken",       "idtoken",       "sessiontoken",    "sessionid",      "password",
    "passwd",        "pwd",                "secret",        "clientsecret",    "apikey",         "privatekey",
    "psk",           "credential",         "credentials",   "machcode",        "deviceid",       "androidid",
    "uuid",          "userid",             "userinfo",      "account",         "username",       "phone",
    "mobile",        "email",              "invitecode",    "orderno",         "payurl",         "paymenturl",
    "payh5url",      "subscribeurl",       "subscriptionurl", "headers",       "requestheaders", "responseheaders",
    "body",          "requestbody",        "responsebody",  "request",         "response",       "payload",
    "content",       "yaml",               "config",        "message",         "error",          "exception",
    "stack",         "stacktrace"};

// Keys whose value the key-value rule masks in free text. Words of a key may
// be joined by "-", "_", one blank or nothing.
const QStringList kTextKeys = {
    "authorization", "proxy authorization", "auth", "cookie", "set cookie", "token", "access token",
    "refresh token", "id token", "session id", "session token", "password", "old password", "new password",
    "current password", "confirm password", "repeat password", "passwd", "pwd", "secret", "client secret",
    "api key", "private key", "psk", "credential", "credentials", "mach code", "device id", "android id", "uuid",
    "user id", "user info", "account", "username", "phone", "mobile", "email", "invite code", "order no",
    "pay url", "payment url", "pay h5 url", "subscribe url", "subscription url"};

QString keyValuePattern() {
    QStringList keys = kTextKeys;
    // Longer keys first so that "credentials" is tried before "credential".
    std::stable_sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QStringList alternatives;
    for (const QString &k : keys) alternatives << k.split(u' ').join(QStringLiteral("[-_ ]?"));
    return QStringLiteral(R"((["']?\b(?:%1)\b["']?\s*[:=]\s*)(?:"(?:[^"\\]++|\\.)*+"|'(?:[^'\\]++|\\.)*+'|[^,}\]\r\n]*))")
        .arg(alternatives.join(u'|'));
}

struct Patterns {
    RE subscriptionList{R"((^|\n)\s*(proxies|proxy-providers)\s*:)", CI};
    RE subscriptionField{R"((^|\n)\s*(?:-\s*)?(?:name|server|port|type|cipher|password|uuid|sni|servername)\s*:)", CI};
    RE privateKey{R"(-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----[\s\S]*?-----END [A-Z0-9 ]*PRIVATE KEY-----)", CI};
    RE shareLink{R"(\b(ss|ssr|socks5?|vmess|vless|trojan|hysteria2?|hy2|tuic|anytls|mieru|wireguard)://[^\s<>"']+)", CI};
    RE url{R"((?:https?|clash|clashmeta|tessara)://[^\s<>"']+)", CI};
    RE authValue{R"(\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+)", CI};
    RE jwt{R"(\beyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*\b)", NONE};
    RE keyValue{keyValuePattern(), CI};
    RE email{R"(\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)", CI};
    RE mobile{R"(\b1[3-9]\d{9}\b)", NONE};
    RE uuid{R"(\b[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\b)", CI};
    RE hexId{R"(\b[0-9a-f]{32,64}\b)", CI};
    RE opaque{R"(\b[A-Za-z0-9_-]{40,}={0,2}\b)", NONE};
    RE windowsHome{R"(\b[A-Z]:\\Users\\[^\\/\s]+)", CI};
    RE unixHome{R"(/(?:Users|home)/[^/\s]+)", CI};
    RE errorTail{R"(((?:\b(?:error|exception|failure|failed|fatal)\b|失败|异常|错误)[^:\r\n]{0,120}:\s*)[\s\S]*$)", CI};
    RE arrowTail{R"((===>\s*)[\s\S]*$)", NONE};
    RE digitsOnly{R"(^\d{8,}$)", NONE};
    bool valid = true;

    Patterns() {
        for (RE *re : {&subscriptionList, &subscriptionField, &privateKey, &shareLink, &url, &authValue, &jwt,
                       &keyValue, &email, &mobile, &uuid, &hexId, &opaque, &windowsHome, &unixHome, &errorTail,
                       &arrowTail, &digitsOnly}) {
            if (!re->isValid()) {
                qCWarning(lcDiagnostics) << "log sanitiser pattern does not compile:" << re->errorString();
                valid = false;
            }
            re->optimize();
        }
    }
};

const Patterns &patterns() {
    static const Patterns p;
    return p;
}

/// Replaces every match of `re` in `s`, left to right, by `fn(match)`.
template<class F>
QString replaceAll(const QString &s, const RE &re, F &&fn) {
    auto it = re.globalMatch(s);
    if (!it.hasNext()) return s;
    QString out;
    out.reserve(s.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(s).mid(last, m.capturedStart() - last);
        out += fn(m);
        last = m.capturedEnd();
    }
    out += QStringView(s).mid(last);
    return out;
}

QString replaceWith(const QString &s, const RE &re, const QString &replacement) {
    return replaceAll(s, re, [&](const QRegularExpressionMatch &) { return replacement; });
}

QString keepGroupThenRedact(const QString &s, const RE &re) {
    return replaceAll(s, re, [](const QRegularExpressionMatch &m) { return m.captured(1) + LogSanitizer::kRedacted; });
}

bool looksLikeSubscription(const QString &text, const QString &lower) {
    if (!lower.contains(QLatin1String("prox"))) return false;
    const auto &p = patterns();
    return p.subscriptionList.match(text).hasMatch() && p.subscriptionField.match(text).hasMatch();
}

// Every key of the key-value rule contains one of these stems; a text without
// any of them cannot match it.
const QStringList kKeyStems = {"auth",   "cookie", "token",   "session", "pass",    "pwd",    "secret", "key",
                               "psk",    "credential", "mach", "device", "android", "uuid",   "user",   "account",
                               "phone",  "mobile", "email",   "invite",  "order",   "pay",    "subscri"};

/// ASCII lower case, for the cheap "could this rule match at all" tests
/// (case-insensitive search is far slower than a plain one).
QString asciiLower(const QString &s) {
    QString out(s.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (QChar c : s) *d++ = (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
    return out;
}

bool mayHoldSecretKey(const QString &lower) {
    if (!lower.contains(u':') && !lower.contains(u'=')) return false;
    // One pass for all stems.
    static const RE stems(kKeyStems.join(u'|'));
    return stems.match(lower).hasMatch();
}

bool isWordChar(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'-';
}

/// Longest run of letters, digits, "_" and "-": the identifier-like rules can
/// only match inside a run at least as long as their shortest match.
qsizetype longestWordRun(const QString &s) {
    qsizetype best = 0, run = 0;
    for (QChar c : s) {
        run = isWordChar(c) ? run + 1 : 0;
        if (run > best) best = run;
    }
    return best;
}

/// A URL match from free text, trailing punctuation set aside.
QString sanitizeMatchedUrl(const QString &match) {
    qsizetype end = match.size();
    while (end > 0 && QStringView(u".,;)]").contains(match.at(end - 1))) --end;
    const QString tail = match.mid(end);
    const QUrl url(match.left(end), QUrl::StrictMode);
    const QString body = url.isValid() ? LogSanitizer::sanitizeUri(url) : LogSanitizer::kRedactedUrl;
    return body + tail;
}

bool segmentNeedsRedaction(const QString &segment) {
    const auto &p = patterns();
    return p.digitsOnly.match(segment).hasMatch() || p.uuid.match(segment).hasMatch() ||
           p.hexId.match(segment).hasMatch() || p.opaque.match(segment).hasMatch() ||
           p.email.match(segment).hasMatch() || p.mobile.match(segment).hasMatch();
}

QString structuredKey(const QString &key) {
    if (key.isEmpty()) return key;
    const QString k = LogSanitizer::sanitizeText(key);
    return k.size() > 128 ? LogSanitizer::kRedacted : k;
}

std::optional<Json> sanitizeJsonText(const QString &text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).isSpace()) ++b;
    while (e > b && text.at(e - 1).isSpace()) --e;
    if (e - b < 2) return std::nullopt;
    const QChar first = text.at(b), last = text.at(e - 1);
    if (!((first == u'{' && last == u'}') || (first == u'[' && last == u']'))) return std::nullopt;
    const Json parsed = Json::parse(QStringView(text).mid(b, e - b).toUtf8().toStdString(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return LogSanitizer::sanitize(parsed);
}

QString applyRules(const QString &input, const QString &lower) {
    // The cheap tests below look at the input: no rule brings in what another
    // rule's test looks for.
    const auto &p = patterns();
    QString s = input;
    // 1. Private-key blocks.
    if (lower.contains(QLatin1String("private key"))) s = replaceWith(s, p.privateKey, LogSanitizer::kRedacted);
    if (s.contains(QLatin1String("://"))) {
        // 2. Proxy share links lose everything after the scheme.
        s = replaceAll(s, p.shareLink, [](const QRegularExpressionMatch &m) {
            return m.captured(1).toLower() + QStringLiteral("://") + LogSanitizer::kRedacted;
        });
        // 3. Web and app links keep their shape only.
        s = replaceAll(s, p.url, [](const QRegularExpressionMatch &m) { return sanitizeMatchedUrl(m.captured(0)); });
    }
    // 4. Authorization values.
    if (lower.contains(QLatin1String("bearer")) || lower.contains(QLatin1String("basic")))
        s = replaceAll(s, p.authValue, [](const QRegularExpressionMatch &m) {
            return m.captured(1) + u' ' + LogSanitizer::kRedacted;
        });
    // 5. JSON Web Tokens.
    if (s.contains(QLatin1String("eyJ"))) s = replaceWith(s, p.jwt, LogSanitizer::kRedacted);
    // 6. Secret keys and their values.
    if (mayHoldSecretKey(lower)) s = keepGroupThenRedact(s, p.keyValue);
    // 7. E-mail addresses.
    if (s.contains(u'@')) s = replaceWith(s, p.email, LogSanitizer::kRedacted);
    // 8–11. Telephone numbers, UUIDs, long hexadecimal and opaque values.
    const qsizetype run = longestWordRun(s);
    if (run >= 11) s = replaceWith(s, p.mobile, LogSanitizer::kRedacted);
    if (run >= 32) {
        s = replaceWith(s, p.uuid, LogSanitizer::kRedacted);
        s = replaceWith(s, p.hexId, LogSanitizer::kRedacted);
        if (run >= 40) s = replaceWith(s, p.opaque, LogSanitizer::kRedacted);
    }
    // 12–13. Home folders (the user's name).
    if (s.contains(QLatin1String(":\\"))) s = replaceWith(s, p.windowsHome, QStringLiteral("C:\\Users\\<redacted>"));
    if (lower.contains(QLatin1String("/users/")) || lower.contains(QLatin1String("/home/")))
        s = replaceWith(s, p.unixHome, QStringLiteral("/home/<redacted>"));
    // 14. What follows the first error word with a colon.
    if (s.contains(u':')) s = keepGroupThenRedact(s, p.errorTail);
    // 15. What follows an arrow.
    if (s.contains(QLatin1String("===>"))) s = keepGroupThenRedact(s, p.arrowTail);
    return s;
}

} // namespace

QString LogSanitizer::sanitizeText(const QString &text) {
    if (text.isEmpty()) return text;
    try {
        if (!patterns().valid) return kRedacted;
        const QString lower = asciiLower(text);
        if (looksLikeSubscription(text, lower)) return kRedactedSubscription;
        try {
            if (auto json = sanitizeJsonText(text)) return QString::fromStdString(json->dump());
        } catch (const Json::exception &) {
            // Not encodable (e.g. invalid UTF-8 inside a string): treat it as plain text.
        }
        return applyRules(text, lower);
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
        for (const auto &v : value) out.push_back(sanitize(v));
        return out;
    }
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return value;
    case Json::value_t::string: return toStd(sanitizeText(QString::fromStdString(value.get<std::string>())));
    default: return toStd(sanitizeText(QString::fromStdString(value.dump())));
    }
}

QVariant LogSanitizer::sanitize(const QVariant &value, const std::optional<QString> &key) {
    if (key && isSensitiveKey(*key)) return kRedacted;
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::QUrl: return sanitizeUri(value.toUrl());
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return value;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) out.insert(structuredKey(it.key()), sanitize(it.value(), it.key()));
        return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant &v : value.toList()) out << sanitize(v);
        return out;
    }
    default: return sanitizeText(value.toString());
    }
}

QString LogSanitizer::sanitizeUri(const QUrl &uri) {
    const QString scheme = uri.scheme().toLower();
    if (kProxySchemes.contains(scheme)) return scheme + QStringLiteral("://") + kRedacted;

    QString out;
    const QString full = uri.toString(QUrl::FullyEncoded);
    if (!scheme.isEmpty()) out += uri.scheme() + u':';
    const bool hasAuthority = QStringView(full).mid(scheme.isEmpty() ? 0 : uri.scheme().size() + 1).startsWith(u"//");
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
            if (!seg.isEmpty() && segmentNeedsRedaction(QUrl::fromPercentEncoding(seg.toUtf8()))) seg = kRedacted;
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
            for (const QString &n : names) parts << n + QStringLiteral("=") + kRedacted;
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
    return kSensitiveKeys.contains(k) || k.endsWith(QLatin1String("token")) || k.endsWith(QLatin1String("password")) ||
           k.endsWith(QLatin1String("secret")) || k.endsWith(QLatin1String("privatekey"));
}

} // namespace mv

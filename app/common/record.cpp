/*
 * Holds the parts of the record conversions that need no template: turning a field name into a
 * JSON key, building the key path that decode errors carry, and converting free-form JSON for QML.
 * Decoders extend the path with joinPath and joinIndex as they descend, and throwKind passes its
 * message to throwAt, which raises the DecodeError.
 */
#include "common/record.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace mv {

// With Kebab, "mixedPort" gives "mixed-port", "subscribeURL" gives "subscribe-url" and "URLTest"
// gives "url-test": its second T follows a capital and precedes a lower-case letter, so it starts
// a word.
std::string styledKey(std::string_view field, KeyStyle style) {
    if (style == KeyStyle::Field) return std::string(field);
    const char sep = style == KeyStyle::Kebab ? '-' : '_';
    std::string out;
    out.reserve(field.size() + 4);
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c >= 'A' && c <= 'Z') {
            // "subscribeURL" style runs of capitals stay one word: a capital
            // starts a word only after a lower-case letter or digit, or before
            // a lower-case letter that ends a run.
            const bool prevLower = i > 0 && ((field[i - 1] >= 'a' && field[i - 1] <= 'z') ||
                                             (field[i - 1] >= '0' && field[i - 1] <= '9'));
            const bool prevUpper = i > 0 && field[i - 1] >= 'A' && field[i - 1] <= 'Z';
            const bool nextLower = i + 1 < field.size() && field[i + 1] >= 'a' && field[i + 1] <= 'z';
            if (i > 0 && (prevLower || (prevUpper && nextLower))) out += sep;
            out += char(c - 'A' + 'a');
        } else if (c == '_' && style == KeyStyle::Kebab) {
            // A capital after "_" adds no separator of its own, so "a_B" becomes "a-b".
            out += '-';
        } else {
            out += c;
        }
    }
    return out;
}

namespace record_detail {

// An empty path is the document root, so the first key gets no leading dot: "dns", then
// "dns.hosts".
std::string joinPath(const std::string &path, const std::string &key) {
    return path.empty() ? key : path + '.' + key;
}

std::string joinIndex(const std::string &path, std::size_t index) {
    return path + '[' + std::to_string(index) + ']';
}

void throwAt(const std::string &path, const std::string &message) {
    throw DecodeError((path.empty() ? std::string("document") : path) + ": " + message);
}

void throwKind(const std::string &path, const char *expected, const Json &got) {
    throwAt(path, std::string("expected ") + expected + ", got " + jsonKindName(got));
}

QVariant jsonToVariant(const Json &j) {
    switch (j.type()) {
    case Json::value_t::null:
        return QVariant();
    case Json::value_t::boolean:
        return QVariant(j.get<bool>());
    case Json::value_t::number_integer:
        return QVariant::fromValue(qint64(j.get<std::int64_t>()));
    // The parser stores non-negative integers as unsigned, so a parsed 5 becomes a quint64 and -5
    // a qint64.
    case Json::value_t::number_unsigned:
        return QVariant::fromValue(quint64(j.get<std::uint64_t>()));
    case Json::value_t::number_float:
        return QVariant(j.get<double>());
    case Json::value_t::string:
        return QVariant(QString::fromStdString(j.get<std::string>()));
    case Json::value_t::array: {
        QVariantList list;
        for (const auto &item : j)
            list << jsonToVariant(item);
        return list;
    }
    case Json::value_t::object: {
        // QVariantMap sorts by key, so the order of the JSON object is not kept.
        QVariantMap map;
        for (auto it = j.begin(); it != j.end(); ++it)
            map.insert(QString::fromStdString(it.key()), jsonToVariant(it.value()));
        return map;
    }
    // Binary and discarded values end here and, like null, become an invalid QVariant.
    default:
        return QVariant();
    }
}

QString doubleText(double d) {
    // Same shortest round-trip form as the JSON writer ("1.0", "0.1", "1e+20").
    return QString::fromStdString(Json(d).dump());
}

} // namespace record_detail
} // namespace mv

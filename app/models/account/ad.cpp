/*
 * Decodes ad switches and ad entries from JSON with two opposite attitudes. Switches accept any
 * value and lean towards on, while integer fields throw a DecodeError for anything but an integer.
 * The header's field codecs route the fields to these functions.
 */
#include "models/account/ad.h"

#include "models/account/strict_json.h"

namespace mv {

bool AdSwitches::isTypeEnabled(qint64 adType) const {
    switch (adType) {
    case 1:
        return splashEnabled;
    case 2:
        return popupEnabled;
    case 3:
        return bannerEnabled;
    case 4:
        return iconEnabled;
    default:
        return true;
    }
}

bool readAdSwitch(const Json &value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        // The text is not trimmed, so " false " counts as on, as does "no".
        return !(text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 ||
                 text == QLatin1String("0"));
    }
    return true;
}

qint64 StrictIntegerCodec::decode(const Json &j, const std::string &path) {
    // Checked before converting, so 1.5 is refused rather than cut to 1; the path names the
    // failing field.
    if (!isJsonInteger(j)) throw DecodeError(path + ": expected integer, got " + j.type_name());
    return decodeInteger<qint64>(j, path);
}

QString FieldCodec<&AdItem::target>::decode(const Json &j, const std::string &) {
    if (j.is_string()) return QString::fromStdString(j.get<std::string>());
    if (j.is_object() || j.is_array()) return QString::fromStdString(j.dump());
    return {};
}

QString AdItem::cleanTarget() const {
    QString t = target.trimmed();
    // Five characters "abc" with their quotes become mid(1, 3), the bare abc. A lone quote passes
    // both tests and gives an empty text.
    if (t.startsWith(u'"') && t.endsWith(u'"')) t = t.size() >= 2 ? t.mid(1, t.size() - 2) : QString();
    return t;
}

std::vector<AdItem> adItemsFromJson(const Json &list) {
    return fromJson<std::vector<AdItem>>(list);
}

Json adItemsToJson(const std::vector<AdItem> &items) {
    return toJson(items);
}

} // namespace mv

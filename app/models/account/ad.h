#pragma once
// Advertising: the backend's four on/off switches and one ad slot as the
// backend sends it.
#include "common/record.h"

#include <vector>

namespace mv {

/// The backend's switches. Each is read leniently: a bool as is, a number
/// true unless 0, a text false when it is "false" in any case or exactly "0";
/// a missing key, null or any other value is true.
struct AdSwitches {
    bool splashEnabled = true; ///< governs ad type 1 (the home ad)
    bool popupEnabled = true;  ///< type 2 (the popup ad)
    bool bannerEnabled = true; ///< type 3
    bool iconEnabled = true;   ///< type 4

    bool operator==(const AdSwitches &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;

    /// Whether ads of `adType` are shown; types other than 1–4 always are.
    bool isTypeEnabled(qint64 adType) const;
};
MV_RECORD(AdSwitches, splashEnabled, popupEnabled, bannerEnabled, iconEnabled)

/// One switch value, read leniently (see AdSwitches).
bool readAdSwitch(const Json &value);

struct AdSwitchCodec {
    static Json encode(bool on) { return Json(on); }
    static bool decode(const Json &j, const std::string &) { return readAdSwitch(j); }
};
template<> struct FieldCodec<&AdSwitches::splashEnabled> : AdSwitchCodec {};
template<> struct FieldCodec<&AdSwitches::popupEnabled> : AdSwitchCodec {};
template<> struct FieldCodec<&AdSwitches::bannerEnabled> : AdSwitchCodec {};
template<> struct FieldCodec<&AdSwitches::iconEnabled> : AdSwitchCodec {};

/// One ad. Missing or null keys take the defaults; an integer field holding
/// anything but a JSON integer, or a text field anything but a text, fails.
struct AdItem {
    qint64 adId = 0;
    QString adName;
    qint64 platform = 0;
    QString positionKey;
    qint64 sort = 0;
    QString iconName;
    QString iconDesc;
    qint64 adType = 0;
    QString fileUrl; ///< the image's address
    qint64 fileType = 0;
    qint64 fileExt = 0;
    QString remark;
    qint64 routeType = 0; ///< what a tap does: 1 opens `target` in the browser
    QString target;       ///< a text as sent; an object or a list as its JSON text

    bool operator==(const AdItem &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;

    /// `target` trimmed and, when it is wrapped in double quotes, without them.
    QString cleanTarget() const;
};
MV_RECORD(AdItem, adId, adName, platform, positionKey, sort, iconName, iconDesc, adType, fileUrl, fileType,
          fileExt, remark, routeType, target)

/// An integer field that refuses 1.5 and "1" alike.
struct StrictIntegerCodec {
    static Json encode(qint64 v) { return Json(v); }
    static qint64 decode(const Json &j, const std::string &path);
};
template<> struct FieldCodec<&AdItem::adId> : StrictIntegerCodec {};
template<> struct FieldCodec<&AdItem::platform> : StrictIntegerCodec {};
template<> struct FieldCodec<&AdItem::sort> : StrictIntegerCodec {};
template<> struct FieldCodec<&AdItem::adType> : StrictIntegerCodec {};
template<> struct FieldCodec<&AdItem::fileType> : StrictIntegerCodec {};
template<> struct FieldCodec<&AdItem::fileExt> : StrictIntegerCodec {};
template<> struct FieldCodec<&AdItem::routeType> : StrictIntegerCodec {};
template<> struct FieldCodec<&AdItem::target> {
    static Json encode(const QString &v) { return Json(v.toStdString()); }
    /// A text unchanged; an object or list as its compact JSON text; else "".
    static QString decode(const Json &j, const std::string &path);
};

/// A JSON array of ad objects (any other value fails).
std::vector<AdItem> adItemsFromJson(const Json &list);
Json adItemsToJson(const std::vector<AdItem> &items);

} // namespace mv

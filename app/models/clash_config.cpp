/*
 * Decodes the parts of the core settings that need their own rules and derives the TUN settings
 * handed to the core. The tun, dns and geox-url decoders check for an object first, then leave
 * damaged content to the tolerant decoders.
 */
#include "models/clash_config.h"

#include "models/build_settings.h"

namespace mv {

QString geox_defaults::url(const char *fileName) {
    return QStringLiteral(MAROVANE_GEO_RELEASE_BASE "/releases/download/latest/") + QLatin1String(fileName);
}

Tun Tun::getRealTun(RouteMode) const {
    // Works on a copy, so the stored device name and route addresses survive.
    Tun real = *this;
    real.device = QStringLiteral("Tessara");
    real.autoRoute = true;
    real.routeAddress.clear();
    return real;
}

GroupType FieldCodec<&ProxyGroup::type>::decode(const Json &j, const std::string &path) {
    if (!j.is_string()) record_detail::throwKind(path, "string", j);
    try {
        // The parser's exception knows nothing of the JSON position, so it is caught and raised
        // again with the path.
        return parseProfileGroupType(QString::fromStdString(j.get<std::string>()));
    } catch (const AppException &e) {
        record_detail::throwAt(path, e.what());
    }
}

FindProcessMode FieldCodec<&ClashConfig::findProcessMode>::decode(const Json &j, const std::string &) {
    if (j.is_string())
        if (auto m = enumFromWireName<FindProcessMode>(std::string_view(j.get_ref<const std::string &>())))
            return *m;
    return FindProcessMode::always;
}

namespace {
// Must run before the tolerant decoders, which would otherwise hide a wrong kind behind defaults.
// Null is not an object either and throws.
void requireObject(const Json &j, const std::string &path) {
    if (!j.is_object()) record_detail::throwKind(path, "object", j);
}
} // namespace

Tun FieldCodec<&ClashConfig::tun>::decode(const Json &j, const std::string &path) {
    requireObject(j, path);
    return Tun::safeFromJson(j);
}

Dns FieldCodec<&ClashConfig::dns>::decode(const Json &j, const std::string &path) {
    requireObject(j, path);
    return safeDnsFromJson(j);
}

GeoXUrl FieldCodec<&ClashConfig::geoXUrl>::decode(const Json &j, const std::string &path) {
    requireObject(j, path);
    return GeoXUrl::safeFromJson(j);
}

} // namespace mv

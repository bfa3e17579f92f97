#pragma once
// The answer of a public IP-information service. Each service answers in one
// of four layouts; each decoder reads exactly its two keys.
#include "common/record.h"

namespace mv {

/// An IP-information answer without the two texts its layout needs.
class InvalidJsonError : public DecodeError {
public:
    InvalidJsonError() : DecodeError("invalid json") {}
    const char *typeName() const noexcept override { return "FormatException"; }
};

struct IpInfo {
    QString ip;
    QString countryCode;

    bool operator==(const IpInfo &) const = default;

    /// {"ip", "country"}
    static IpInfo fromCountryJson(const Json &j);
    /// {"ip", "country_code"}
    static IpInfo fromCountryCodeJson(const Json &j);
    /// {"query", "countryCode"}
    static IpInfo fromQueryJson(const Json &j);
    /// {"ip", "cc"}
    static IpInfo fromCcJson(const Json &j);
};
MV_RECORD(IpInfo, ip, countryCode)

} // namespace mv

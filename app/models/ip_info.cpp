/*
 * Decodes four JSON layouts of an IP-information answer into one IpInfo. Each layout is a local
 * record with the same two members under different JSON keys; the public decoders only choose the
 * layout, while decodeLayout reads it and turns a decode failure into a single error type.
 */
#include "models/ip_info.h"

namespace mv {

namespace {

// One record per answer layout; both keys required texts.
struct CountryLayout {
    QString ip;
    QString countryCode;
    bool operator==(const CountryLayout &) const = default;
    // A missing key fails the decoding instead of leaving an empty text that would pass for an
    // answer.
    static constexpr bool kAllRequired = true;
    static constexpr KeyOverride kKeyOverrides[] = {{"countryCode", "country"}};
};
MV_RECORD(CountryLayout, ip, countryCode)

struct CountryCodeLayout {
    QString ip;
    QString countryCode;
    bool operator==(const CountryCodeLayout &) const = default;
    static constexpr bool kAllRequired = true;
    // Snake style turns countryCode into country_code and leaves ip unchanged, so no override is
    // needed.
    static constexpr auto kKeyStyle = KeyStyle::Snake;
};
MV_RECORD(CountryCodeLayout, ip, countryCode)

struct QueryLayout {
    QString ip;
    QString countryCode;
    bool operator==(const QueryLayout &) const = default;
    static constexpr bool kAllRequired = true;
    static constexpr KeyOverride kKeyOverrides[] = {{"ip", "query"}};
};
MV_RECORD(QueryLayout, ip, countryCode)

struct CcLayout {
    QString ip;
    QString countryCode;
    bool operator==(const CcLayout &) const = default;
    static constexpr bool kAllRequired = true;
    static constexpr KeyOverride kKeyOverrides[] = {{"countryCode", "cc"}};
};
MV_RECORD(CcLayout, ip, countryCode)

template<class Layout> IpInfo decodeLayout(const Json &j) {
    try {
        const auto l = fromJson<Layout>(j);
        return IpInfo{l.ip, l.countryCode};
    } catch (const DecodeError &) {
        // The failing key's details are dropped here. Code that catches DecodeError still catches
        // this, as it is the base class.
        throw InvalidJsonError();
    }
}

} // namespace

IpInfo IpInfo::fromCountryJson(const Json &j) {
    return decodeLayout<CountryLayout>(j);
}
IpInfo IpInfo::fromCountryCodeJson(const Json &j) {
    return decodeLayout<CountryCodeLayout>(j);
}
IpInfo IpInfo::fromQueryJson(const Json &j) {
    return decodeLayout<QueryLayout>(j);
}
IpInfo IpInfo::fromCcJson(const Json &j) {
    return decodeLayout<CcLayout>(j);
}

} // namespace mv

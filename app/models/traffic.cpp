/*
 * Carries byte counts as integer or real and keeps that kind through sums, JSON and text. The
 * codec's decode picks the kind, and the other conversions branch on isInteger. The Traffic texts
 * turn both directions into doubles for the formatting helpers.
 */
#include "models/traffic.h"

#include <cmath>
#include <limits>

namespace mv {

qint64 Number::toInteger() const {
    if (isInteger()) return std::get<qint64>(m_value);
    const double d = std::trunc(std::get<double>(m_value));
    if (std::isnan(d)) return 0;
    // Casting a double outside the qint64 range is undefined, so values near the limits of about
    // 9.223e18 are clamped first: 9.21e18 already gives the maximum. NaN fails both comparisons
    // and therefore has its own test above.
    if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
    return qint64(d);
}

Number Number::operator+(const Number &o) const {
    if (isInteger() && o.isInteger()) return Number(std::get<qint64>(m_value) + std::get<qint64>(o.m_value));
    return Number(toDouble() + o.toDouble());
}

bool Number::operator==(const Number &o) const {
    if (isInteger() && o.isInteger()) return std::get<qint64>(m_value) == std::get<qint64>(o.m_value);
    return toDouble() == o.toDouble();
}

Json JsonCodec<Number>::encode(const Number &v) {
    return v.isInteger() ? Json(v.toInteger()) : Json(v.toDouble());
}

Number JsonCodec<Number>::decode(const Json &j, const std::string &path) {
    // The JSON library counts unsigned values as integers too, so they are excluded here and
    // range-checked below.
    if (j.is_number_integer() && !j.is_number_unsigned()) return Number(j.get<qint64>());
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        // A value above the qint64 maximum cannot be held as an integer and becomes a real: 2^63
        // is kept as the double 9223372036854775808.
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max())) return Number(qint64(u));
        return Number(double(u));
    }
    if (j.is_number_float()) return Number(j.get<double>());
    record_detail::throwKind(path, "number", j);
}

QString JsonCodec<Number>::text(const Number &v) {
    return v.isInteger() ? QString::number(v.toInteger()) : record_detail::doubleText(v.toDouble());
}

QVariant JsonCodec<Number>::variant(const Number &v) {
    return v.isInteger() ? QVariant::fromValue(v.toInteger()) : QVariant(v.toDouble());
}

QString Traffic::speedText() const {
    return QStringLiteral("↑ ") + traffic(up.toDouble()).show() + QStringLiteral("/s   ↓ ") +
           traffic(down.toDouble()).show() + QStringLiteral("/s");
}

QString Traffic::trayTitle() const {
    return shortTraffic(up.toDouble()).show() + QStringLiteral("/s \n ") +
           shortTraffic(down.toDouble()).show() + QStringLiteral("/s");
}

} // namespace mv

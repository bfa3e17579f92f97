/*
 * Formats byte amounts and stretches layout sizes; both traffic forms first reduce the amount
 * through `scale` and differ only in how they print the number and its unit.
 */
#include "utils/num_ext.h"

#include "enum/enum.h"

#include <algorithm>
#include <cmath>

namespace mv {

namespace {
struct Scaled {
    double value;
    TrafficUnit unit;
};

Scaled scale(double v) {
    int i = 0;
    // A non-finite amount never reaches the loop (it would never end in TB).
    if (!std::isfinite(v)) v = 0;
    // Stops after four divisions, so huge amounts keep growing in the fifth unit; 1536 leaves
    // after one division as 1.5. Negative amounts are never divided.
    while (v >= 1024 && i < 4) {
        v /= 1024;
        ++i;
    }
    return {v, enumValues<TrafficUnit>()[std::size_t(i)]};
}

QString unitName(TrafficUnit u) {
    const auto n = enumName(u);
    return QString::fromLatin1(n.data(), qsizetype(n.size()));
}
} // namespace

QString fixedText(double v) {
    QString s = QString::number(v, 'f', 1);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
    }
    // -0.04 prints as -0.0 and has been stripped to -0 by now.
    if (s == QStringLiteral("-0")) s = QStringLiteral("0");
    return s;
}

TrafficShow traffic(double bytes) {
    const auto s = scale(bytes);
    return {fixedText(s.value), unitName(s.unit)};
}

TrafficShow shortTraffic(double bytes) {
    const auto s = scale(bytes);
    // Rounding comes after the unit is chosen, so 1023.6 shows as 1024 in the first unit.
    return {QString::number(qint64(std::round(s.value))), u' ' + unitName(s.unit)};
}

double ap(double size, double textScale) {
    return size * ((textScale - 1) * 0.5 + 1);
}

double getWidgetHeight(double rows, double textScale) {
    return ap(std::max(0.0, 96 * rows - 16), textScale);
}

} // namespace mv

#pragma once
// Byte amounts in steps of 1024 and layout sizes scaled with the text scale.
#include <QString>

namespace mv {

/// A formatted amount: the number and its unit. No JSON form.
struct TrafficShow {
    QString value;
    QString unit;
    /// The value and then the unit, with nothing between them.
    QString show() const { return value + unit; }
    bool operator==(const TrafficShow &) const = default;
};

/// One decimal, then trailing zeros and a trailing point removed (12.0 → "12").
QString fixedText(double v);
/// Full form: value by fixedText, unit without a blank ("1.5", "KB").
TrafficShow traffic(double bytes);
/// Short form: value to the nearest whole number, unit with a blank ("2", " KB").
TrafficShow shortTraffic(double bytes);
/// A layout size scaled with the text scale s: size × ((s − 1) × 0.5 + 1).
double ap(double size, double textScale);
/// Height of n dashboard rows: ap(max(0, 96n − 16)).
double getWidgetHeight(double rows, double textScale);

} // namespace mv

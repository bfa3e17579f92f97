#pragma once
// Colours derived from the scheme: the darkened containers the dashboard's
// charts and mode colours use, the two colour helpers behind them, and the
// pure-black form of a dark scheme.
//
//     CommonTheme theme(scheme, /*dark=*/true);
//     QColor up = theme.darken3PrimaryContainer();   // 30 % toward white
#include "providers/color_scheme.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <functional>

namespace mv {

/// The colour with its HSL lightness lowered by 0.05, kept within 0 … 1;
/// hue, saturation and alpha unchanged.
QColor darken(const QColor &color);

/// A linear blend of every channel, alpha included, by `amount` (0 … 1)
/// toward black, or toward white in a dark theme.
QColor blendDarken(const QColor &color, double amount, bool dark);

/// The scheme with a black surface and its surface container darkened
/// (`darken`) when `pureBlack` is on; otherwise the scheme unchanged.
ColorScheme toPureBlack(ColorScheme scheme, bool pureBlack);

/// The derived colours of one scheme, each computed once on first use. A new
/// scheme (theme, brightness or seed change) gets a new `CommonTheme`, so
/// nothing cached outlives it.
class CommonTheme {
public:
    CommonTheme() = default;
    CommonTheme(const ColorScheme &scheme, bool dark) : m_scheme(scheme), m_dark(dark) {}

    /// The primary container (primary when the scheme has none), 30 % darker.
    QColor darken3PrimaryContainer() const;
    /// The secondary container (secondary when the scheme has none), 20 % darker.
    QColor darken2SecondaryContainer() const;

private:
    QColor cached(const QString &key, const std::function<QColor()> &make) const;

    ColorScheme m_scheme;
    bool m_dark = false;
    mutable QHash<QString, QColor> m_cache;
};

} // namespace mv

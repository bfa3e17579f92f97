#include "widgets/common_theme.h"

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// HSL with the hue in degrees (0 … 360) and saturation and lightness in 0 … 1,
// worked out in doubles from the colour's 8-bit channels: QColor's own HSL
// keeps the hue in hundredths of a degree and lands one level off now and then.
struct Hsl {
    double hue = 0;
    double saturation = 0;
    double lightness = 0;
};

Hsl toHsl(const QColor &color) {
    const double r = color.red() / 255.0, g = color.green() / 255.0, b = color.blue() / 255.0;
    const double high = std::max({r, g, b}), low = std::min({r, g, b}), chroma = high - low;
    Hsl hsl;
    hsl.lightness = (high + low) / 2;
    if (chroma == 0) return hsl;
    if (high == r)
        hsl.hue = 60 * std::fmod((g - b) / chroma, 6);
    else if (high == g)
        hsl.hue = 60 * ((b - r) / chroma + 2);
    else
        hsl.hue = 60 * ((r - g) / chroma + 4);
    if (hsl.hue < 0) hsl.hue += 360;
    hsl.saturation = std::clamp(chroma / (1 - std::abs(2 * hsl.lightness - 1)), 0.0, 1.0);
    return hsl;
}

// A channel level from 0 … 1. A level that falls on a half is taken up; the
// small epsilon keeps a half that came out as x.4999… from going down.
int level(double value) {
    return std::clamp(int(std::floor(value * 255 + 0.5 + 1e-9)), 0, 255);
}

QColor fromHsl(const Hsl &hsl, int alpha) {
    const double chroma = (1 - std::abs(2 * hsl.lightness - 1)) * hsl.saturation;
    const double sector = hsl.hue / 60;
    const double second = chroma * (1 - std::abs(std::fmod(sector, 2) - 1));
    const double base = hsl.lightness - chroma / 2;
    double r = 0, g = 0, b = 0;
    if (sector < 1)
        r = chroma, g = second;
    else if (sector < 2)
        r = second, g = chroma;
    else if (sector < 3)
        g = chroma, b = second;
    else if (sector < 4)
        g = second, b = chroma;
    else if (sector < 5)
        r = second, b = chroma;
    else
        r = chroma, b = second;
    return QColor(level(r + base), level(g + base), level(b + base), alpha);
}

} // namespace

QColor darken(const QColor &color) {
    if (!color.isValid()) return color;
    Hsl hsl = toHsl(color);
    hsl.lightness = std::clamp(hsl.lightness - 0.05, 0.0, 1.0);
    return fromHsl(hsl, color.alpha());
}

QColor blendDarken(const QColor &color, double amount, bool dark) {
    if (!color.isValid() || !std::isfinite(amount)) return color;
    const double t = std::clamp(amount, 0.0, 1.0);
    const int target = dark ? 255 : 0;
    const auto mix = [t](int from, int to) { return int(std::lround(from + (to - from) * t)); };
    return QColor(mix(color.red(), target), mix(color.green(), target), mix(color.blue(), target),
                  mix(color.alpha(), 255));
}

ColorScheme toPureBlack(ColorScheme scheme, bool pureBlack) {
    if (!pureBlack) return scheme;
    const QColor container = scheme.surfaceContainer.isValid() ? scheme.surfaceContainer : scheme.surface;
    scheme.surface = QColor(Qt::black);
    scheme.surfaceContainer = darken(container);
    return scheme;
}

QColor CommonTheme::cached(const QString &key, const std::function<QColor()> &make) const {
    const auto found = m_cache.constFind(key);
    if (found != m_cache.constEnd()) return *found;
    const QColor made = make();
    m_cache.insert(key, made);
    return made;
}

QColor CommonTheme::darken3PrimaryContainer() const {
    return cached(QStringLiteral("darken3PrimaryContainer"), [this] {
        const QColor base =
            m_scheme.primaryContainer.isValid() ? m_scheme.primaryContainer : m_scheme.primary;
        return blendDarken(base, 0.3, m_dark);
    });
}

QColor CommonTheme::darken2SecondaryContainer() const {
    return cached(QStringLiteral("darken2SecondaryContainer"), [this] {
        const QColor base =
            m_scheme.secondaryContainer.isValid() ? m_scheme.secondaryContainer : m_scheme.secondary;
        return blendDarken(base, 0.2, m_dark);
    });
}

} // namespace mv

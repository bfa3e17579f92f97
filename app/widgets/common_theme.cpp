#include "widgets/common_theme.h"

#include <algorithm>
#include <cmath>

namespace mv {

QColor darken(const QColor &color) {
    if (!color.isValid()) return color;
    const QColor hsl = color.toHsl();
    const double lightness = std::clamp(hsl.lightnessF() - 0.05, 0.0, 1.0);
    QColor out = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, hsl.alphaF());
    return out.convertTo(QColor::Rgb);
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

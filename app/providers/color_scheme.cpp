/*
 * Derives a colour scheme from one seed. fromSeed() measures the seed's hue and chroma in Lab,
 * palettesFor() turns them into five palettes, and the roles pick tones from these or from a fixed
 * error palette. tone() runs the conversion backwards, from Lab through XYZ and linear sRGB to a
 * QColor, lowering the chroma where the screen colour space cannot hold it. The helpers keep no
 * state, so equal inputs give equal schemes.
 */
#include "providers/color_scheme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mv {

QColor JsonCodec<QColor>::decode(const Json &j, const std::string &path) {
    if (!j.is_string()) throw DecodeError(path + ": expected colour text");
    // QColor also parses colour names and shorter hex forms, so decoding accepts more than the
    // "#AARRGGBB" text that encode() writes.
    QColor c(QString::fromStdString(j.get<std::string>()));
    if (!c.isValid()) throw DecodeError(path + ": not a colour");
    return c;
}

namespace {

// sRGB (D65) ↔ CIE XYZ ↔ CIE Lab.
constexpr double kWhite[3] = {0.95047, 1.0, 1.08883};
constexpr double kEpsilon = 216.0 / 24389.0;
// kKappa * kEpsilon is exactly 8, which makes the two branches of labF() meet: the cube root of
// kEpsilon is 6/29, and so is (8 + 16) / 116.
constexpr double kKappa = 24389.0 / 27.0;

// Undoes the sRGB transfer curve, since the matrices below hold only for linear light: a channel
// of 0.5 becomes about 0.214.
double toLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double fromLinear(double c) {
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}
double labF(double t) {
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}
double labFInverse(double f) {
    // The cube is compared with kEpsilon, not f itself, because the limit is given on the XYZ side
    // of the curve.
    const double cube = f * f * f;
    return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

struct Lab {
    double l, a, b;
};

Lab labFromColor(const QColor &color) {
    const double r = toLinear(color.redF()), g = toLinear(color.greenF()), b = toLinear(color.blueF());
    const double x = 0.4123907993 * r + 0.3575843394 * g + 0.1804807884 * b;
    const double y = 0.2126390059 * r + 0.7151686788 * g + 0.0721923154 * b;
    const double z = 0.0193308187 * r + 0.1191947798 * g + 0.9505321522 * b;
    const double fx = labF(x / kWhite[0]), fy = labF(y / kWhite[1]), fz = labF(z / kWhite[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

/// Linear sRGB of a Lab colour; false when it lies outside sRGB.
bool linearFromLab(const Lab &lab, double out[3]) {
    const double fy = (lab.l + 16.0) / 116.0;
    const double fx = fy + lab.a / 500.0, fz = fy - lab.b / 200.0;
    const double x = labFInverse(fx) * kWhite[0], y = labFInverse(fy) * kWhite[1],
                 z = labFInverse(fz) * kWhite[2];
    // All three channels are written even when the result is false, so after a failed call `out`
    // holds a colour outside sRGB.
    out[0] = 3.2409699419 * x - 1.5373831776 * y - 0.4986107603 * z;
    out[1] = -0.9692436363 * x + 1.8759675015 * y + 0.0415550574 * z;
    out[2] = 0.0556300797 * x - 0.2039769589 * y + 1.0569715142 * z;
    // Rounding can push a colour on the edge of sRGB slightly past 0 or 1. A channel of 1.0000005
    // still counts as inside, and colorFromLinear() clamps the excess.
    constexpr double kSlack = 1e-6;
    return std::all_of(out, out + 3, [](double c) { return c >= -kSlack && c <= 1.0 + kSlack; });
}

QColor colorFromLinear(const double lin[3]) {
    auto channel = [](double c) { return std::clamp(fromLinear(std::clamp(c, 0.0, 1.0)), 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(lin[0])), float(channel(lin[1])), float(channel(lin[2])));
}

Lab labFromLch(double l, double chroma, double hueDegrees) {
    const double h = hueDegrees * std::numbers::pi / 180.0;
    return {l, chroma * std::cos(h), chroma * std::sin(h)};
}

// Brings a hue into one turn, as palettes may be built with h - 50 or h + 240: -30 becomes 330 and
// 440 becomes 80. A hue that is not finite becomes 0.
double sanitizeHue(double degrees) {
    if (!std::isfinite(degrees)) return 0;
    double h = std::fmod(degrees, 360.0);
    return h < 0 ? h + 360.0 : h;
}

} // namespace

// Tries the palette's full chroma first and searches for a smaller one only if that does not fit.
// The ends need no search: 0 and below, or a tone that is not finite, is black, and 100 and above
// is white.
QColor TonalPalette::tone(double t) const {
    if (!std::isfinite(t) || t <= 0) return QColor(0, 0, 0);
    if (t >= 100) return QColor(255, 255, 255);
    const double hue = sanitizeHue(m_hue);
    double lin[3];
    const double wanted = std::isfinite(m_chroma) ? std::max(0.0, m_chroma) : 0.0;
    if (linearFromLab(labFromLch(t, wanted, hue), lin)) return colorFromLinear(lin);
    // Largest chroma sRGB can show at this tone and hue.
    double low = 0, high = wanted;
    // `low` is a chroma that fits, starting from grey, and `high` one that does not. Thirty
    // halvings shrink a range of 200 to less than 0.000001.
    for (int i = 0; i < 30; ++i) {
        const double mid = (low + high) / 2;
        if (linearFromLab(labFromLch(t, mid, hue), lin))
            low = mid;
        else
            high = mid;
    }
    // The last probe may have failed and left its values in `lin`, so the colour is computed again
    // for the chroma that fits.
    linearFromLab(labFromLch(t, low, hue), lin);
    return colorFromLinear(lin);
}

HueChromaTone hueChromaTone(const QColor &color) {
    const Lab lab = labFromColor(color.toRgb());
    const double chroma = std::hypot(lab.a, lab.b);
    // With almost no chroma the angle means nothing, so the hue is set to 0. Otherwise atan2 gives
    // -180 to 180 degrees, which sanitizeHue() moves into 0 to 360.
    const double hue = chroma < 1e-9 ? 0.0 : sanitizeHue(std::atan2(lab.b, lab.a) * 180.0 / std::numbers::pi);
    return {hue, chroma, lab.l};
}

namespace {

struct Palettes {
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant;
};

Palettes palettesFor(const HueChromaTone &seed, SchemeVariant variant) {
    const double h = seed.hue;
    const double c = seed.chroma;
    switch (variant) {
    case SchemeVariant::monochrome:
        return {{h, 0}, {h, 0}, {h, 0}, {h, 0}, {h, 0}};
    case SchemeVariant::neutral:
        return {{h, 12}, {h, 8}, {h, 16}, {h, 2}, {h, 2}};
    case SchemeVariant::vibrant:
        // No sRGB colour reaches a chroma of 200, so tone() always reduces the primary palette to
        // the strongest colour each tone allows.
        return {{h, 200}, {h + 15, 24}, {h + 60, 32}, {h, 10}, {h, 12}};
    case SchemeVariant::expressive:
        return {{h + 240, 40}, {h + 30, 24}, {h + 120, 32}, {h + 15, 8}, {h + 15, 12}};
    case SchemeVariant::fidelity:
    // For a seed chroma of 40 the palettes get 40, 20, 30, 5 and 9. Above 64 the secondary follows
    // c - 32 instead of half: 80 gives 48.
    case SchemeVariant::content:
        // Keeps the seed's own colourfulness.
        return {{h, c},
                {h, std::max(c - 32.0, c * 0.5)},
                {h + 60, std::max(c * 0.75, 24.0)},
                {h, c / 8.0},
                {h, c / 8.0 + 4.0}};
    case SchemeVariant::rainbow:
        return {{h, 48}, {h, 16}, {h + 60, 24}, {h, 0}, {h, 0}};
    case SchemeVariant::fruitSalad:
        return {{h - 50, 48}, {h - 50, 36}, {h, 36}, {h, 10}, {h, 16}};
    case SchemeVariant::tonalSpot:
        break;
    }
    return {{h, 36}, {h, 16}, {h + 60, 24}, {h, 6}, {h, 8}};
}

} // namespace

ColorScheme ColorScheme::fromSeed(const QColor &seed, Brightness brightness, SchemeVariant variant) {
    QColor opaque = seed.toRgb();
    opaque.setAlpha(255);
    const Palettes p = palettesFor(hueChromaTone(opaque), variant);
    const TonalPalette errorPalette(33.0, 84.0); // the standard red of error roles
    const bool dark = brightness == Brightness::dark;
    // Tone of a role: the light value, or the dark one.
    auto t = [dark](double light, double darkTone) { return dark ? darkTone : light; };

    ColorScheme s;
    s.brightness = brightness;
    // A fill and its "on" colour swap ends between brightnesses: primary 40 under 100 in light, 80
    // under 20 in dark, 60 tones apart both times. Keep that distance when changing either number.
    s.primary = p.primary.tone(t(40, 80));
    s.onPrimary = p.primary.tone(t(100, 20));
    s.primaryContainer = p.primary.tone(t(90, 30));
    s.onPrimaryContainer = p.primary.tone(t(10, 90));
    s.secondary = p.secondary.tone(t(40, 80));
    s.onSecondary = p.secondary.tone(t(100, 20));
    s.secondaryContainer = p.secondary.tone(t(90, 30));
    s.onSecondaryContainer = p.secondary.tone(t(10, 90));
    s.tertiary = p.tertiary.tone(t(40, 80));
    s.onTertiary = p.tertiary.tone(t(100, 20));
    s.tertiaryContainer = p.tertiary.tone(t(90, 30));
    s.onTertiaryContainer = p.tertiary.tone(t(10, 90));
    s.error = errorPalette.tone(t(40, 80));
    s.onError = errorPalette.tone(t(100, 20));
    s.errorContainer = errorPalette.tone(t(90, 30));
    s.onErrorContainer = errorPalette.tone(t(10, 90));
    s.surface = p.neutral.tone(t(98, 6));
    s.onSurface = p.neutral.tone(t(10, 90));
    s.surfaceVariant = p.neutralVariant.tone(t(90, 30));
    s.onSurfaceVariant = p.neutralVariant.tone(t(30, 80));
    s.surfaceDim = p.neutral.tone(t(87, 6));
    s.surfaceBright = p.neutral.tone(t(98, 24));
    // The container steps run from lowest to highest away from the extreme: 100 down to 90 in
    // light, 4 up to 22 in dark.
    s.surfaceContainerLowest = p.neutral.tone(t(100, 4));
    s.surfaceContainerLow = p.neutral.tone(t(96, 10));
    s.surfaceContainer = p.neutral.tone(t(94, 12));
    s.surfaceContainerHigh = p.neutral.tone(t(92, 17));
    s.surfaceContainerHighest = p.neutral.tone(t(90, 22));
    s.outline = p.neutralVariant.tone(t(50, 60));
    s.outlineVariant = p.neutralVariant.tone(t(80, 30));
    s.inverseSurface = p.neutral.tone(t(20, 90));
    s.onInverseSurface = p.neutral.tone(t(95, 20));
    // The primary tone of the opposite brightness, to stand out on inverseSurface.
    s.inversePrimary = p.primary.tone(t(80, 40));
    s.shadow = QColor(0, 0, 0);
    s.scrim = QColor(0, 0, 0);
    // These three copy roles set above, so they must stay after them.
    s.surfaceTint = s.primary;
    s.background = s.surface;
    s.onBackground = s.onSurface;
    return s;
}

} // namespace mv

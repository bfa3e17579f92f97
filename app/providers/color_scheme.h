#pragma once
// The application's colour scheme: the Material 3 colour roles built from one
// seed colour for a brightness.
//
// Each role is a tone (perceived lightness, 0 black … 100 white) of one of
// five tonal palettes derived from the seed: primary, secondary, tertiary,
// neutral and neutral variant (plus a fixed red error palette). Tones are the
// CIE L* lightness, so the contrast between a role and its "on" role is the
// same whatever the seed's hue; palettes keep the seed's hue and a chroma set
// by the scheme variant. Simplification: hue and chroma are measured in CIE
// LCh(ab) rather than the CAM16 space of the reference implementation, and the
// variants differ only in the chroma (and hue rotation) of their palettes.
#include "common/record.h"
#include "models/app_state.h"
#include "models/appearance_props.h"

#include <QColor>

namespace mv {

/// Colours as "#AARRGGBB" text in JSON, as QColor for QML.
template<> struct JsonCodec<QColor> {
    static Json encode(const QColor &c) { return c.name(QColor::HexArgb).toStdString(); }
    static QColor decode(const Json &j, const std::string &path);
    static QString text(const QColor &c) { return c.name(QColor::HexArgb); }
    static QVariant variant(const QColor &c) { return QVariant(c); }
};

/// One hue and chroma at every tone.
class TonalPalette {
public:
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}
    /// The colour of that hue at `tone` with the palette's chroma, or the
    /// largest chroma that sRGB can show at that tone.
    QColor tone(double tone) const;
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

private:
    double m_hue;
    double m_chroma;
};

/// Hue (degrees), chroma and tone of an sRGB colour.
struct HueChromaTone {
    double hue = 0;
    double chroma = 0;
    double tone = 0;
};
HueChromaTone hueChromaTone(const QColor &color);

struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceDim, surfaceBright;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor shadow, scrim, surfaceTint;
    QColor background, onBackground;

    bool operator==(const ColorScheme &) const = default;

    /// The scheme for `seed` (alpha ignored) in `brightness` with `variant`.
    static ColorScheme fromSeed(const QColor &seed, Brightness brightness, SchemeVariant variant);
};
MV_RECORD(ColorScheme, brightness, primary, onPrimary, primaryContainer, onPrimaryContainer, secondary,
          onSecondary, secondaryContainer, onSecondaryContainer, tertiary, onTertiary, tertiaryContainer,
          onTertiaryContainer, error, onError, errorContainer, onErrorContainer, surface, onSurface,
          surfaceVariant, onSurfaceVariant, surfaceDim, surfaceBright, surfaceContainerLowest,
          surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest, outline,
          outlineVariant, inverseSurface, onInverseSurface, inversePrimary, shadow, scrim, surfaceTint,
          background, onBackground)

} // namespace mv

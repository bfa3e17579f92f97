#pragma once
// The look of the application: theme ("themeProps") and the proxies page
// ("proxiesStyle") of the stored configuration.
#include "common/record.h"
#include "enum/enum.h"

#include <optional>
#include <vector>

namespace mv {

MV_ENUM(ThemeMode, system, light, dark)
/// How the colour scheme is derived from its seed colour.
MV_ENUM(SchemeVariant, tonalSpot, fidelity, monochrome, neutral, vibrant, expressive, content, rainbow,
        fruitSalad)

struct TextScale {
    bool enable = false;
    double scale = 1.0;
    bool operator==(const TextScale &) const = default;
};
MV_RECORD(TextScale, enable, scale)

/// The colours offered as seeds (32-bit ARGB).
std::vector<qint64> defaultPrimaryColors();

struct ThemeProps {
    /// Seed colour (32-bit ARGB); none follows the system's accent palette.
    std::optional<qint64> primaryColor;
    std::vector<qint64> primaryColors = defaultPrimaryColors();
    ThemeMode themeMode = ThemeMode::light;
    SchemeVariant schemeVariant = SchemeVariant::content;
    bool pureBlack = false;
    TextScale textScale;
    bool operator==(const ThemeProps &) const = default;

    /// Never fails: null, or any failure inside the object (a wrong type, a
    /// name that is not a wire name), gives `defaultThemeProps()`.
    static ThemeProps safeFromJson(const Json &json);
};
MV_RECORD(ThemeProps, primaryColor, primaryColors, themeMode, schemeVariant, pureBlack, textScale)

/// The theme when the stored configuration has none or an unreadable one.
/// Unlike a decoded object without "primaryColor", it has a seed colour.
ThemeProps defaultThemeProps();

struct ProxiesStyle {
    ProxiesType type = ProxiesType::tab;
    ProxiesSortType sortType = ProxiesSortType::none;
    ProxiesLayout layout = ProxiesLayout::standard;
    ProxiesIconStyle iconStyle = ProxiesIconStyle::standard;
    ProxyCardType cardType = ProxyCardType::expand;
    bool operator==(const ProxiesStyle &) const = default;
};
MV_RECORD(ProxiesStyle, type, sortType, layout, iconStyle, cardType)

} // namespace mv

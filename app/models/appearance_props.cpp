/*
 * Provides the default theme and falls back to it when the stored one is null or cannot be
 * decoded.
 */
#include "models/appearance_props.h"

namespace mv {

std::vector<qint64> defaultPrimaryColors() {
    return {0xFF795548, 0xFF03A9F4, 0xFFFFFF00, 0xFFBBC9CC, 0xFFABD397, 0xFFD8C0C3, 0xFF665390};
}

ThemeProps defaultThemeProps() {
    ThemeProps t;
    // Same value as the sixth entry of defaultPrimaryColors().
    t.primaryColor = 0xFFD8C0C3;
    return t;
}

ThemeProps ThemeProps::safeFromJson(const Json &json) {
    if (json.is_null()) return defaultThemeProps();
    try {
        return fromJson<ThemeProps>(json);
    } catch (const DecodeError &) {
        return defaultThemeProps();
    }
}

} // namespace mv

/*
 * Turns the theme settings, the system brightness and the system's text scale into calls on the
 * Ui. Both listeners end in apply(), which ignores the values handed to them and reads the current
 * state again, so it makes no difference which one fired. It can push every value each time
 * because the Ui setters skip what has not changed.
 */
#include "widgets/theme_manager.h"

#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "widgets/ui.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace mv {

ThemeManager::ThemeManager(Ui &ui, CellContainer &cells, std::function<double()> systemTextScale)
    : m_ui(ui), m_cells(cells), m_systemTextScale(std::move(systemTextScale)) {
    if (!m_systemTextScale) m_systemTextScale = &ThemeManager::systemTextScaleFactor;
    m_subscriptions.push_back(cells.listen<ThemeProps>(
        themeSettingProvider,
        [this](const ThemeProps *previous, const ThemeProps &next) {
            if (previous && *previous == next) return;
            apply();
        },
        true));
    m_subscriptions.push_back(cells.listen<Brightness>(
        systemBrightnessProvider, [this](const Brightness *previous, const Brightness &next) {
            if (previous && *previous == next) return;
            apply();
        }));
}

double ThemeManager::effectiveTextScale(const TextScale &setting, double systemFactor) {
    const double scale = setting.enable ? setting.scale : systemFactor;
    // The clamp would let NaN through, as it compares false with both limits.
    if (!std::isfinite(scale)) return 1.0;
    // With the setting disabled, a screen at 144 DPI gives 1.5, which becomes 1.4.
    return std::clamp(scale, kMinTextScale, kMaxTextScale);
}

double ThemeManager::systemTextScaleFactor() {
    // X11 desktops carry the user's text scaling in the logical DPI.
    auto *screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen) return 1.0;
    const double dpi = screen->logicalDotsPerInch();
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

void ThemeManager::apply() {
    const ThemeProps theme = m_cells.read(themeSettingProvider);
    // Asked for once and kept, so a later change of the system's factor has no effect on this
    // object.
    if (!m_systemFactor) m_systemFactor = m_systemTextScale();
    bool dark = theme.themeMode == ThemeMode::dark;
    if (theme.themeMode == ThemeMode::system)
        dark = m_cells.read(systemBrightnessProvider) == Brightness::dark;
    m_ui.setDark(dark);
    m_ui.setPureBlack(theme.pureBlack);
    // Without a seed of its own the theme keeps the product's colour.
    const auto seed = theme.primaryColor ? theme.primaryColor : defaultThemeProps().primaryColor;
    if (seed) m_ui.setSeed(QColor::fromRgba(QRgb(quint32(*seed))));
    m_ui.setTextScale(effectiveTextScale(theme.textScale, *m_systemFactor));
}

} // namespace mv

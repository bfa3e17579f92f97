#pragma once
// Keeps the widgets' look (`Ui`: light or dark, seed colour, text scale) in
// step with the theme settings and the system's brightness.
#include "models/appearance_props.h"
#include "providers/cell_container.h"

#include <QObject>

#include <functional>

namespace mv {

class Ui;

class ThemeManager : public QObject {
    Q_OBJECT

public:
    static constexpr double kMinTextScale = 0.8;
    static constexpr double kMaxTextScale = 1.4;

    /// `systemTextScale` gives the system's text scale factor; it is read
    /// once, at first use (default: the screen's logical DPI against 96).
    explicit ThemeManager(Ui &ui, CellContainer &cells, std::function<double()> systemTextScale = {});

    /// The setting's scale when it is enabled, else the system's factor;
    /// always within 0.8 … 1.4.
    static double effectiveTextScale(const TextScale &setting, double systemFactor);
    static double systemTextScaleFactor();

private:
    void apply();

    Ui &m_ui;
    CellContainer &m_cells;
    std::function<double()> m_systemTextScale;
    std::optional<double> m_systemFactor;
    std::vector<Subscription> m_subscriptions;
};

} // namespace mv

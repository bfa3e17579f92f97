#pragma once
// The last geometry of the main window ("windowProps" of the stored
// configuration).
#include "common/record.h"

#include <QSizeF>

#include <optional>

namespace mv {

struct WindowProps {
    double width = 0;
    double height = 0;
    std::optional<double> top;
    std::optional<double> left;
    bool operator==(const WindowProps &) const = default;

    /// The size to open the window with: the stored one, or 680 by 580 when
    /// a side is zero, negative or not a finite number.
    QSizeF size() const;

    static constexpr double kDefaultWidth = 680;
    static constexpr double kDefaultHeight = 580;
    static constexpr double kMinimumWidth = 380;
    static constexpr double kMinimumHeight = 400;
};
MV_RECORD(WindowProps, width, height, top, left)

} // namespace mv

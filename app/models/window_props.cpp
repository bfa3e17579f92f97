/*
 * Falls back for both sides together: a stored 900 by 0 gives 680 by 580.
 */
#include "models/window_props.h"

#include <cmath>

namespace mv {

QSizeF WindowProps::size() const {
    const bool usable = std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
    if (!usable) return {kDefaultWidth, kDefaultHeight};
    return {width, height};
}

} // namespace mv

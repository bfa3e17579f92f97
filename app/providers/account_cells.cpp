/*
 * Defines a cell that yields a plain pointer to the user service.
 */
#include "providers/account_cells.h"

namespace mv {

const Cell<UserService *> userServiceProvider =
    computedCell(QStringLiteral("userServiceProvider"), [](CellRef &) { return &userService(); });

} // namespace mv

#pragma once
// Cells through which the account screens and their state reach the
// account API.
#include "providers/cell_container.h"
#include "services/user_service.h"

namespace mv {

/// The process-wide account API over the shared backend client.
extern const Cell<UserService *> userServiceProvider;

} // namespace mv

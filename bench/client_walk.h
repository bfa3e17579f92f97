#pragma once
// The whole client driven through its window as a person uses it, for the
// benchmarks that measure the real composition: sign in with the demo
// account, connect, and read the connection's state.
#include "e2e_client.h"

namespace mv::bench {

/// The home connection's status (2: connected), -1 before it exists.
int connectionStatus(test::E2eClient &client);
/// Signs in with the demo account through the account tab's sheet, a guest
/// session signed out first through its confirmation.
bool signInDemo(test::E2eClient &client);
/// Connects from the home tab once the connection is ready; three tries.
bool connectClient(test::E2eClient &client);

} // namespace mv::bench

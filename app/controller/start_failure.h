#pragma once
// Why a connection did not come up, as far as the client can tell, and the
// notice that says so: the general advice first, then the known cause (the
// mixed port held by another program, with its number; the core program
// missing; the configuration refused).
#include <QString>
#include <QVariantMap>

#include <exception>

namespace mv {

enum class StartFailureCause {
    unknown,              ///< nothing more is known than that it failed
    portInUse,            ///< another program listens on the mixed port
    coreMissing,          ///< the core program could not be started
    configurationRefused, ///< the core did not take the configuration
};

struct StartFailure {
    StartFailureCause cause = StartFailureCause::unknown;
    int port = 0; ///< the mixed port, for `portInUse`
    bool operator==(const StartFailure &) const = default;
};

/// A notice as its source text (Chinese) and the values of its placeholders;
/// translated once, by whoever shows it.
struct StartFailureNotice {
    QString text;
    QVariantMap params;
};

/// The notice for a start that did not come up.
StartFailureNotice startFailureNotice(const StartFailure &failure);

/// The cause an error thrown while the core was being started tells: a core
/// program that could not be started is `coreMissing`; anything else unknown.
StartFailureCause causeOfCoreStartError(const std::exception_ptr &error);

/// True when another program holds `port` on the loopback address (a
/// listener of our own cannot bind it). Ports outside 1–65535 are never taken.
bool loopbackPortTaken(int port);

} // namespace mv

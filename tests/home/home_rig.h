#pragma once
// The home view-model over a controller of its own whose core is the real
// stand-in: a profile of two nodes ("dead" on a closed port, "live" on a
// listening one) in one selector, direct mode, the manual clock, and the
// notices the flows raise (in Chinese, parameters filled in).
#include "controller_rig.h"

#include "support/manual_clock.h"
#include "views/home/home_view_model.h"

#include <QTcpServer>

#include <functional>
#include <memory>

namespace mv::test {

class HomeRig {
public:
    /// `globalSelection`: the member GLOBAL starts on ("" for none recorded).
    explicit HomeRig(const QString &globalSelection = {});
    ~HomeRig();

    /// Connects the core, then shows the tab (the manual clock from here on).
    bool startCore();
    /// Start-up finished, the manual clock installed, the view-model built.
    void showTab();
    /// Turns the event loop and moves the manual clock along with real time
    /// (never ahead of it) until `done` holds or 20 s of real time passed.
    bool pumpUntil(const std::function<bool()> &done);

    ControllerRig rig;
    std::unique_ptr<ManualClockScope> time;
    QTcpServer liveNode;
    QStringList notices;
    std::unique_ptr<HomeViewModel> vm;
};

/// Fetches `size` bytes from a loopback origin through the HTTP proxy on
/// `proxyPort`; the number of body bytes read.
qint64 fetchThroughMixedPort(int proxyPort, int size);

} // namespace mv::test

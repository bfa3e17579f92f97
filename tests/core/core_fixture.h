#pragma once
// A bridge of its own per test: a private socket folder, a home folder, an
// event manager, the manual clock, and the real TessaraCore started through
// the bridge (its misbehaviour chosen through the environment it inherits).
#include "core/core_controller.h"
#include "support/manual_clock.h"

#include <QTemporaryDir>

#include <memory>

namespace mv::test {

class CoreFixture {
public:
    /// `faults`: the stand-in's fault plan (an object), or null for none.
    /// `dataTextFrom`: the bridge's long-line length (see `decodeReplyLine`).
    explicit CoreFixture(const Json &faults = nullptr, std::size_t dataTextFrom = kDataTextFrom);
    ~CoreFixture();

    /// Starts the core through the controller; true once it connected.
    bool startCore();
    /// Request lines the core received, in order (from its transcript).
    QStringList receivedLines() const;

    ManualClockScope clock;
    QTemporaryDir dir;
    QString socketPath;
    CoreEventManager events;
    AppPath paths;
    std::unique_ptr<CoreService> service;
    std::unique_ptr<CoreController> controller;

private:
    QString m_transcript;
};

} // namespace mv::test

#pragma once
// An application context of a test's own: every file under a private
// temporary folder (home folder and core socket folder), secrets in memory.
// Each test executable runs inside one (see MV_TEST_MAIN); a test that needs
// other seams builds another on top, which takes over until it is destroyed.
#include "app_context.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace mv::test {

/// Seams with the home folder at `dir`/home and the core socket in `dir`/run
/// (an owner-only folder), and an in-memory credential store.
inline AppContext::Seams privateSeams(const QTemporaryDir &dir) {
    AppContext::Seams seams;
    const QString run = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    seams.homeFolder = dir.filePath(QStringLiteral("home"));
    seams.coreSocketPath = run + QStringLiteral("/core.sock");
    seams.credentialStore = std::make_unique<MemoryCredentialStore>();
    return seams;
}

/// A context over private seams; `adjust` may replace any of them first.
class TestContext {
public:
    explicit TestContext(const std::function<void(AppContext::Seams &)> &adjust = {})
        : context([&] {
              auto seams = privateSeams(dir);
              if (adjust) adjust(seams);
              return seams;
          }()) {}

    QTemporaryDir dir;
    AppContext context;
};

} // namespace mv::test

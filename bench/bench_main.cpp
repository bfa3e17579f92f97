// The entry point of every benchmark program: a Qt application object first,
// since the code measured runs timers, sockets and worker threads through Qt,
// then an application context of its own (files under a temporary folder,
// secrets in memory), as the program's entry point builds one.
#include "app_context.h"
#include "platform/credential_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    mv::AppContext::Seams seams;
    seams.homeFolder = dir.filePath(QStringLiteral("home"));
    seams.credentialStore = std::make_unique<mv::MemoryCredentialStore>();
    mv::AppContext context(std::move(seams));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

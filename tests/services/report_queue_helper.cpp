// Queues error reports that cannot be sent and waits to be killed, so a test
// can kill it (SIGKILL) and check what the next run finds.
//   report_queue_helper <home folder> <count> <refusing https base URL>
// Prints "queued" once the reports are in the stored queue.
#include "app_context.h"
#include "common/common_print.h"
#include "platform/credential_store.h"
#include "platform/detached.h"
#include "platform/preferences.h"
#include "services/client_error_report_service.h"
#include "services/telemetry_endpoint_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: report_queue_helper <home> <count> <base url>\n");
        return 2;
    }
    const QString home = QString::fromLocal8Bit(argv[1]);
    const int count = QString::fromLatin1(argv[2]).toInt();
    const QString refusing = QString::fromLatin1(argv[3]);
    const QString run = home + QStringLiteral("-run");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    mv::AppContext::Seams seams;
    seams.homeFolder = home;
    seams.coreSocketPath = run + QStringLiteral("/core.sock");
    seams.credentialStore = std::make_unique<mv::MemoryCredentialStore>();
    seams.backendBaseUrl = refusing;
    mv::AppContext context(std::move(seams));

    // An endpoint where nothing listens: every upload fails and the reports stay queued.
    mv::PreferencesStore *store = context.preferences().store();
    store->setString(mv::TelemetryEndpointStore::kBaseUrlKey, refusing);
    store->setBool(mv::TelemetryEndpointStore::kEnabledKey, true);

    mv::ClientErrorReportService &reports = context.errorReports();
    reports.install();
    mv::detach(reports.initialize(QStringLiteral("main")), QStringLiteral("start"));
    for (int i = 0; i < count; ++i)
        mv::commonPrint().log(QStringLiteral("queued report %1").arg(i), mv::LogLevel::error);

    QTimer poll;
    bool told = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (told) return;
        const auto text = store->getString(reports.storageKey());
        if (!text) return;
        const mv::Json doc = mv::Json::parse(text->toStdString(), nullptr, false);
        if (!doc.is_object() || !doc["items"].is_array() || int(doc["items"].size()) != count) return;
        told = true;
        std::printf("queued\n");
        std::fflush(stdout);
    });
    poll.start(20);
    return app.exec();
}

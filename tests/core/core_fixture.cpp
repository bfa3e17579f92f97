#include "core_fixture.h"

#include "core_tests.h"

#include <QFile>
#include <QTest>

namespace mv::test {

CoreFixture::CoreFixture(const Json &faults, std::size_t dataTextFrom)
    : socketPath(dir.filePath(QStringLiteral("run/TessaraSocket_1.sock"))),
      paths(dir.filePath(QStringLiteral("home"))) {
    QDir().mkpath(dir.filePath(QStringLiteral("run")));
    QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_transcript = dir.filePath(QStringLiteral("transcript.log"));
    qputenv("TESSARA_CORE_TRANSCRIPT", QFile::encodeName(m_transcript));
    if (faults.is_null())
        qunsetenv("TESSARA_CORE_FAULTS");
    else
        qputenv("TESSARA_CORE_FAULTS", QByteArray::fromStdString(faults.dump()));
    service = std::make_unique<CoreService>(
        CoreService::Options{socketPath, QStringLiteral(TESSARA_CORE_PATH), &events, dataTextFrom});
    controller = std::make_unique<CoreController>(*service, paths);
}

CoreFixture::~CoreFixture() {
    controller.reset();
    service.reset();
    qunsetenv("TESSARA_CORE_FAULTS");
    qunsetenv("TESSARA_CORE_TRANSCRIPT");
}

bool CoreFixture::startCore() {
    auto started = launch(controller->preload());
    return QTest::qWaitFor([&] { return started.done(); }, 10000) && !*started.error;
}

QStringList CoreFixture::receivedLines() const {
    QFile file(m_transcript);
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray &entry : file.readAll().split('\n')) {
        const int tab = entry.indexOf('\t');
        if (tab < 0) continue;
        const QByteArray line = entry.mid(tab + 1);
        if (line.startsWith('{')) lines << QString::fromUtf8(line);
    }
    return lines;
}

} // namespace mv::test

/*
 * Exercises the preferences store on real files: what survives a reopen, what a failed write
 * leaves behind, how a damaged document is treated and whether a killed process can leave half a
 * file. Most checks open a second store on the same path, which shows what reached the disk and
 * not what the first one holds in memory. The kill test runs this program again as a writer, whose
 * endless loop stands at the end.
 */
#include "platform_tests.h"

#include "platform/preferences.h"
#include "platform/preferences_store.h"
#include "support/diagnostic_sink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <sys/stat.h>

using namespace mv;

void PreferencesTest::roundTripKeepsOrderAndTypes() {
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so the store has to create it, and with owner-only
    // access as checked below.
    const QString path = dir.filePath(QStringLiteral("sub/shared_preferences.json"));
    auto store = PreferencesStore::open(path);
    QVERIFY(store);
    QVERIFY(store->setString(QStringLiteral("zeta"), QStringLiteral("香港")));
    QVERIFY(store->setBool(QStringLiteral("alpha"), true));
    // This is 2^53 + 1, the first whole number a double cannot hold. A detour through double would
    // return 9007199254740992.
    QVERIFY(store->setInt(QStringLiteral("big"), 9007199254740993LL));
    QVERIFY(store->setDouble(QStringLiteral("ratio"), 0.5));
    QVERIFY(store->setStringList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(store->setString(QStringLiteral("zeta"), QStringLiteral("again"))); // keeps its place
    QVERIFY(store->remove(QStringLiteral("alpha")));

    // The first store is still open, so its changes must be in the file by the time each setter
    // returns.
    auto reopened = PreferencesStore::open(path);
    QVERIFY(reopened);
    // Order of first insertion, not alphabetical: rewriting zeta leaves it in front, and the
    // removed alpha is gone.
    QCOMPARE(reopened->keys(), (QStringList{QStringLiteral("zeta"), QStringLiteral("big"),
                                            QStringLiteral("ratio"), QStringLiteral("list")}));
    QCOMPARE(reopened->getString(QStringLiteral("zeta")), std::optional<QString>(QStringLiteral("again")));
    QCOMPARE(reopened->getInt(QStringLiteral("big")), std::optional<qint64>(9007199254740993LL));
    QCOMPARE(reopened->getDouble(QStringLiteral("ratio")), std::optional<double>(0.5));
    QCOMPARE(reopened->getStringList(QStringLiteral("list")),
             std::optional<QStringList>({QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(!reopened->getBool(QStringLiteral("alpha")));
    QVERIFY(!reopened->getString(QStringLiteral("big"))); // another kind reads as absent
    // Only the owner may read the file, and its folder is closed to others.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(::stat(QFile::encodeName(dir.filePath(QStringLiteral("sub"))).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // No temporary files are left behind.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("sub"))).entryList(QDir::Files),
             QStringList{QStringLiteral("shared_preferences.json")});
}

// Memory must not run ahead of the disk. A setter or remove() that cannot save reports false, and
// the value read afterwards is still the last one saved.
void PreferencesTest::refusedWriteKeepsView() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("sub"));
    auto store = PreferencesStore::open(folder + QStringLiteral("/p.json"));
    QVERIFY(store->setString(QStringLiteral("k"), QStringLiteral("v1")));
    QVERIFY(QDir(folder).removeRecursively()); // the disk now refuses every write
    QVERIFY(!store->setString(QStringLiteral("k"), QStringLiteral("v2")));
    QVERIFY(!store->remove(QStringLiteral("k")));
    QCOMPARE(store->getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v1")));
}

void PreferencesTest::unreadableDocumentKeptAside() {
    // Four kinds of damage: an object cut short, valid JSON that is no object, bytes that are not
    // UTF-8, and an empty file. The last shows that an existing empty file is not treated like a
    // missing one.
    const QList<QByteArray> bad = {"{\"config\": \"half", "[1,2,3]", QByteArray("{\"k\":\"\xff\xfe\"}"), ""};
    for (const QByteArray &content : bad) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QString message;
        auto store = PreferencesStore::open(path, &message);
        QVERIFY(store);
        QVERIFY(store->keys().isEmpty());
        QVERIFY2(!store->keptAsidePath().isEmpty(), content.constData());
        QVERIFY(message.contains(QStringLiteral("kept aside")));
        QFile aside(store->keptAsidePath());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), content); // nothing that was stored is lost
        // After the damaged file is set aside, the store is usable and can save again.
        QVERIFY(store->setString(QStringLiteral("k"), QStringLiteral("v")));
    }
    // Through the shared handle the problem is also reported.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared_preferences.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{\"config\": tru");
    f.close();
    // Must exist before the preferences object, because the event is expected without the event
    // loop running in between.
    test::DiagnosticSink sink;
    Preferences prefs(path);
    QVERIFY(prefs.isInit());
    QCOMPARE(sink.events.size(), std::size_t(1));
    QCOMPARE(sink.events[0].metadata.value(QStringLiteral("error_code")),
             QStringLiteral("APP_PREFERENCES_UNREADABLE"));
}

void PreferencesTest::killedWriterNeverTearsTheFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.json"));
    // The rounds share one file, so from the second on a writer replaces a document that a killed
    // one left behind.
    for (int round = 0; round < 12; ++round) {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--helper-prefs-writer"), path});
        QVERIFY(writer.waitForStarted());
        // The announcement follows the first complete pair of writes, so a counter of at least 1
        // is on disk whenever the kill lands.
        QVERIFY(writer.waitForReadyRead(10000)); // it announces its first write
        // Real time on purpose: the writer, a real process, is killed at a random point of its writes.
        QTest::qWait(int(QRandomGenerator::global()->bounded(5, 40)));
        writer.kill();
        // The process must be gone before the file is opened, or it could still be changing it.
        writer.waitForFinished();
        QString message;
        auto store = PreferencesStore::open(path, &message);
        QVERIFY(store);
        // A path kept aside would mean that the document could not be read, so an empty one proves
        // that the kill left it whole.
        QVERIFY2(store->keptAsidePath().isEmpty(), qPrintable(message));
        const auto counter = store->getInt(QStringLiteral("counter"));
        QVERIFY(counter && *counter >= 1);
        // The payload that goes with each counter is whole.
        QCOMPARE(store->getString(QStringLiteral("payload"))->size(), 64 * 1024);
    }
}

// Runs in the child process and never returns once the store is open, so only a kill ends it. If
// the store cannot be opened it exits with 2, and the parent's wait for output fails.
int prefsWriterMode(const QString &path) {
    auto store = PreferencesStore::open(path);
    if (!store) return 2;
    const QString payload(64 * 1024, u'x');
    for (qint64 i = 1;; ++i) {
        // The payload goes first, so a file that has a counter also has its payload. Its 65536
        // characters make each save long enough for a kill to land inside one.
        store->setString(QStringLiteral("payload"), payload);
        store->setInt(QStringLiteral("counter"), i);
        if (i == 1) {
            std::printf("written\n");
            std::fflush(stdout);
        }
    }
}

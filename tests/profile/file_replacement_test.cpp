/*
 * Checks that replacing a profile file leaves either the whole old version or the whole new one,
 * whatever moment the process dies. A replacement puts the new bytes at the target at once and
 * keeps a marker beside it until commit; rollback or start-up recovery reads that marker as "not
 * finished" and goes back. One test kills a helper process at named steps, the others drive the
 * replacement object directly or lay out the leftover files by hand. They compare the folder's
 * full listing as well as the content, so a forgotten temporary file fails too.
 */
#include "profile_tests.h"

#include "common/app_exception.h"
#include "profile/file_replacement.h"
#include "profile/profile_update_coordinator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace mv::test {

namespace {

QByteArray readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A failed check marks the running test as failed but returns only from this helper, so the caller
// carries on.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Hidden files are listed too, and the result is sorted by name, so callers can compare it with an
// exact list.
QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

/// Content large enough that a torn write would show, and different at
/// every position between the two versions.
QByteArray content(char tag, int size) {
    // Each record carries the offset at which it starts: the first ends in o0 and is 22 bytes
    // long, so the second ends in o22. The last record is cut to reach the exact size.
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes += QByteArray("proxies:\n  - name: ") + tag + QByteArray::number(bytes.size()) + '\n';
    bytes.truncate(size);
    return bytes;
}

} // namespace

// Every killed row expects the old state, even beforeCommit, where the new file is already in
// place: only a commit makes the new version final. Six steps give eleven killed rows, because
// afterBackup has no first-time case.
void FileReplacementTest::killedAtEachStepRecoversWholeFile_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("hadOld");
    QTest::addColumn<bool>("expectNew");
    const QStringList steps = {QStringLiteral("beforeWrite"),      QStringLiteral("afterDownloadWrite"),
                               QStringLiteral("afterBackup"),      QStringLiteral("afterMarker"),
                               QStringLiteral("afterFinalRename"), QStringLiteral("beforeCommit")};
    for (const QString &step : steps) {
        QTest::addRow("%s, old file", qPrintable(step)) << step << true << false;
        if (step != QStringLiteral("afterBackup")) // no backup is made without an old file
            QTest::addRow("%s, first time", qPrintable(step)) << step << false << false;
    }
    QTest::addRow("not killed") << QStringLiteral("none") << true << true;
}

void FileReplacementTest::killedAtEachStepRecoversWholeFile() {
    QFETCH(QString, step);
    QFETCH(bool, hadOld);
    QFETCH(bool, expectNew);
    QTemporaryDir dir;
    const QString profiles = dir.filePath(QStringLiteral("profiles"));
    const QString target = profiles + QStringLiteral("/p1.yaml");
    // The two sizes differ, so a new file cut short or an old one partly overwritten cannot equal
    // either version.
    const QByteArray oldBytes = content('o', 512 * 1024);
    const QByteArray newBytes = content('n', 700 * 1024);
    if (hadOld)
        writeFile(target, oldBytes);
    else
        QDir().mkpath(profiles);
    const QString source = dir.filePath(QStringLiteral("new.yaml"));
    writeFile(source, newBytes);

    QProcess helper;
    // The helper does the replacement in a process of its own, so its death loses all in-memory
    // state and recovery has only the files to go by.
    helper.start(QStringLiteral(REPLACE_HELPER_PATH), {target, source, step});
    QVERIFY(helper.waitForFinished(20000));
    if (step == QStringLiteral("none")) {
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
    } else {
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit); // killed, no clean-up ran
    }

    // Start-up recovery of a fresh process.
    recoverProfileFiles(profiles, {QStringLiteral("p1")});

    const QStringList left = entries(profiles);
    // Without an old file, going back means that no file remains. For "beforeCommit, first time"
    // recovery has to delete a complete new p1.yaml.
    if (!hadOld && !expectNew) {
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u',')));
        return;
    }
    // Backup, marker and download must all be gone, in the unkilled run as well.
    QCOMPARE(left, QStringList{QStringLiteral("p1.yaml")});
    const QByteArray now = readAll(target);
    QVERIFY2(now == (expectNew ? newBytes : oldBytes), "recovered file is not the expected whole version");
}

// The profiles folder is not created here, so beginning a replacement has to create it. The new
// content can be read before any commit, while the marker still exists.
void FileReplacementTest::firstTimeReplacementRollsBackToNothing() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("profiles/a.yaml"));
    AtomicFileReplacement r = beginFileReplacement(target, "new");
    QVERIFY(!r.hadTarget());
    QCOMPARE(readAll(target), QByteArray("new"));
    QVERIFY(QFile::exists(r.marker()));
    r.rollback();
    QVERIFY(r.completed());
    QVERIFY(entries(dir.filePath(QStringLiteral("profiles"))).isEmpty());
    QVERIFY(!isFileReplacementActive(target));
}

// One path can have one open replacement at a time. The refused second attempt must leave the
// first intact, so that it can still commit.
void FileReplacementTest::secondReplacementOfSamePathRefused() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.yaml"));
    writeFile(target, "old");
    AtomicFileReplacement first = beginFileReplacement(target, "first");
    try {
        beginFileReplacement(target, "second");
        QFAIL("a second replacement began");
    } catch (const StateError &e) {
        QCOMPARE(e.message(), replacement_errors::kAlreadyActive);
    }
    // Recovery keeps away from an open replacement.
    QVERIFY(restorePreviousFileIfNeeded(target));
    // New file plus marker is what recovery would roll back after a crash. Here it has to see that
    // this process still holds the replacement open, and report only that the target exists.
    QCOMPARE(readAll(target), QByteArray("first"));
    QVERIFY(QFile::exists(first.marker()));
    QVERIFY(first.commit());
    QCOMPARE(readAll(target), QByteArray("first"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("a.yaml")});
}

void FileReplacementTest::refusedCommitStaysOpenUntilRollback() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.yaml"));
    writeFile(target, "old");
    AtomicFileReplacement r = beginFileReplacement(target, "new");
    int asked = 0;
    // Refused on the second question: the test is asked again right before the commit point.
    QVERIFY(!r.commit([&] { return ++asked < 2; }));
    // The test function answers true for 1 < 2 and false for 2 < 2, so the refusal comes at the
    // last moment. A refused commit undoes nothing by itself: the caller must still roll back.
    QCOMPARE(asked, 2);
    QVERIFY(isFileReplacementActive(target));
    QVERIFY(QFile::exists(r.marker()));
    r.rollback();
    QCOMPARE(readAll(target), QByteArray("old"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("a.yaml")});
}

// Once committed, a second commit reports success even with a refusing test, and a rollback cannot
// bring "old" back.
void FileReplacementTest::finishedReplacementIgnoresCommitAndRollback() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.yaml"));
    writeFile(target, "old");
    AtomicFileReplacement r = beginFileReplacement(target, "new");
    QVERIFY(r.commit());
    QVERIFY(r.commit([] { return false; }));
    r.rollback();
    QCOMPARE(readAll(target), QByteArray("new"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("a.yaml")});
}

// The marker decides. With it, the backup wins, or the new file is removed if there is no backup.
// Without it, an existing target wins and the backup is dropped, and a backup on its own is put
// back.
void FileReplacementTest::recoveryTable_data() {
    QTest::addColumn<QStringList>("files");   // name=content
    QTest::addColumn<QByteArray>("expected"); // empty: no file
    QTest::addColumn<bool>("exists");
    QTest::newRow("stale download beside the old file")
        << QStringList{"a.yaml=old", "a.yaml.77-1700000000000000.download=half"} << QByteArray("old") << true;
    QTest::newRow("backup only") << QStringList{"a.yaml.previous=old"} << QByteArray("old") << true;
    QTest::newRow("backup and marker")
        << QStringList{"a.yaml.previous=old", "a.yaml.updating=updating"} << QByteArray("old") << true;
    QTest::newRow("new file, backup and marker")
        << QStringList{"a.yaml=new", "a.yaml.previous=old", "a.yaml.updating=updating"} << QByteArray("old")
        << true;
    QTest::newRow("committed, backup left")
        << QStringList{"a.yaml=new", "a.yaml.previous=old"} << QByteArray("new") << true;
    QTest::newRow("first time, marker only")
        << QStringList{"a.yaml.updating=updating"} << QByteArray() << false;
    QTest::newRow("first time, new file and marker")
        << QStringList{"a.yaml=new", "a.yaml.updating=updating"} << QByteArray() << false;
}

void FileReplacementTest::recoveryTable() {
    QFETCH(QStringList, files);
    QFETCH(QByteArray, expected);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    for (const QString &entry : files) {
        // The content is the part after the equals sign, so a row's content cannot contain one
        // itself.
        const auto parts = entry.split(u'=');
        writeFile(dir.filePath(parts[0]), parts[1].toUtf8());
    }
    // A file of another profile is never touched.
    writeFile(dir.filePath(QStringLiteral("ab.yaml.1-2.download")), "other");
    const QString target = dir.filePath(QStringLiteral("a.yaml"));
    QCOMPARE(restorePreviousFileIfNeeded(target), exists);
    QStringList want{QStringLiteral("ab.yaml.1-2.download")};
    // The listing is sorted and the dot sorts before b, so a.yaml comes ahead of
    // ab.yaml.1-2.download.
    if (exists) want.prepend(QStringLiteral("a.yaml"));
    QCOMPARE(entries(dir.path()), want);
    if (exists) QCOMPARE(readAll(target), expected);
}

void FileReplacementTest::replacedFilesArePrivate() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.yaml"));
    replaceFileAtomically(target, "secret: node password");
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for group or others.
    QCOMPARE(int(st.st_mode & 0777), 0600);
}

} // namespace mv::test

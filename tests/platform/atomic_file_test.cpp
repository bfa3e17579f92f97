/*
 * Runs the atomic file writer and the private-folder helper against real temporary directories,
 * then inspects contents, permission bits and directory listings. Small helpers seed a file with
 * known bytes and mode and read both back from disk, so a check does not depend on what the writer
 * reported. The failure cases share one body: a healthy file is put in place, one write is made to
 * fail, and the healthy file must come through unchanged.
 */
#include "platform_tests.h"

#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace mv;

namespace {

// Keeps only the nine permission bits and drops the file type and setuid. A failed stat gives -1,
// which equals no real mode, so a missing path fails the comparison.
int modeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

// A failed open gives a marker instead of an empty array, so an unreadable file cannot pass for an
// empty one.
QByteArray contentOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void put(const QString &path, const QByteArray &bytes, int mode) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    // The mode is set after creation because the umask trims the mode of a new file but not that
    // of chmod.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

/// Makes every write beyond `bytes` fail in this process (as a full disk
/// does) while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        // Crossing the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write returns an error instead.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        // Only the soft limit drops. The hard limit stays, so the destructor may raise the soft
        // one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        // Put back after the limit is lifted, so no write meets the low limit with the signal's
        // default action active.
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_previous{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

void AtomicFileTest::writesWithTheModeAndNoLeftovers_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("existing");
    QTest::newRow("credentials, new file") << 0600 << false;
    QTest::newRow("credentials replace a readable file") << 0600 << true;
    QTest::newRow("a shared file") << 0644 << true;
}

void AtomicFileTest::writesWithTheModeAndNoLeftovers() {
    QFETCH(int, mode);
    QFETCH(bool, existing);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.yaml"));
    // 0666 is wider than both requested modes, so a mode carried over from the old file would
    // show.
    if (existing) put(path, "old: true\n", 0666);
    const QByteArray bytes = "proxies:\n  - {name: a, password: s3cret}\n";
    QString error;
    QVERIFY2(writeFileAtomically(path, bytes, mode, &error), qPrintable(error));
    QCOMPARE(contentOf(path), bytes);
    QCOMPARE(modeOf(path), mode);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("config.yaml")});
}

void AtomicFileTest::failedWriteKeepsTheOldFile_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("disk full mid-write") << "full";
    QTest::newRow("folder gone") << "no-folder";
    QTest::newRow("target is a folder") << "folder-target";
}

void AtomicFileTest::failedWriteKeepsTheOldFile() {
    QFETCH(QString, failure);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/profile.yaml");
    const QByteArray old = "proxies: [old]\n";
    // 262144 bytes, 64 times the 4096 byte limit, so the write starts and then breaks off.
    const QByteArray fresh(256 * 1024, 'n');
    put(path, old, 0600);
    QString error;
    bool written = true;
    if (failure == QLatin1String("full")) {
        FileSizeLimit limit(4096);
        written = writeFileAtomically(path, fresh, 0600, &error);
    } else if (failure == QLatin1String("no-folder")) {
        written = writeFileAtomically(folder + QStringLiteral("/gone/profile.yaml"), fresh, 0600, &error);
    } else {
        // The inner folder makes the target a non-empty directory, which a rename cannot replace.
        // Its survival is checked after the call.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub.yaml/inner")));
        written = writeFileAtomically(folder + QStringLiteral("/sub.yaml"), fresh, 0600, &error);
        QVERIFY(QFileInfo(folder + QStringLiteral("/sub.yaml/inner")).isDir());
    }
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QCOMPARE(contentOf(path), old);
    QCOMPARE(modeOf(path), 0600);
    // The temporary file went with the failure.
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, QStringList{QStringLiteral("profile.yaml")});
}

void AtomicFileTest::privateFolder() {
    QTemporaryDir dir;
    const QString nested = dir.filePath(QStringLiteral("a/b/home"));
    QVERIFY(ensurePrivateFolder(nested));
    QCOMPARE(modeOf(nested), 0700);
    // An existing folder open to others is closed.
    const QString open = dir.filePath(QStringLiteral("open"));
    QVERIFY(QDir().mkpath(open));
    QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    QVERIFY(ensurePrivateFolder(open));
    QCOMPARE(modeOf(open), 0700);
    // A file in the way is no folder.
    QString error;
    // A regular file as parent makes creating "file/sub" impossible, whatever the permissions.
    put(dir.filePath(QStringLiteral("file")), "x", 0600);
    QVERIFY(!ensurePrivateFolder(dir.filePath(QStringLiteral("file/sub")), &error));
    QVERIFY(!error.isEmpty());
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_platform_tests.cpp"

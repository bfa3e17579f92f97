#include "foundation_tests.h"

#include "common/app_exception.h"
#include "common/app_path.h"
#include "common/constants.h"
#include "common/global_config.h"
#include "common/local_id.h"
#include "support/manual_clock.h"
#include "utils/utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <set>
#include <string>

#include <sys/stat.h>

using namespace mv;

void PathsTest::homeLayout() {
    AppPath paths(QStringLiteral("/home/u/.local/share/Marovane"));
    QCOMPARE(paths.profilesPath(), QStringLiteral("/home/u/.local/share/Marovane/profiles"));
    QCOMPARE(paths.getProfilePath(QStringLiteral("1734250000123456abcdefgh")),
             QStringLiteral("/home/u/.local/share/Marovane/profiles/1734250000123456abcdefgh.yaml"));
    QCOMPARE(paths.getProvidersDirPath(QStringLiteral("p1")),
             QStringLiteral("/home/u/.local/share/Marovane/profiles/providers/p1"));
    QCOMPARE(paths.configFilePath(), QStringLiteral("/home/u/.local/share/Marovane/config.yaml"));
    QCOMPARE(paths.lockFilePath(), QStringLiteral("/home/u/.local/share/Marovane/Tessara.lock"));
    QCOMPARE(paths.sharedPreferencesPath(),
             QStringLiteral("/home/u/.local/share/Marovane/shared_preferences.json"));
    const QString v1 = paths.validateFilePath(), v2 = paths.validateFilePath();
    QVERIFY(v1 != v2);
    QVERIFY(v1.startsWith(QStringLiteral("/home/u/.local/share/Marovane/temp/validate")) &&
            v1.endsWith(QStringLiteral(".yaml")));
    // The default home is the platform's application data folder.
    QVERIFY(AppPath().homeDirPath().endsWith(QStringLiteral("/Marovane")));
}

void PathsTest::unsafeProfileIds_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("parent") << "../../x";
    QTest::newRow("dots") << "..";
    QTest::newRow("dot") << ".";
    QTest::newRow("slash") << "a/b";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "a b";
    QTest::newRow("nul") << QString(QChar(0));
    QTest::newRow("non-ascii") << "配置";
    QTest::newRow("too long") << QString(201, u'a');
}

void PathsTest::unsafeProfileIds() {
    QFETCH(QString, id);
    AppPath paths(QStringLiteral("/home/u/app"));
    QVERIFY(!isSafeFileName(id));
    QVERIFY_THROWS_EXCEPTION(InvalidArgumentError, paths.getProfilePath(id));
    QVERIFY_THROWS_EXCEPTION(InvalidArgumentError, paths.getProvidersDirPath(id));
}

void PathsTest::corePathFollowsExecutable() {
    QCOMPARE(appPath().corePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/TessaraCore"));
    QCOMPARE(appPath().executableExtension(), QString());
    // A copy of the test binary in another folder reports that folder.
    QTemporaryDir moved;
    QVERIFY(moved.isValid());
    const QString copy = moved.filePath(QStringLiteral("tst_copy"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    QProcess p;
    p.start(copy, {QStringLiteral("--print-core-path")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
             moved.filePath(QStringLiteral("TessaraCore")));
}

void PathsTest::socketPathIsPrivate() {
    const AppPath paths;
    const QString path = paths.coreSocketPath();
    QCOMPARE(paths.coreSocketPath(), path); // fixed for the paths' life
    QVERIFY2(QRegularExpression(QStringLiteral("/TessaraSocket_\\d{1,4}\\.sock$")).match(path).hasMatch(),
             qPrintable(path));
    struct stat st {};
    QCOMPARE(QFileInfo(path).absolutePath(), privateRuntimeDir());
    QCOMPARE(::lstat(QFile::encodeName(privateRuntimeDir()).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QCOMPARE(st.st_uid, ::getuid());
}

void PathsTest::backendAddresses() {
    QCOMPARE(resolveDefaultBackupBaseUrls(QStringLiteral(" https://a.example , , https://b.example ")),
             (QStringList{QStringLiteral("https://a.example"), QStringLiteral("https://b.example")}));
    QCOMPARE(resolveDefaultBackupBaseUrls(QString()), QStringList{kBuiltInBaseUrl});
    QCOMPARE(resolveDefaultBackupBaseUrls(QStringLiteral(" , ")), QStringList{kBuiltInBaseUrl});
    QVERIFY(!resolveDefaultBackupBaseUrls().isEmpty());
    QVERIFY(!GlobalConfig::baseUrl());
    QCOMPARE(GlobalConfig::effectiveBaseUrl(), GlobalConfig::defaultBaseUrl());
    QVERIFY(GlobalConfig::defaultBaseUrl().startsWith(QStringLiteral("https://")));
    GlobalConfig::setBaseUrl(QStringLiteral("https://backup.example"));
    QCOMPARE(GlobalConfig::effectiveBaseUrl(), QStringLiteral("https://backup.example"));
    GlobalConfig::setBaseUrl(std::nullopt);
}

void PathsTest::localIdSourcesCountOnTheirOwn() {
    // Time stands still: a source still makes strictly increasing ids, and
    // each source counts on its own (every core bridge has one for its calls).
    test::ManualClockScope time;
    const qint64 start = time.clock.nowMicros();
    const auto stamp = [](const std::string &id) { return std::stoll(id.substr(0, id.size() - 8)); };
    LocalIdSource first;
    LocalIdSource second;
    std::set<std::string> ids;
    qint64 last = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = first.nextText();
        QVERIFY(stamp(id) > last);
        last = stamp(id);
        ids.insert(id);
    }
    QCOMPARE(ids.size(), std::size_t(1000));
    QCOMPARE(last, start + 999);
    // The first source's ids did not move the second one on.
    QCOMPARE(stamp(second.nextText()), start);
    // Once real time passes the count, ids follow the clock again.
    time.clock.advance(std::chrono::seconds(1));
    QCOMPARE(stamp(first.nextText()), time.clock.nowMicros());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{16,}[a-z]{8}$")).match(second.next()).hasMatch());
}

void PathsTest::utilsIdsAndLabels() {
    const QString a = Utils::id(), b = Utils::id();
    QVERIFY(a != b);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{16,}[a-z]{8}$")).match(a).hasMatch(), qPrintable(a));
    QVERIFY(a.size() >= 24);
    // Many ids in one burst stay unique (same microsecond included).
    QSet<QString> ids;
    for (int i = 0; i < 5000; ++i)
        ids.insert(Utils::id().left(16));
    QCOMPARE(ids.size(), 5000);

    const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    for (int i = 0; i < 50; ++i)
        QVERIFY(uuid.match(Utils::uuidV4()).hasMatch());

    QCOMPARE(Utils::getOverwriteLabel(QStringLiteral("label")), QStringLiteral("label(1)"));
    QCOMPARE(Utils::getOverwriteLabel(QStringLiteral("label(1)")), QStringLiteral("label(2)"));
    QCOMPARE(Utils::getOverwriteLabel(QStringLiteral("label(99)")), QStringLiteral("label(100)"));
    QCOMPARE(Utils::getOverwriteLabel(QStringLiteral("label(100)")), QStringLiteral("label(101)"));
    QCOMPARE(Utils::getOverwriteLabel(QString()), QStringLiteral("(1)"));
    QCOMPARE(Utils::getOverwriteLabel(QStringLiteral("(1)")), QStringLiteral("(2)"));
    QCOMPARE(Utils::getOverwriteLabel(QStringLiteral("a(1) b")), QStringLiteral("a(1) b(1)"));
    QCOMPARE(Utils::getOverwriteLabel(QStringLiteral("x(99999999999999999999)")),
             QStringLiteral("x(100000000000000000000)"));
    QCOMPARE(Utils::controlSingleActivator(), QKeySequence(Qt::CTRL | Qt::Key_W));
    const QString ip = Utils::getLocalIpAddress();
    QVERIFY(!ip.startsWith(QStringLiteral("127.")) && ip != QStringLiteral("::1"));
}

void PathsTest::localeParts() {
    QCOMPARE(Utils::getLocaleForString(QStringLiteral("zh_Hans_CN")),
             std::optional(LocaleParts{QStringLiteral("zh"), QStringLiteral("Hans"), QStringLiteral("CN")}));
    QCOMPARE(Utils::getLocaleForString(QStringLiteral("en_US")),
             std::optional(LocaleParts{QStringLiteral("en"), {}, QStringLiteral("US")}));
    QCOMPARE(Utils::getLocaleForString(QStringLiteral("ja")),
             std::optional(LocaleParts{QStringLiteral("ja"), {}, {}}));
    QVERIFY(!Utils::getLocaleForString(QStringLiteral("a_b_c_d")));
    QVERIFY(!Utils::getLocaleForString(std::nullopt));
}

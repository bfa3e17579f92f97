/*
 * Makes a connect fail in four arranged ways and checks that the controller's recorded cause, the
 * stopped state and the notice agree. The failure comes from the core's fault settings, a path
 * without a program, or a port held by the test; updateStatus is awaited first and updateStart
 * then repeats the failure for the notice. The second test needs no controller: it checks the
 * notice texts by language and the probe for a taken port.
 */
#include "controller_rig.h"
#include "controller_tests.h"

#include "common/common_print.h"
#include "controller/start_failure.h"
#include "l10n/app_text.h"
#include "providers/runtime_cells.h"
#include "providers/selectors.h"
#include "state/status_notices.h"
#include "support/await.h"
#include "support/diagnostic_sink.h"

#include <QTcpServer>
#include <QTest>

namespace mv::test {

void StartFailureTest::failedConnectNamesItsCause_data() {
    QTest::addColumn<int>("cause");
    QTest::newRow("mixed port held by another program") << int(StartFailureCause::portInUse);
    QTest::newRow("core program missing") << int(StartFailureCause::coreMissing);
    QTest::newRow("configuration refused by the core") << int(StartFailureCause::configurationRefused);
    QTest::newRow("listener refused, nothing more known") << int(StartFailureCause::unknown);
}

// The arrangement has an order: faults and core path go into the rig's constructor, and the port
// can be occupied only once the rig has set `mixedPort`.
void StartFailureTest::failedConnectNamesItsCause() {
    QFETCH(int, cause);
    const auto expected = StartFailureCause(cause);
    Json faults = nullptr;
    if (expected == StartFailureCause::configurationRefused)
        faults =
            Json{{"answer", {{"setupConfig", {{"code", -1}, {"data", "yaml: line 3: mapping values"}}}}}};
    if (expected == StartFailureCause::unknown) faults = Json{{"refuseListener", true}};
    QTemporaryDir nowhere;
    // A name inside a new, empty temporary folder, so there is certainly no program at that path.
    const QString missingCore = expected == StartFailureCause::coreMissing
                                    ? nowhere.filePath(QStringLiteral("TessaraCore"))
                                    : QString();
    ControllerRig rig(faults, false, missingCore);
    rig.useProfile();
    // A core that does not exist cannot be started beforehand; the connect has to find that out by
    // itself.
    if (expected != StartFailureCause::coreMissing) rig.startCore();
    QTcpServer other;
    if (expected == StartFailureCause::portInUse)
        QVERIFY(other.listen(QHostAddress::LocalHost, quint16(rig.mixedPort)));
    StatusNoticeModel notices;
    rig.state->setNoticeModel(&notices);
    DiagnosticSink sink;
    AppController &c = *rig.controller;

    QVERIFY(!await(c.updateStatus(true)));
    // Just the port conflict carries a number, the other causes carry 0. Comparing the whole
    // struct therefore also shows that no port is attached to an unrelated cause.
    const StartFailure failure{expected, expected == StartFailureCause::portInUse ? rig.mixedPort : 0};
    QCOMPARE(c.lastStartFailure(), failure);
    QVERIFY(!cellContainer().read(isStartProvider));
    // Other log entries are allowed, but an expected failure must not also turn up as an unhandled
    // error.
    for (const ErrorLogEvent &e : sink.events)
        QVERIFY2(e.title != kUnhandledErrorMessage, qPrintable(e.content));

    // The tray's Start fails the same way and says so, as the window does.
    c.updateStart();
    const StartFailureNotice notice = startFailureNotice(failure);
    AppTextOptions options;
    options.params = notice.params;
    // No locale is set, so the comparison holds in whichever language is in force.
    const QString text = appText(notice.text, options);
    // A missing core is looked for again first, which takes its connect limit.
    QTRY_VERIFY_WITH_TIMEOUT(notices.shownText() == text, 20000);
    // Works in both directions: the port number has to be in the text for a port conflict and must
    // be absent for the other causes.
    QCOMPARE(text.contains(QString::number(rig.mixedPort)), expected == StartFailureCause::portInUse);
    // `notices` is destroyed before `rig`, so the state must let go of it here.
    rig.state->setNoticeModel(nullptr);
}

void StartFailureTest::noticeInTheUsersLanguage() {
    const StartFailureNotice port = startFailureNotice({StartFailureCause::portInUse, 7890});
    AppTextOptions en;
    en.locale = QStringLiteral("en");
    en.params = port.params;
    const QString english = appText(port.text, en);
    QVERIFY2(english.startsWith(QStringLiteral("Connection failed.")), qPrintable(english));
    QVERIFY2(english.contains(QStringLiteral("Port 7890 is already in use")), qPrintable(english));
    AppTextOptions ru = en;
    ru.locale = QStringLiteral("ru");
    QVERIFY(appText(port.text, ru).contains(QStringLiteral("Порт 7890")));
    // No locale is named here, and the text expected is the Chinese one.
    AppTextOptions zh;
    zh.params = port.params;
    QVERIFY(appText(port.text, zh).contains(QStringLiteral("端口 7890 已被其他程序占用")));
    // Every cause has its form in each language; an unknown cause keeps the general advice alone.
    for (const auto cause : {StartFailureCause::coreMissing, StartFailureCause::configurationRefused}) {
        const QString source = startFailureNotice({cause, 0}).text;
        // The translation table is looked up by the source text itself, so a reworded notice needs
        // its entry changed too.
        QVERIFY(appTranslations().contains(source));
    }
    QCOMPARE(startFailureNotice({}).text,
             QStringLiteral("连接失败，请先关闭后台并重新进入应用，等待3秒后再点击连线"));
    // Port 0 stands for no particular port and counts as free.
    QVERIFY(!loopbackPortTaken(0));
    QTcpServer held;
    // Listening on 0 lets the system choose a free port.
    QVERIFY(held.listen(QHostAddress::LocalHost, 0));
    QVERIFY(loopbackPortTaken(held.serverPort()));
    // Kept before close(), because a closed server reports port 0.
    const quint16 freed = held.serverPort();
    held.close();
    QVERIFY(!loopbackPortTaken(freed));
}

} // namespace mv::test

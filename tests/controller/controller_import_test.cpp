#include "controller_rig.h"
#include "controller_tests.h"
#include "support/drain.h"

#include "controller/controller_notices.h"

#include "common/app_path.h"
#include "l10n/app_localizations.h"
#include "l10n/app_text.h"
#include "platform/link_manager.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "state/status_notices.h"
#include "support/diagnostic_sink.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace mv::test {

namespace {

/// Answers the controller's dialogs when the test says so, and keeps what
/// each one showed.
class RecordingDialogs final : public DialogPresenter {
public:
    std::vector<MessageDialog> asked;
    std::vector<Completer<std::optional<bool>>> answers;

    QCoro::Task<std::optional<bool>> showCommonDialog(MessageDialog dialog) override {
        asked.push_back(std::move(dialog));
        Completer<std::optional<bool>> answer;
        answers.push_back(answer);
        const std::optional<bool> result = co_await answer;
        co_return result;
    }
};

const QByteArray kImportedProfile = "proxies:\n"
                                    "  - {name: \"n\", type: socks5, server: 127.0.0.1, port: 1080}\n"
                                    "proxy-groups:\n"
                                    "  - {name: \"Proxy\", type: select, proxies: [\"n\"]}\n"
                                    "rules:\n  - \"MATCH,Proxy\"\n";

/// The rig with profile "p1" current and the core started; links reach the
/// controller through the context's link manager, and the account's
/// subscription answers `subscription` (counted).
struct ImportRig {
    ImportRig() {
        rig.useProfile();
        rig.state->setNoticeModel(&notices);
        rig.state->setDialogPresenter(&dialogs);
        rig.controller->hooks().subscriptionFetcher = [this]() -> QCoro::Task<QString> {
            ++fetches;
            if (!fetchFailure.isEmpty()) throw AppException(fetchFailure);
            co_return QString::fromUtf8(subscription);
        };
        rig.controller->hooks().popToFirstRoute = [this] { ++pops; };
        started = rig.startCore();
        rig.controller->initLink();
    }
    ~ImportRig() {
        rig.state->setDialogPresenter(nullptr);
        rig.state->setNoticeModel(nullptr);
    }
    void deliver(const QString &link) { appLinkServer().deliver(QUrl(link)); }
    const std::vector<Profile> &profiles() const { return stateRecords().config.profiles; }
    int noticeCount() const { return (notices.shown() ? 1 : 0) + int(notices.waitingCount()); }
    QStringList profileFiles() const {
        return QDir(appPath().homeDirPath() + QStringLiteral("/profiles")).entryList(QDir::Files);
    }

    ControllerRig rig;
    StatusNoticeModel notices;
    RecordingDialogs dialogs;
    QByteArray subscription = kImportedProfile;
    QString fetchFailure;
    int fetches = 0;
    int pops = 0;
    bool started = false;
};

QString link(const QString &url) {
    return QStringLiteral("marovane://install-config?url=") +
           QString::fromLatin1(QUrl::toPercentEncoding(url));
}

} // namespace

void ControllerImportTest::initTestCase() {
    applyLanguageSetting(QStringLiteral("zh_CN"), {});
}

void ControllerImportTest::confirmedLinkAddsAProfileOfTheAccount() {
    ImportRig s;
    QVERIFY(s.started);
    // Markup in the address is text: the dialog shows it as written.
    const QString url = QStringLiteral("https://sub.example.com/a<b>x</b>?k=1&t=<img src=y>");
    s.deliver(link(url));
    QTRY_COMPARE(s.dialogs.asked.size(), std::size_t(1));
    const AppLocalizations texts = appLocalizations();
    const MessageDialog &dialog = s.dialogs.asked[0];
    QCOMPARE(dialog.title, joinWords(texts.add(), texts.profile()));
    QCOMPARE(dialog.message,
             texts.doYouWantToPass() + u' ' + url + u' ' + joinWords(texts.create(), texts.profile()));
    QCOMPARE(dialog.message.mid(dialog.emphasisStart, dialog.emphasisLength), url);
    QVERIFY(dialog.cancelable);
    QCOMPARE(s.fetches, 0); // nothing before the user said yes

    s.dialogs.answers[0].complete(true);
    QTRY_COMPARE_WITH_TIMEOUT(s.profiles().size(), std::size_t(2), 10000);
    const Profile added = s.profiles()[1];
    QCOMPARE(added.url, url);
    QVERIFY(added.id != QStringLiteral("p1"));
    QVERIFY(added.autoUpdate);
    QCOMPARE(added.autoUpdateDuration, std::chrono::microseconds(std::chrono::hours(24)));
    QVERIFY(added.lastUpdateDate.has_value());
    QCOMPARE(s.fetches, 1);
    QCOMPARE(s.pops, 1);
    QCOMPARE(s.rig.state->appState().pageLabel, PageLabel::profiles);
    // A valid current profile stays current; the new file holds the account's subscription.
    QCOMPARE(stateRecords().config.currentProfileId, std::optional<QString>(QStringLiteral("p1")));
    QFile file(appPath().getProfilePath(added.id));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kImportedProfile);
    QVERIFY(s.rig.count(QStringLiteral("validateConfig")) >= 1);
    QCOMPARE(s.noticeCount(), 0);

    // The same link again: a second profile with its own id and label, same address.
    s.deliver(link(url));
    QTRY_COMPARE(s.dialogs.asked.size(), std::size_t(2));
    s.dialogs.answers[1].complete(true);
    QTRY_COMPARE_WITH_TIMEOUT(s.profiles().size(), std::size_t(3), 10000);
    QCOMPARE(s.profiles()[2].url, url);
    QVERIFY(s.profiles()[2].id != added.id);
    QVERIFY(s.profiles()[2].label != added.label);
}

void ControllerImportTest::firstProfileBecomesCurrent() {
    ImportRig s;
    QVERIFY(s.started);
    stateRecords().config.currentProfileId.reset();
    s.deliver(link(QStringLiteral("https://sub.example.com/s")));
    QTRY_COMPARE(s.dialogs.asked.size(), std::size_t(1));
    s.dialogs.answers[0].complete(true);
    QTRY_COMPARE_WITH_TIMEOUT(s.profiles().size(), std::size_t(2), 10000);
    QCOMPARE(stateRecords().config.currentProfileId, std::optional<QString>(s.profiles()[1].id));
}

void ControllerImportTest::declinedLinkChangesNothing_data() {
    QTest::addColumn<QVariant>("answer");
    QTest::newRow("cancel") << QVariant(false);
    QTest::newRow("dismissed") << QVariant();
}

void ControllerImportTest::declinedLinkChangesNothing() {
    QFETCH(QVariant, answer);
    ImportRig s;
    QVERIFY(s.started);
    const Config before = stateRecords().config;
    s.deliver(link(QStringLiteral("https://sub.example.com/s")));
    QTRY_COMPARE(s.dialogs.asked.size(), std::size_t(1));
    s.dialogs.answers[0].complete(answer.isValid() ? std::optional<bool>(answer.toBool()) : std::nullopt);
    drainPendingWork();
    QCOMPARE(s.fetches, 0);
    QCOMPARE(s.pops, 0);
    QCOMPARE(stateRecords().config.profiles, before.profiles);
    QCOMPARE(stateRecords().config.currentProfileId, before.currentProfileId);
    QCOMPARE(s.profileFiles(), QStringList{QStringLiteral("p1.yaml")});
}

void ControllerImportTest::refusedLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("notice"); // refused with a notice; else not ours, ignored quietly
    const auto row = [](const char *name, const QString &l, bool notice) {
        QTest::newRow(name) << l << notice;
    };
    row("javascript", link(QStringLiteral("javascript:alert(1)")), true);
    row("file", link(QStringLiteral("file:///etc/passwd")), true);
    row("ftp", link(QStringLiteral("ftp://sub.example.com/s")), true);
    row("data", link(QStringLiteral("data:text/html,<b>x</b>")), true);
    row("user info", link(QStringLiteral("https://user:secret@sub.example.com/s")), true);
    row("user name only", link(QStringLiteral("https://user@sub.example.com/s")), true);
    row("no host", link(QStringLiteral("https:///s")), true);
    row("relative", link(QStringLiteral("sub.example.com/s")), true);
    row("control character", link(QStringLiteral("https://sub.example.com/s\nx")), true);
    row("empty", QStringLiteral("marovane://install-config?url="), true);
    row("not UTF-8",
        QStringLiteral("marovane://install-config?url=https%3A%2F%2Fsub.example.com%2F%FF%FE%C0%AF"), true);
    row("not UTF-8, plain",
        QStringLiteral("marovane://install-config?url=https://sub.example.com/%FF%FE%C0%AF"), true);
    row("over-long", link(QStringLiteral("https://sub.example.com/") + QString(kMaxConfigUrlLength, u'a')),
        true);
    row("other host", QStringLiteral("marovane://open-config?url=https%3A%2F%2Fsub.example.com"), false);
    row("no url", QStringLiteral("marovane://install-config?name=x"), false);
    row("other scheme", QStringLiteral("https://install-config?url=https%3A%2F%2Fsub.example.com"), false);
}

void ControllerImportTest::refusedLinks() {
    QFETCH(QString, link);
    QFETCH(bool, notice);
    ImportRig s;
    QVERIFY(s.started);
    const Config before = stateRecords().config;
    s.deliver(link);
    if (notice) {
        QTRY_COMPARE(s.noticeCount(), 1);
        QCOMPARE(s.notices.shown()->text, ControllerNotices::appLinkRefused);
    } else {
        drainPendingWork();
        QCOMPARE(s.noticeCount(), 0);
    }
    QVERIFY(s.dialogs.asked.empty());
    QCOMPARE(s.fetches, 0);
    QCOMPARE(stateRecords().config.profiles, before.profiles);
    QCOMPARE(s.profileFiles(), QStringList{QStringLiteral("p1.yaml")});
}

void ControllerImportTest::failedImportAddsNothing_data() {
    QTest::addColumn<QByteArray>("subscription");
    QTest::addColumn<QString>("fetchFailure");
    QTest::newRow("download fails") << kImportedProfile << QStringLiteral("HTTP 503");
    QTest::newRow("empty node list") << QByteArray("proxies: []\nrules:\n  - \"MATCH,DIRECT\"\n")
                                     << QString();
    QTest::newRow("core refuses") << QByteArray("proxies: {oops\n") << QString();
}

void ControllerImportTest::failedImportAddsNothing() {
    QFETCH(QByteArray, subscription);
    QFETCH(QString, fetchFailure);
    ImportRig s;
    QVERIFY(s.started);
    s.subscription = subscription;
    s.fetchFailure = fetchFailure;
    DiagnosticSink sink;
    const Config before = stateRecords().config;
    s.deliver(link(QStringLiteral("https://sub.example.com/s")));
    QTRY_COMPARE(s.dialogs.asked.size(), std::size_t(1));
    s.dialogs.answers[0].complete(true);
    const AppLocalizations texts = appLocalizations();
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(sink.events.begin(), sink.events.end(),
                                         [&](const ErrorLogEvent &e) {
                                             return e.title == joinWords(texts.add(), texts.profile());
                                         }),
                             10000);
    QCOMPARE(s.fetches, 1);
    QCOMPARE(stateRecords().config.profiles, before.profiles);
    QCOMPARE(stateRecords().config.currentProfileId, before.currentProfileId);
    QCOMPARE(s.profileFiles(), QStringList{QStringLiteral("p1.yaml")});
    QTRY_VERIFY(!s.rig.state->appState().loading);
}

void ControllerImportTest::linksWaitForTheListenerAndStopWithTheController() {
    ImportRig s;
    QVERIFY(s.started);
    LinkManager &links = linkManager();
    AppLinkSource &source = *links.source();
    // Before anybody listens (the command line of this launch) the link waits.
    links.destroy();
    s.deliver(link(QStringLiteral("https://sub.example.com/early")));
    drainPendingWork();
    QVERIFY(s.dialogs.asked.empty());
    s.rig.controller->initLink();
    QTRY_COMPARE(s.dialogs.asked.size(), std::size_t(1));
    QVERIFY(s.dialogs.asked[0].message.contains(QStringLiteral("https://sub.example.com/early")));
    drainPendingWork();
    QCOMPARE(s.dialogs.asked.size(), std::size_t(1)); // handed on once
    s.dialogs.answers[0].complete(false);

    // The controller's end ends the subscription; a later link reaches nobody.
    s.rig.controller.reset();
    QVERIFY(!source.isListened());
    s.deliver(link(QStringLiteral("https://sub.example.com/late")));
    drainPendingWork();
    QCOMPARE(s.dialogs.asked.size(), std::size_t(1));
    QCOMPARE(source.takePending().size(), 1);
}

} // namespace mv::test

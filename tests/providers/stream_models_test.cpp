/*
 * Checks that the list models turn a stream of added log lines and connections into few, exact row
 * signals, and that QML can bind to them. Additions go through the notifiers; an active model
 * reports them in one batch per interval, and a hidden one holds them back until it is shown. The
 * log test runs small scripts on a manual clock and compares the recorded signals, time stamps
 * included, with the expected text. Models are declared after the container, so they are destroyed
 * before it.
 */
#include "providers_tests.h"
#include "test_cells.h"

#include "providers/models/connection_list_model.h"
#include "providers/models/log_list_model.h"
#include "providers/runtime_cells.h"
#include "support/manual_clock.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace mv;
using namespace mv::test;

namespace {

/// Every structural signal of a model, as "<virtual ms>:<signal> <first>-<last>".
class SignalLog : public QObject {
public:
    // Connects on construction, so rows the model already holds are not recorded. The clock must
    // outlive this object, because the connections keep a reference to it.
    SignalLog(QAbstractItemModel &model, const ManualClock &clock) {
        // Both helpers are copied into the connections below, since these locals are gone once the
        // constructor returns. Only the clock is held by reference.
        auto stamp = [&clock](const QString &what) {
            return QString::number(clock.elapsedMs()) + u':' + what;
        };
        auto range = [](int a, int b) { return QString::number(a) + u'-' + QString::number(b); };
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this, stamp, range](const QModelIndex &, int a, int b) {
                    entries << stamp(QStringLiteral("insert ") + range(a, b));
                });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this, stamp, range](const QModelIndex &, int a, int b) {
                    entries << stamp(QStringLiteral("remove ") + range(a, b));
                });
        connect(&model, &QAbstractItemModel::modelReset, this,
                [this, stamp] { entries << stamp(QStringLiteral("reset")); });
        // No expected text contains move, data or layout; they are recorded so that a stray one
        // makes the comparison fail.
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [this, stamp] { entries << stamp(QStringLiteral("move")); });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this, stamp] { entries << stamp(QStringLiteral("data")); });
        connect(&model, &QAbstractItemModel::layoutChanged, this,
                [this, stamp] { entries << stamp(QStringLiteral("layout")); });
    }
    // Kept in order of arrival, so a removal and an insertion at the same millisecond can still be
    // told apart.
    QStringList entries;
};

// The number ends up in the payload, so a row can be traced to the line it came from; odd numbers
// are warnings, even ones info.
Log line(int n) {
    Log log;
    log.logLevel = n % 2 ? LogLevel::warning : LogLevel::info;
    log.payload = QStringLiteral("line %1").arg(n);
    log.dateTime = QStringLiteral("2026-01-01 10:00:00");
    return log;
}

// Reads through index() and data(), the same way a view would, rather than from the list behind
// the model.
QStringList payloads(const LogListModel &model) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.data(model.index(r), LogListModel::PayloadRole).toString();
    return out;
}

} // namespace

// A script is a list of steps split by semicolons: "add" takes a number of lines, "wait" takes
// milliseconds, "hide" and "show" switch the model, and "replace" installs an empty list with the
// given bound. Expected signals are joined with "|".
void StreamModelsTest::logRowsFollowInBatches_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("rowSignals");
    QTest::addColumn<QString>("first"); // payload of the first row at the end ("-": no rows)
    QTest::addColumn<int>("rows");

    // The first add at 0 ms schedules the batch for 250, and the two lines at 100 ms join it,
    // giving rows 0-4. The line added at 250 starts a new interval that ends at 500.
    QTest::newRow("one batch per interval") << "add 3; wait 100; add 2; wait 150; add 1; wait 250"
                                            << "250:insert 0-4|500:insert 5-5"
                                            << "line 0" << 6;
    QTest::newRow("a quiet list schedules nothing") << "wait 1000"
                                                    << ""
                                                    << "-" << 0;
    QTest::newRow("bound reached drops the oldest rows")
        << "add 1000; wait 250; add 10; wait 250"
        << "250:insert 0-999|500:remove 0-9|500:insert 990-999"
        << "line 10" << 1000;
    QTest::newRow("hidden sends nothing, shown catches up at once") << "hide; add 5; wait 1000; show"
                                                                    << "1000:insert 0-4"
                                                                    << "line 0" << 5;
    // The batch due at 250 ms never fires. Both lines appear when the model is shown, at 100 + 500
    // = 600 ms, without a further wait.
    QTest::newRow("hiding drops the batch already scheduled")
        << "add 2; wait 100; hide; wait 500; show; wait 1000"
        << "600:insert 0-1"
        << "line 0" << 2;
    QTest::newRow("a burst beyond the bound while hidden")
        << "add 1000; wait 250; hide; add 2500; wait 1000; show"
        << "250:insert 0-999|1250:remove 0-999|1250:insert 0-999"
        << "line 2500" << 1000;
    QTest::newRow("a burst beyond the bound between two batches")
        << "add 10; wait 250; add 1500; wait 250"
        << "250:insert 0-9|500:remove 0-9|500:insert 0-999"
        << "line 510" << 1000;
    QTest::newRow("shown with nothing new sends nothing") << "add 2; wait 250; hide; show; wait 500"
                                                          << "250:insert 0-1"
                                                          << "line 0" << 2;
    QTest::newRow("a new list reloads the rows") << "add 3; wait 250; replace 2; wait 250; add 3; wait 250"
                                                 << "250:insert 0-2|500:reset|750:insert 0-1"
                                                 << "line 4" << 2;
}

void StreamModelsTest::logRowsFollowInBatches() {
    QFETCH(QString, script);
    QFETCH(QString, rowSignals);
    QFETCH(QString, first);
    QFETCH(int, rows);

    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    LogListModel model(&cells);
    // Watches the model during the whole script and reports a breach of the item model contract as
    // a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    SignalLog log(model, clock.clock);
    QSignalSpy counts(&model, &StreamListModel::countChanged);

    // Numbering runs on across "replace", so a payload stays unique within the script.
    int next = 0;
    for (const QString &step : script.split(u';', Qt::SkipEmptyParts)) {
        const QStringList words = step.trimmed().split(u' ');
        const QString op = words.at(0);
        // "hide" and "show" carry no number, and for them this stays 0 and unused.
        const int n = words.size() > 1 ? words.at(1).toInt() : 0;
        if (op == QLatin1String("add")) {
            for (int i = 0; i < n; ++i)
                cells.notifier(logsProvider)->addLog(line(next++));
        } else if (op == QLatin1String("wait")) {
            clock.clock.advance(std::chrono::milliseconds(n));
        } else if (op == QLatin1String("hide")) {
            model.setActive(false);
        } else if (op == QLatin1String("show")) {
            model.setActive(true);
        } else if (op == QLatin1String("replace")) {
            cells.notifier(logsProvider)->setValue(FixedList<Log>(std::size_t(n)));
        } else {
            // A mistyped step stops the test instead of being skipped, which could let a row pass
            // without doing what it says.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }

    QCOMPARE(log.entries.join(u'|'), rowSignals);
    QCOMPARE(model.rowCount(), rows);
    QCOMPARE(model.count(), rows);
    // One count change per batch: a batch's removal comes with its insertion.
    QCOMPARE(counts.count(),
             int(log.entries.size()) - int(log.entries.filter(QStringLiteral("remove")).size()));
    QCOMPARE(rows ? payloads(model).constFirst() : QStringLiteral("-"), first);
    // At rest the rows are the list itself, newest last.
    QStringList listed;
    // Taken from the record, so the rows are checked against the source and not only against the
    // expected first line.
    for (const Log &l : stateRecords().appState.logs)
        listed << l.payload;
    QCOMPARE(payloads(model), listed);
    QVERIFY(!model.hasPending());
    // No timer may be left once everything has been delivered; an idle list must not keep waking
    // up.
    QCOMPARE(clock.clock.pending(), 0);
}

void StreamModelsTest::logRowsCarryTheLine() {
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    Log secret = line(1);
    secret.payload = QStringLiteral("login alice@example.com failed");
    cells.notifier(logsProvider)->addLog(secret);
    // Lines already listed are rows from the start, before any view exists.
    LogListModel model(&cells);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex row = model.index(0);
    // The level is exposed as its name, which lets QML use it without knowing the enum.
    QCOMPARE(model.data(row, LogListModel::LogLevelRole).toString(), QStringLiteral("warning"));
    QVERIFY(
        !model.data(row, LogListModel::PayloadRole).toString().contains(QStringLiteral("alice@example.com")));
    QCOMPARE(model.data(row, LogListModel::DateTimeRole).toString(), QStringLiteral("2026-01-01 10:00:00"));
    QCOMPARE(model.roleNames().value(LogListModel::LogLevelRole), QByteArray("logLevel"));
}

// The same batching applied to connections, followed by a check of the roles a delegate reads.
void StreamModelsTest::connectionRowsFollowInBatches() {
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    ConnectionListModel model(&cells);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    SignalLog log(model, clock.clock);

    auto connection = [](int n) {
        TrackerInfo c;
        c.id = QStringLiteral("c%1").arg(n);
        c.upload = 10 * n;
        c.download = 20 * n;
        // Keeps the seconds in range for large numbers: 1005 % 60 = 45, the time expected further
        // down.
        c.start = DateTime::utcTime(2026, 1, 1, 10, 0, n % 60);
        c.metadata.host = QStringLiteral("host%1.example").arg(n);
        c.metadata.network = QStringLiteral("tcp");
        c.metadata.destinationIP = QStringLiteral("10.0.0.%1").arg(n);
        c.metadata.destinationPort = QStringLiteral("443");
        c.chains = QStringList{QStringLiteral("node"), QStringLiteral("group")};
        c.rule = QStringLiteral("Match");
        return c;
    };
    const int bound = int(AppState::kMaxRequests);
    // Ids c0 to c1004 are added without moving the clock, so no signal may appear yet; c0 to c4
    // have already dropped out of the list.
    for (int i = 0; i < bound + 5; ++i)
        cells.notifier(requestsProvider)->addRequest(connection(i));
    QVERIFY(log.entries.isEmpty());
    clock.clock.advance(StreamListModel::kBatchInterval);
    QCOMPARE(log.entries.join(u'|'), QStringLiteral("250:insert 0-999"));
    cells.notifier(requestsProvider)->addRequest(connection(bound + 5));
    // Hiding and showing flushes the waiting line at once, which is why the new entries still
    // carry 250 ms.
    model.setActive(false);
    model.setActive(true);
    // One connection past the bound costs one row: c5 leaves row 0, and c1005 is inserted at row
    // 999.
    QCOMPARE(log.entries.join(u'|'), QStringLiteral("250:insert 0-999|250:remove 0-0|250:insert 999-999"));

    const QModelIndex last = model.index(bound - 1);
    QCOMPARE(model.data(last, ConnectionListModel::ConnectionIdRole).toString(), QStringLiteral("c1005"));
    // c0 to c5 are gone by now, so the oldest row is c6.
    QCOMPARE(model.data(model.index(0), ConnectionListModel::ConnectionIdRole).toString(),
             QStringLiteral("c6"));
    QCOMPARE(model.data(last, ConnectionListModel::HostRole).toString(), QStringLiteral("host1005.example"));
    // The role joins the destination address and port with a colon, as plain text.
    QCOMPARE(model.data(last, ConnectionListModel::DestinationRole).toString(),
             QStringLiteral("10.0.0.1005:443"));
    QCOMPARE(model.data(last, ConnectionListModel::ChainsRole).toStringList(),
             (QStringList{QStringLiteral("node"), QStringLiteral("group")}));
    QCOMPARE(model.data(last, ConnectionListModel::DownloadRole).toLongLong(), qint64(20100));
    QCOMPARE(model.data(last, ConnectionListModel::StartRole).toDateTime(),
             QDateTime(QDate(2026, 1, 1), QTime(10, 0, 45), Qt::UTC));
    // This role hands over the whole connection as nested maps, so fields without a role of their
    // own can be reached too.
    const QVariantMap whole = model.data(last, ConnectionListModel::ConnectionRole).toMap();
    QCOMPARE(whole.value(QStringLiteral("rule")).toString(), QStringLiteral("Match"));
    QCOMPARE(whole.value(QStringLiteral("metadata")).toMap().value(QStringLiteral("network")).toString(),
             QStringLiteral("tcp"));
    // Role names are what delegates declare; none may repeat.
    const auto names = model.roleNames();
    // A set collapses equal names, so a repeated one would make it smaller than the role table.
    QCOMPARE(QSet<QByteArray>(names.cbegin(), names.cend()).size(), names.size());
}

void StreamModelsTest::screensBindTheModels() {
    ManualClockScope clock;
    RecordsScope records;
    CellContainer cells;
    // The QML below creates its models without naming a container, so the service is installed
    // before any of them exist.
    auto installed = installService(cells);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Marovane.App
        Item {
            property bool shown: false
            property alias rows: view.count
            property alias modelCount: logs.count
            LogListModel { id: logs; active: shown }
            ConnectionListModel { id: connections; active: shown }
            ListView {
                id: view
                width: 100; height: 1000
                model: logs
                delegate: Text {
                    required property string payload
                    required property string logLevel
                    text: logLevel + " " + payload
                    textFormat: Text.PlainText
                }
            }
        })",
                      QUrl(QStringLiteral("qrc:/tst_providers/Streams.qml")));
    // Declared after the engine, so the QML objects are destroyed before the engine they belong
    // to.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    for (int i = 0; i < 3; ++i)
        cells.notifier(logsProvider)->addLog(line(i));
    // Far longer than the batch interval, to show that a model with "active" set to false really
    // holds its rows back.
    clock.clock.advance(std::chrono::seconds(1));
    QCOMPARE(root->property("modelCount").toInt(), 0);
    root->setProperty("shown", true);
    // The three lines appear as soon as the property changes, with no further advance of the
    // clock.
    QCOMPARE(root->property("modelCount").toInt(), 3);
    // The view may update its own count only once the event loop runs, so this check retries in
    // real time instead of using the manual clock.
    QTRY_COMPARE(root->property("rows").toInt(), 3);
}

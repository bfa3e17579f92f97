/*
 * Exercises CellContainer with the sample cells: a test builds a container, writes through
 * notifiers, then compares what listeners heard, how often cell bodies ran and what the sample
 * store holds. Discarding an unwatched cell waits for a later turn, and here a turn comes when the
 * test calls runDue on its ManualClockScope, so a cell's end falls at a chosen point. The store
 * and g_computes are shared by the whole process, so a test that uses one resets it before the
 * first cell is built. After that the container must build its cells from the store, and writes
 * travel from notifier to store to listeners.
 */
#include "providers_tests.h"
#include "test_cells.h"

#include "common/diagnostic_exceptions.h"
#include "support/diagnostic_sink.h"
#include "support/manual_clock.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace mv;
using namespace mv::test;

namespace {

/// Failures handed to the observer, by cell name.
struct FailureLog {
    // Gets one name per report, so comparing the whole list also shows a failure that was reported
    // twice.
    QStringList names;
    CellContainer::FailureObserver observer() {
        // The lambda captures this, so the log has to outlive the container that holds the
        // observer. Locals are destroyed in reverse order, so the log must be declared before the
        // container. The exception and the trace are dropped, since a test compares names.
        return [this](const QString &name, std::exception_ptr, StackTrace) { names << name; };
    }
};

// Being global, it can be raised from cell bodies that capture nothing.
int g_computes = 0;

/// A notifier that needs a service: it has no default constructor.
class GreetingNotifier : public Notifier<QString> {
public:
    // The greeting stands for a service that only the container's owner can supply. Without a
    // default constructor the container cannot make this notifier itself, so a maker has to be
    // given through provide.
    explicit GreetingNotifier(QString greeting) : m_greeting(std::move(greeting)) {}
    QString build() override {
        // A plain cell has no argument, and asking for one throws StateError. The catch leaves the
        // pointer null, which lets one class serve both the plain cell and the family: greeting
        // "hello" stays "hello", while "number" with argument 1 becomes "number 1".
        const int *arg = nullptr;
        try {
            arg = &this->arg<int>();
        } catch (const StateError &) {
        }
        return arg ? m_greeting + u' ' + QString::number(*arg) : m_greeting;
    }

private:
    QString m_greeting;
};

const auto greetingProvider = notifierCell<GreetingNotifier>(QStringLiteral("greetingProvider"));
const NotifierFamily<GreetingNotifier, int> numberedGreetingProvider{
    QStringLiteral("numberedGreetingProvider")};

} // namespace

void CellContainerTest::listenerHearsOnlyValueChanges_data() {
    // The kind picks the write made in the test body. Notifications and writes have separate
    // columns because they are counted in different places, by the listener and by the store.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("notifications");
    QTest::addColumn<int>("writes");
    QTest::newRow("same integer") << "count-same" << 0 << 0;
    QTest::newRow("other integer") << "count-other" << 1 << 1;
    QTest::newRow("same text") << "text-same" << 0 << 0;
    QTest::newRow("other text") << "text-other" << 1 << 1;
    QTest::newRow("equal list") << "items-equal" << 0 << 0;
    QTest::newRow("other list") << "items-other" << 1 << 1;
    // NaN is not equal to itself, so the second write counts as a change like the first: two
    // notifications and two record writes.
    QTest::newRow("NaN twice") << "nan" << 2 << 2;
}

void CellContainerTest::listenerHearsOnlyValueChanges() {
    QFETCH(QString, kind);
    QFETCH(int, notifications);
    QFETCH(int, writes);
    ManualClockScope clock;
    resetSampleStore();
    // Filled before the container exists, so the cells build from these values. The "same" and
    // "equal" rows write 7, "a" and the one-item list again and must therefore change nothing.
    sampleStore.record = {7, QStringLiteral("a"), 0.5, false, {QStringLiteral("x")}};
    CellContainer cells;
    int heard = 0;
    // Generic, so that one counter serves cells of four value types.
    auto count = [&](const auto *, const auto &) { ++heard; };
    std::vector<Subscription> subs;
    subs.push_back(cells.listen<int>(countProvider, count));
    subs.push_back(cells.listen<QString>(textProvider, count));
    subs.push_back(cells.listen<double>(ratioProvider, count));
    subs.push_back(cells.listen<std::vector<QString>>(itemsProvider, count));
    QCOMPARE(sampleStore.writes, 0); // building reads only

    // A row triggers just the write its kind names, so the totals below belong to that write
    // alone: "count-other" puts 8 over 7 and gives one notification and one record write.
    if (kind == "count-same") cells.notifier(countProvider)->setValue(7);
    if (kind == "count-other") cells.notifier(countProvider)->setValue(8);
    if (kind == "text-same") cells.notifier(textProvider)->setValue(QStringLiteral("a"));
    if (kind == "text-other") cells.notifier(textProvider)->setValue(QStringLiteral("b"));
    if (kind == "items-equal") cells.notifier(itemsProvider)->setValue({QStringLiteral("x")});
    if (kind == "items-other")
        cells.notifier(itemsProvider)->setValue({QStringLiteral("x"), QStringLiteral("y")});
    if (kind == "nan") {
        cells.notifier(ratioProvider)->setValue(std::numeric_limits<double>::quiet_NaN());
        cells.notifier(ratioProvider)->setValue(std::numeric_limits<double>::quiet_NaN());
        QVERIFY(std::isnan(sampleStore.record.ratio));
    }
    QCOMPARE(heard, notifications);
    QCOMPARE(sampleStore.writes, writes);
}

void CellContainerTest::listenersSeeRecordAlreadyWritten() {
    ManualClockScope clock;
    resetSampleStore();
    CellContainer cells;
    const auto doubled = computedCell(QStringLiteral("doubledProvider"),
                                      [](CellRef &ref) { return ref.watch(countProvider) * 2; });
    // Both listeners append the count found in the record, not the value handed to them. A 3 thus
    // proves that the record was written before the listener ran; a 0 would mean the notification
    // came first.
    std::vector<int> seenInRecord;
    std::vector<std::pair<int, int>> changes;
    auto s1 = cells.listen<int>(countProvider, [&](const int *previous, const int &next) {
        seenInRecord.push_back(sampleStore.record.count);
        // The -1 marks a missing previous value. The pair expected below is {0, 3}, so the
        // listener was given the old value along with the new one.
        changes.emplace_back(previous ? *previous : -1, next);
    });
    auto s2 = cells.listen<int>(
        doubled, [&](const int *, const int &) { seenInRecord.push_back(sampleStore.record.count); });
    cells.notifier(countProvider)->setValue(3);
    QCOMPARE(seenInRecord, (std::vector<int>{3, 3}));
    QCOMPARE(changes, (std::vector<std::pair<int, int>>{{0, 3}}));

    // Listening with an immediate call hands the current value first.
    std::vector<int> immediate;
    auto s3 = cells.listen<int>(
        doubled,
        [&](const int *previous, const int &next) {
            // No change lies behind an immediate call, so there is no previous value to hand over.
            // The value is 6, twice the 3 written above.
            QVERIFY(!previous);
            immediate.push_back(next);
        },
        true);
    QCOMPARE(immediate, (std::vector<int>{6}));
}

void CellContainerTest::dependenciesAreRecordedOnEachCompute() {
    ManualClockScope clock;
    resetSampleStore();
    CellContainer cells;
    g_computes = 0;
    // Reads the count while the flag is on, the text's length otherwise.
    const auto branch = computedCell(QStringLiteral("branchProvider"), [](CellRef &ref) {
        ++g_computes;
        return ref.watch(flagProvider) ? ref.watch(countProvider) : int(ref.watch(textProvider).size());
    });
    std::vector<int> heard;
    auto sub = cells.listen<int>(branch, [&](const int *, const int &next) { heard.push_back(next); });
    // Listening builds the cell once but calls the listener only for later changes, so heard is
    // still empty here.
    QCOMPARE(g_computes, 1);
    cells.notifier(countProvider)->setValue(5); // not read while the flag is off
    QCOMPARE(g_computes, 1);
    // With the flag off the cell follows the text, so "abc" gives 3. Turning the flag on switches
    // it to the count, already 5 by the earlier unheard write, and the next write gives 9.
    cells.notifier(textProvider)->setValue(QStringLiteral("abc"));
    cells.notifier(flagProvider)->setValue(true);
    cells.notifier(countProvider)->setValue(9);
    QCOMPARE(heard, (std::vector<int>{3, 5, 9}));
    // Recomputes from the text, still three characters long, and drops the dependency on the
    // count.
    cells.notifier(flagProvider)->setValue(false);
    // Taken after the flag was written, so the recompute that the flag itself caused is not held
    // against the next write.
    const int before = g_computes;
    cells.notifier(countProvider)->setValue(1); // the old branch no longer reaches the cell
    QCOMPARE(g_computes, before);
    QCOMPARE(heard, (std::vector<int>{3, 5, 9, 3}));
    // The cell the branch switched away from is discarded on a later turn.
    clock.clock.runDue();
    QVERIFY(!cells.exists(countProvider));
    QVERIFY(cells.exists(textProvider));
}

void CellContainerTest::diamondRecomputesOnceWithConsistentInputs() {
    ManualClockScope clock;
    resetSampleStore();
    CellContainer cells;
    g_computes = 0;
    const auto plusOne = computedCell(QStringLiteral("plusOneProvider"),
                                      [](CellRef &ref) { return ref.watch(countProvider) + 1; });
    const auto twice = computedCell(QStringLiteral("twiceProvider"),
                                    [](CellRef &ref) { return ref.watch(countProvider) * 2; });
    const auto sum = computedCell(QStringLiteral("sumProvider"), [plusOne, twice](CellRef &ref) {
        ++g_computes;
        // The two watched cells trigger the recompute; read takes the count without adding a
        // dependency. The second half of the pair thus records which n was in force when the sum
        // was made.
        return std::pair(ref.watch(plusOne) + ref.watch(twice), ref.read(countProvider));
    });
    std::vector<std::pair<int, int>> heard;
    auto sub = cells.listen<std::pair<int, int>>(
        sum, [&](const auto *, const auto &next) { heard.push_back(next); });
    for (int n : {1, 2, 5})
        cells.notifier(countProvider)->setValue(n);
    // One first build and one recompute for each of three writes. If each arm of the diamond
    // triggered its own recompute, this would be 1 + 3 * 2 = 7.
    QCOMPARE(g_computes, 4);
    // Every value seen is 3n + 1 for the n written: never half old, half new.
    QCOMPARE(heard, (std::vector<std::pair<int, int>>{{4, 1}, {7, 2}, {16, 5}}));
}

void CellContainerTest::selectionNotifiesOnlyWhenProjectionChanges() {
    ManualClockScope clock;
    resetSampleStore();
    CellContainer cells;
    g_computes = 0;
    const auto isPositive = computedCell(QStringLiteral("isPositiveProvider"), [](CellRef &ref) {
        ++g_computes;
        // The dependency is on the outcome of n > 0, not on the count, so going from 1 to 2 to 3
        // does not run the body again.
        return ref.watch(countProvider.select([](const int &n) { return n > 0; }));
    });
    std::vector<bool> heard;
    auto sub = cells.listen<bool>(isPositive, [&](const bool *, const bool &next) { heard.push_back(next); });
    std::vector<int> lengths;
    // The two template arguments are the cell's own type and the type of the projection, which is
    // what the listener receives.
    auto sub2 =
        cells.listen<QString, int>(textProvider.select([](const QString &t) { return int(t.size()); }),
                                   [&](const int *, const int &next) { lengths.push_back(next); });
    for (int n : {1, 2, 3, 0, -1})
        cells.notifier(countProvider)->setValue(n);
    for (const char *t : {"ab", "cd", "efg"})
        cells.notifier(textProvider)->setValue(QString::fromLatin1(t));
    QCOMPARE(g_computes, 3); // first build, then 0 → 1 and 3 → 0 only
    // The false of the first build is not heard, since no immediate call was asked for. The step
    // from 0 to -1 leaves the projection false and stays silent.
    QCOMPARE(heard, (std::vector<bool>{true, false}));
    // "ab" is heard as 2, "cd" has the same length and is silent, "efg" is heard as 3.
    QCOMPARE(lengths, (std::vector<int>{2, 3}));
}

void CellContainerTest::familyMembersAreSharedAndDisposedOnLaterTurn() {
    ManualClockScope clock;
    resetSampleStore();
    CellContainer cells;
    // Handles are equal when their arguments are, so a caller may call the family again wherever
    // it needs the member instead of keeping the handle.
    QVERIFY(entryProvider(QStringLiteral("a")) == entryProvider(QStringLiteral("a")));
    QVERIFY(!(entryProvider(QStringLiteral("a")) == entryProvider(QStringLiteral("b"))));
    QCOMPARE(entryProvider(QStringLiteral("a")).text(), QStringLiteral("entryProvider(a)"));

    auto first = cells.notifier(entryProvider(QStringLiteral("a")));
    QCOMPARE(cells.notifier(entryProvider(QStringLiteral("a"))), first);
    // The listener does nothing; it is there to keep member "a" watched until close.
    auto sub = cells.listen<int>(entryProvider(QStringLiteral("a")), [](const int *, const int &) {});
    first->setValue(4);
    // Member "b" never gets a listener, so the turn that discards "a" after its close takes "b"
    // too.
    cells.notifier(entryProvider(QStringLiteral("b")))->setValue(9);
    QCOMPARE(cells.read(entryProvider(QStringLiteral("a"))), 4);
    QCOMPARE(cells.read(entryProvider(QStringLiteral("b"))), 9);

    // Unwatched: still there for the rest of this turn, gone on the next.
    sub.close();
    QVERIFY(cells.exists(entryProvider(QStringLiteral("a"))));
    clock.clock.runDue();
    QVERIFY(!cells.exists(entryProvider(QStringLiteral("a"))));
    QVERIFY(!cells.exists(entryProvider(QStringLiteral("b"))));
    QVERIFY(!first->mounted());
    // Used again: a new notifier, built from the record.
    auto second = cells.notifier(entryProvider(QStringLiteral("a")));
    QVERIFY(second != first);
    // The 4 was written through the first notifier. Its cell is gone by now, so the value can only
    // have come back from the record.
    QCOMPARE(second->state(), 4);
}

void CellContainerTest::notifierOfDisposedCellStillWritesRecord() {
    ManualClockScope clock;
    resetSampleStore();
    CellContainer cells;
    auto stale = cells.notifier(countProvider);
    auto staleEntry = cells.notifier(entryProvider(QStringLiteral("k")));
    // Neither cell has a listener, so this turn discards both while the test still holds their
    // notifiers.
    clock.clock.runDue();
    QVERIFY(!stale->mounted());

    // A plain write needs no present value, so it can reach the record without a live cell. state
    // and update, tried below, need that value and throw instead.
    stale->setValue(42);
    staleEntry->setValue(5);
    QCOMPARE(sampleStore.record.count, 42);
    QCOMPARE(sampleStore.entries.at(QStringLiteral("k")), 5);
    QVERIFY_THROWS_EXCEPTION(ProviderDisposedError, stale->state());
    QVERIFY_THROWS_EXCEPTION(ProviderDisposedError, stale->update([](int n) { return n + 1; }));
    // Builds a new cell, which starts from the 42 that the stale notifier left in the record.
    QCOMPARE(cells.read(countProvider), 42);

    // A notifier never attached to a cell cannot be used at all.
    CountNotifier loose;
    QVERIFY(!loose.mounted());
    QVERIFY_THROWS_EXCEPTION(ProviderDisposedError, loose.state());
}

void CellContainerTest::providedNotifiersAreBuiltWithTheirServices() {
    ManualClockScope clock;
    {
        // A container nobody told how to build the notifier refuses the cell.
        CellContainer bare;
        QVERIFY_THROWS_EXCEPTION(StateError, bare.read(greetingProvider));
        QVERIFY_THROWS_EXCEPTION(StateError, bare.read(numberedGreetingProvider(1)));
    }
    CellContainer cells;
    int made = 0;
    // Both makers raise the same counter, so made is the number of notifiers built by the whole
    // container.
    cells.provide(greetingProvider, [&made] {
        ++made;
        return std::make_shared<GreetingNotifier>(QStringLiteral("hello"));
    });
    cells.provide(numberedGreetingProvider, [&made] {
        ++made;
        return std::make_shared<GreetingNotifier>(QStringLiteral("number"));
    });
    QCOMPARE(cells.read(greetingProvider), QStringLiteral("hello"));
    // Reading does not watch a cell, but the unwatched cell lasts until the next turn, so the
    // second read finds the notifier made by the first.
    QCOMPARE(cells.read(greetingProvider), QStringLiteral("hello"));
    QCOMPARE(made, 1); // one notifier per live cell
    // Every member of a family is made by the family's maker, with its argument.
    QCOMPARE(cells.read(numberedGreetingProvider(1)), QStringLiteral("number 1"));
    QCOMPARE(cells.read(numberedGreetingProvider(2)), QStringLiteral("number 2"));
    QCOMPARE(made, 3);
    // A cell discarded and used again gets a new notifier from the maker.
    clock.clock.runDue();
    QCOMPARE(cells.read(greetingProvider), QStringLiteral("hello"));
    // The four are "hello", "number 1", "number 2", and "hello" again, whose first notifier went
    // with its unwatched cell in the turn just run.
    QCOMPARE(made, 4);
}

void CellContainerTest::failingCellIsReportedOnceAndOthersWork() {
    ManualClockScope clock;
    resetSampleStore();
    DiagnosticSink sink;
    CellContainer cells(CellContainer::errorObserver());
    // Throws for a negative count and otherwise passes the count on, so one write breaks the cell
    // and a later one mends it.
    const auto failing = computedCell(QStringLiteral("failingProvider"), [](CellRef &ref) {
        const int n = ref.watch(countProvider);
        if (n < 0) throw FormatError(QStringLiteral("negative count"));
        return n;
    });
    const auto left = computedCell(QStringLiteral("leftProvider"),
                                   [failing](CellRef &ref) { return ref.watch(failing) + 1; });
    // left and right both depend on the failing cell, so one fault reaches two listeners. The
    // report must still be made once, under the name of the cell where the fault arose.
    const auto right = computedCell(QStringLiteral("rightProvider"),
                                    [failing](CellRef &ref) { return ref.watch(failing) + 2; });
    const auto other = computedCell(QStringLiteral("otherProvider"),
                                    [](CellRef &ref) { return ref.watch(textProvider).size(); });
    std::vector<int> heard;
    int errors = 0;
    auto onError = [&](std::exception_ptr, const StackTrace &) { ++errors; };
    // The false declines the immediate call; it has to be spelled out because the error handler
    // comes after it.
    auto s1 = cells.listen<int>(
        left, [&](const int *, const int &n) { heard.push_back(n); }, false, onError);
    auto s2 = cells.listen<int>(
        right, [&](const int *, const int &n) { heard.push_back(n); }, false, onError);
    auto s3 = cells.listen<qsizetype>(other, [](const qsizetype *, const qsizetype &) {});

    cells.notifier(countProvider)->setValue(-1);
    QCOMPARE(errors, 2);
    QCOMPARE(sink.events.size(), std::size_t(1));
    QCOMPARE(sink.events.front().title,
             ProviderErrorObserver::kMessage + QStringLiteral(" [failingProvider]"));
    // A failed cell throws its own exception to a reader, with the type unchanged.
    QVERIFY_THROWS_EXCEPTION(FormatError, cells.read(failing));
    cells.notifier(textProvider)->setValue(QStringLiteral("fine"));
    // The cell that depends on the text alone goes on working: "fine" has length 4.
    QCOMPARE(cells.read(other), qsizetype(4));

    cells.notifier(countProvider)->setValue(3); // recovers
    // 3 + 1 and 3 + 2 are the first values heard. The failed write reached the listeners through
    // onError and added nothing here.
    QCOMPARE(heard, (std::vector<int>{4, 5}));
    QCOMPARE(sink.events.size(), std::size_t(1));

    // Refusals that are not faults are not reported; a cell without a name is.
    const auto refused =
        computedCell(QString(), [](CellRef &) -> int { throw AuthException(QStringLiteral("领取奖励")); });
    const auto unnamed = computedCell(QString(), [](CellRef &) -> int { throw StateError("broken"); });
    QVERIFY_THROWS_EXCEPTION(AuthException, cells.read(refused));
    QVERIFY_THROWS_EXCEPTION(StateError, cells.read(unnamed));
    QCOMPARE(sink.events.size(), std::size_t(2));
    QCOMPARE(sink.events.back().title,
             ProviderErrorObserver::kMessage + QStringLiteral(" [unnamed_provider]"));
}

void CellContainerTest::keepAliveAndInvalidate() {
    ManualClockScope clock;
    resetSampleStore();
    CellContainer cells;
    int disposed = 0;
    const auto kept = computedCell(
        QStringLiteral("globalUserProvider"),
        [&disposed](CellRef &ref) {
            // The clean-up belongs to one build of the cell, so a rebuild runs it as well. That is
            // why disposed is 1 at the end although the cell still exists.
            ref.onDispose([&disposed] { ++disposed; });
            return ref.watch(countProvider);
        },
        CellLife::keepAlive);
    std::optional<KeepAliveLink> link;
    const auto held = computedCell(QStringLiteral("heldProvider"), [&link](CellRef &ref) {
        // The body hands the link out to the test, which thereby decides how long the unwatched
        // cell lives.
        link.emplace(ref.keepAlive());
        return 1;
    });
    QCOMPARE(cells.read(kept), 0);
    QCOMPARE(cells.read(held), 1);
    clock.clock.runDue();
    QVERIFY(cells.exists(kept));
    QVERIFY(cells.exists(countProvider)); // kept alive by its dependent
    QVERIFY(cells.exists(held));
    // Letting go of the link only makes the cell eligible; it is discarded in the turn that
    // follows.
    link.reset();
    clock.clock.runDue();
    QVERIFY(!cells.exists(held));

    // A record written behind the cells' back is seen after invalidation;
    // the rebuild tells listeners, and the clean-up of the old build ran.
    std::vector<int> heard;
    auto sub = cells.listen<int>(kept, [&](const int *, const int &n) { heard.push_back(n); });
    sampleStore.record.count = 12;
    // Makes the count cell build again from the record's 12. The kept cell watches it, so it
    // rebuilds too and its listener hears 12.
    cells.invalidate(countProvider);
    QCOMPARE(heard, (std::vector<int>{12}));
    QCOMPARE(disposed, 1);
    QCOMPARE(sampleStore.writes, 1); // the change test wrote the same content back
}

namespace {
// Shared by the test and the cell body, so the test can put in a fresh Completer and the body's
// next run awaits that one.
struct Pending {
    Completer<int> answer;
};

// The parameters are copied into the coroutine's frame, but what the two pointers refer to must
// outlive the wait. The result is stored only when the future is ready, so an empty optional means
// it is still waiting.
QCoro::Task<void> awaitFirst(CellContainer *cells, Cell<AsyncValue<int>> cell, std::optional<int> *out) {
    *out = co_await cells->future<int>(cell);
}
} // namespace

void CellContainerTest::asynchronousCells() {
    ManualClockScope clock;
    resetSampleStore();
    FailureLog failures;
    CellContainer cells(failures.observer());
    auto pending = std::make_shared<Pending>();
    const auto remote =
        futureCell(QStringLiteral("remoteProvider"), [pending](CellRef &ref) -> QCoro::Task<int> {
            // Watched before the first suspension and kept in the coroutine's frame, so the answer
            // is added to the count as it stood when this build began.
            const int base = ref.watch(countProvider);
            const int answer = co_await pending->answer;
            if (answer < 0) throw FormatError(QStringLiteral("bad answer"));
            co_return base + answer;
        });
    QStringList states;
    auto sub = cells.listen<AsyncValue<int>>(
        remote,
        [&](const AsyncValue<int> *, const AsyncValue<int> &v) {
            // Loading is asked first because a rebuilding cell can be loading and still hold its
            // earlier value; testing the value first would record the old number again.
            states << (v.isLoading()  ? QStringLiteral("loading")
                       : v.hasError() ? QStringLiteral("error")
                                      : QString::number(*v.value));
        },
        true);
    QCOMPARE(states, QStringList{QStringLiteral("loading")});
    pending->answer.complete(10);
    QCOMPARE(states, (QStringList{QStringLiteral("loading"), QStringLiteral("10")}));

    // A rebuild keeps the previous value readable while loading, and a
    // failure reaches the observer under the cell's name.
    pending->answer = Completer<int>();
    // The fresh Completer has to be in place before this write, because the write starts the
    // rebuild, and the rebuild would otherwise find the answer already completed.
    cells.notifier(countProvider)->setValue(1);
    QCOMPARE(states.last(), QStringLiteral("loading"));
    QCOMPARE(cells.read(remote).value, std::optional<int>(10));
    pending->answer.complete(-1);
    QCOMPARE(states.last(), QStringLiteral("error"));
    QCOMPARE(failures.names, QStringList{QStringLiteral("remoteProvider")});

    // Awaiting the first value of a fresh build.
    pending->answer = Completer<int>();
    cells.notifier(countProvider)->setValue(2);
    std::optional<int> awaited;
    // The task starts running at the call and stops at its co_await, so control returns here with
    // the result still missing. Dropping the returned task does not stop it.
    awaitFirst(&cells, remote, &awaited);
    QVERIFY(!awaited);
    pending->answer.complete(5);
    // 2 + 5: the future waited for the build that the last write started and did not settle for
    // the earlier failure.
    QCOMPARE(awaited, std::optional<int>(7));
}

// The meta-object code of the suite's header, compiled in this file's batch instead of alone.
#include "moc_providers_tests.cpp"

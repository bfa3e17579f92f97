/*
 * Checks that a view-model's plain members keep step with the cells it follows and that destroying
 * it releases them. follow hands over the present value at once and later changes as they come, so
 * the members are set when the constructor ends. increment writes through the notifier, and the
 * new count returns by the same callback.
 */
#include "providers_tests.h"
#include "test_cells.h"

#include "providers/cell_view_model.h"
#include "support/manual_clock.h"

#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {

/// A screen's view-model over two cells.
class CounterViewModel : public CellViewModel {
public:
    explicit CounterViewModel(CellContainer &c) : CellViewModel(nullptr, &c) {
        follow(countProvider, [this](const int &n) { count = n; });
        // The upper-cased text is what gets compared, so "HI" after "hi" is no change.
        follow(textProvider.select([](const QString &t) { return t.toUpper(); }), [this](const QString &t) {
            shout = t;
            ++shoutChanges;
        });
    }
    void increment() {
        cells().notifier(countProvider)->update([](int n) { return n + 1; });
    }

    int count = -1;
    QString shout;
    int shoutChanges = 0;
};

} // namespace

void CellViewModelTest::viewModelFollowsCells() {
    ManualClockScope clock;
    resetSampleStore();
    sampleStore.record.count = 4;
    CellContainer cells;
    {
        CounterViewModel vm(cells);
        QCOMPARE(vm.count, 4);
        vm.increment();
        QCOMPARE(vm.count, 5);
        QCOMPARE(sampleStore.record.count, 5);
        cells.notifier(textProvider)->setValue(QStringLiteral("hi"));
        cells.notifier(textProvider)->setValue(QStringLiteral("HI")); // same projection
        QCOMPARE(vm.shout, QStringLiteral("HI"));
        QCOMPARE(vm.shoutChanges, 2); // the first value, then one change
    }
    clock.clock.runDue();
    QVERIFY(!cells.exists(countProvider));
}

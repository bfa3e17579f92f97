/*
 * Checks how a screen follows cells, once from QML through CellWatch and once from C++ through a
 * view-model. The container is installed as a service and the cells are registered by name before
 * the QML is created, since the QML text names its cells and nothing else. Values then flow from
 * notifier to watch to label, and a cell that loses its last watcher goes a turn later.
 */
#include "providers_tests.h"
#include "test_cells.h"

#include "providers/cell_registry.h"
#include "providers/cell_view_model.h"
#include "support/manual_clock.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace mv;
using namespace mv::test;

namespace {

// Installs the container as the CellContainer service for the lifetime of this object. It is
// declared before the QML engine and the root item, so both are destroyed while the service is
// still installed.
struct ContainerScope {
    explicit ContainerScope(CellContainer &c) : installed(c) {}
    ServiceInstall<CellContainer> installed;
};

/// A screen's view-model over two cells.
class CounterViewModel : public CellViewModel {
public:
    explicit CounterViewModel(CellContainer &c) : CellViewModel(nullptr, &c) {
        follow(countProvider, [this](const int &n) { count = n; });
        // The callback runs when the upper-cased text changes, so shoutChanges counts changes of
        // the projection and not writes to the cell.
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

void CellWatchTest::labelFollowsCell() {
    ManualClockScope clock;
    resetSampleStore();
    sampleStore.record.text = QStringLiteral("first");
    sampleStore.entries[QStringLiteral("b")] = 2;
    CellContainer cells;
    ContainerScope scope(cells);
    // Names used in the QML are looked up among the registered cells. noSuchProvider is left
    // unregistered on purpose, so that its watch has an error to show.
    CellRegistry::addCell(textProvider);
    CellRegistry::addFamily(entryProvider);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import Marovane.App
        Item {
            property alias labelText: label.text
            property alias entryText: entryLabel.text
            property alias entryArg: entry.arg
            CellWatch { id: watch; cell: "textProvider" }
            CellWatch { id: entry; cell: "entryProvider"; arg: "b" }
            CellWatch { id: missing; objectName: "missing"; cell: "noSuchProvider" }
            Label { id: label; text: watch.value }
            Label { id: entryLabel; text: "entry " + entry.value }
        })",
                      QUrl(QStringLiteral("qrc:/tst_providers/Watch.qml")));
    // Held by a unique_ptr so that the test can destroy the whole screen at a chosen moment with
    // reset.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    QCOMPARE(root->property("labelText").toString(), QStringLiteral("first"));
    QCOMPARE(root->property("entryText").toString(), QStringLiteral("entry 2"));
    auto *missing = root->findChild<QObject *>(QStringLiteral("missing"));
    QVERIFY(missing);
    // An unknown name does not keep the component from loading; the watch carries the error and
    // the other labels still work.
    QVERIFY(missing->property("error").toString().contains(QStringLiteral("noSuchProvider")));

    cells.notifier(textProvider)->setValue(QStringLiteral("second"));
    QCOMPARE(root->property("labelText").toString(), QStringLiteral("second"));
    QCOMPARE(sampleStore.record.text, QStringLiteral("second"));

    // Another argument follows another member; the old one is released.
    cells.notifier(entryProvider(QStringLiteral("c")))->setValue(30);
    // The alias sets arg on the entry watch, so the label goes from "entry 2" to "entry 30" within
    // the same turn.
    root->setProperty("entryArg", QStringLiteral("c"));
    QCOMPARE(root->property("entryText").toString(), QStringLiteral("entry 30"));
    clock.clock.runDue();
    QVERIFY(!cells.exists(entryProvider(QStringLiteral("b"))));

    // The screen goes away: so do the cells only it watched, a turn later.
    root.reset();
    QVERIFY(cells.exists(textProvider));
    clock.clock.runDue();
    QVERIFY(!cells.exists(textProvider));
}

void CellWatchTest::viewModelFollowsCells() {
    ManualClockScope clock;
    resetSampleStore();
    sampleStore.record.count = 4;
    CellContainer cells;
    {
        CounterViewModel vm(cells);
        QCOMPARE(vm.count, 4);
        // The view-model's count is not set by increment itself; the 5 comes back through the
        // follow callback after the record was written.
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

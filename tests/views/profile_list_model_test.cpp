/*
 * Changes the profile list and the current id step by step and compares the signals of the list
 * model, as text, with the exact ones expected. Changes enter through the notifiers of the cells,
 * the model answers with row signals, and the recorder hands over those gathered since the last
 * take. The steps build on each other, so their order matters.
 */
#include "model_recorder.h"
#include "views_tests.h"

#include "providers/config_cells.h"
#include "support/manual_clock.h"
#include "views/models/profile_list_model.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {

Profile profile(const QString &id, const QString &label) {
    Profile p;
    p.id = id;
    p.label = label;
    return p;
}

} // namespace

void ProfileListModelTest::profileChangesGiveExactRowSignals() {
    ManualClockScope clock;
    stateRecords() = StateRecords();
    CellContainer cells;
    ProfileListModel model(nullptr, &cells);
    QAbstractItemModelTester tester(&model);
    ModelRecorder log(model);
    // Hands over a whole new list, as copies; the model itself has to find which rows differ.
    auto set = [&](std::vector<Profile> profiles) {
        cells.notifier(profilesProvider)->setValue(std::move(profiles));
    };
    auto label = [&](int row) {
        return model.data(model.index(row), ProfileListModel::LabelRole).toString();
    };
    auto current = [&](int row) {
        return model.data(model.index(row), ProfileListModel::CurrentRole).toBool();
    };

    Profile a = profile(QStringLiteral("a"), QStringLiteral("Work"));
    Profile b = profile(QStringLiteral("b"), QStringLiteral("Home"));
    Profile c = profile(QStringLiteral("c"), QStringLiteral("Travel"));
    set({a, b});
    QCOMPARE(log.take(), QStringList{"insert 0-1"});
    cells.notifier(currentProfileIdProvider)->setValue(QStringLiteral("b"));
    // No profile was current before, so no other row loses the mark.
    QCOMPARE(log.take(), QStringList{"change 1-1 current"});
    QVERIFY(!current(0) && current(1));

    // An update of one profile finishes: that row only.
    b.isUpdating = true;
    set({a, b});
    QCOMPARE(log.take(), QStringList{"change 1-1 isUpdating"});
    b.isUpdating = false;
    b.lastUpdateDate = DateTime::local(2026, 1, 2, 3, 4, 5);
    b.label = QStringLiteral("Home(1)");
    set({a, b});
    // Three fields changed in one call give one signal naming all three.
    QCOMPARE(log.take(), QStringList{"change 1-1 label,lastUpdateDate,isUpdating"});
    QCOMPARE(label(1), QStringLiteral("Home(1)"));

    // Added in front, removed, switched.
    set({c, a, b});
    QCOMPARE(log.take(), QStringList{"insert 0-0"});
    set({c, b});
    QCOMPARE(log.take(), QStringList{"remove 1-1"});
    cells.notifier(currentProfileIdProvider)->setValue(QStringLiteral("c"));
    // Row 1 loses the mark and row 0 gains it; being neighbours, they share one signal.
    QCOMPARE(log.take(), QStringList{"change 0-1 current"});
    QCOMPARE(label(0), QStringLiteral("Travel"));
    QCOMPARE(model.data(model.index(0), ProfileListModel::IdRole).toString(), QStringLiteral("c"));
    QCOMPARE(log.resets(), 0);
}

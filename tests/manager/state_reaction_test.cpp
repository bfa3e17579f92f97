#include "manager_tests.h"

#include "manager/geo_update_manager.h"
#include "manager/status_manager.h"
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "services/geo_auto_update_service.h"
#include "state/status_notices.h"
#include "support/manual_clock.h"

#include <QSignalSpy>
#include <QTest>

using namespace mv;
using namespace mv::test;

namespace {
GeoAutoUpdateService::Operations idleGeoOperations(int *runs) {
    GeoAutoUpdateService::Operations ops;
    ops.updateGeoData = [runs](UpdateGeoDataParams) -> QCoro::Task<QString> {
        ++*runs;
        co_return QString();
    };
    // Updated moments ago: a check never finds a run due.
    ops.readLastAttempt = [] { return std::optional<qint64>(appClock().now().toMSecsSinceEpoch()); };
    ops.writeLastAttempt = [](qint64) {};
    return ops;
}

} // namespace

void StateReactionTest::geoServiceFollowsReadinessAndSetting() {
    ManualClockScope time;
    auto &cells = cellContainer();
    int runs = 0;
    GeoAutoUpdateService service(idleGeoOperations(&runs));
    cells.notifier(appSettingProvider)->updateState([](AppSettingProps a) {
        a.geoAutoUpdate = true;
        return a;
    });
    cells.notifier(initProvider)->setValue(false);
    cells.notifier(coreStatusProvider)->setValue(CoreStatus::disconnected);
    {
        GeoUpdateManager manager(service, cells);
        QCoreApplication::processEvents();
        // Told at mount: wanted, but the core is not ready.
        QVERIFY(service.autoUpdate());
        QVERIFY(!service.coreReady());

        // Initialised alone is not ready; connected as well is.
        cells.notifier(initProvider)->setValue(true);
        QCoreApplication::processEvents();
        QVERIFY(!service.coreReady());
        cells.notifier(coreStatusProvider)->setValue(CoreStatus::connected);
        QCoreApplication::processEvents();
        QVERIFY(service.coreReady());
        QVERIFY(service.hasScheduledCheck());

        // Turning the setting off stops the checks.
        cells.notifier(appSettingProvider)->updateState([](AppSettingProps a) {
            a.geoAutoUpdate = false;
            return a;
        });
        QCoreApplication::processEvents();
        QVERIFY(!service.autoUpdate());
        QVERIFY(!service.hasScheduledCheck());

        cells.notifier(appSettingProvider)->updateState([](AppSettingProps a) {
            a.geoAutoUpdate = true;
            return a;
        });
        QCoreApplication::processEvents();
        QVERIFY(service.hasScheduledCheck());
    }
    // Unmounted: the service is paused and no longer counts the core ready.
    QVERIFY(!service.coreReady());
    QVERIFY(!service.hasScheduledCheck());
    QCOMPARE(runs, 0);
    cells.notifier(coreStatusProvider)->setValue(CoreStatus::disconnected);
    cells.notifier(initProvider)->setValue(false);
}

void StateReactionTest::statusManagerPlacesCardAndChip() {
    ManualClockScope time;
    auto &cells = cellContainer();
    cells.notifier(viewSizeProvider)->setValue(ViewSize{1000, 700});
    cells.notifier(versionProvider)->setValue(0);
    StatusNoticeModel notices;
    StatusManager manager(notices, cells);
    QSignalSpy chip(&notices, &StatusNoticeModel::loadingChipVisibleChanged);

    // 8 below the header: 56 high, 84 in the narrow layout of a newer system.
    QCOMPARE(notices.topOffset(), 64.0);
    cells.notifier(loadingProvider)->start();
    QVERIFY(!notices.loadingChipVisible()); // a wide window shows no chip, even while loading
    cells.notifier(viewSizeProvider)->setValue(ViewSize{500, 450});
    QVERIFY(notices.loadingChipVisible());
    QCOMPARE(notices.topOffset(), 64.0);
    cells.notifier(versionProvider)->setValue(11);
    QCOMPARE(notices.topOffset(), 92.0);
    cells.notifier(viewSizeProvider)->setValue(ViewSize{1000, 700});
    QCOMPARE(notices.topOffset(), 64.0);
    QVERIFY(!notices.loadingChipVisible());
    cells.notifier(viewSizeProvider)->setValue(ViewSize{500, 450});
    cells.notifier(loadingProvider)->stop();
    time.clock.advance(1s); // the flag is held 1 s from its start
    QVERIFY(!notices.loadingChipVisible());
    QCOMPARE(chip.count(), 4);
    cells.notifier(versionProvider)->setValue(0);
    cells.notifier(viewSizeProvider)->setValue(ViewSize{1000, 700});
}

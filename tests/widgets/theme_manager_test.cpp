/*
 * Checks how the theme manager carries the theme settings and the platform's brightness into a Ui.
 * The tests write to the cells first, then build a Ui and a manager bound to both, and afterwards
 * change the cells and read the Ui straight away, so updates must arrive without an event loop
 * turn. The two tests that write the theme setting end by putting the default back.
 */
#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "widgets/theme_manager.h"
#include "widgets/ui.h"
#include "widgets_tests.h"

#include <QTest>

#include <limits>

using namespace mv;

// The chosen factor, the setting's or the system's, is held between 0.8 and 1.4.
void ThemeManagerTest::textScale_data() {
    QTest::addColumn<bool>("enable");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("system");
    QTest::addColumn<double>("expected");
    QTest::newRow("setting off follows the system") << false << 1.3 << 1.25 << 1.25;
    QTest::newRow("setting on wins") << true << 1.3 << 1.0 << 1.3;
    QTest::newRow("too large clamped") << true << 3.0 << 1.0 << 1.4;
    QTest::newRow("too small clamped") << true << 0.1 << 1.0 << 0.8;
    // The limits apply to the system's factor as well: 2.0 becomes 1.4 even with the setting off.
    QTest::newRow("huge system factor clamped") << false << 1.0 << 2.0 << 1.4;
    // NaN fails every comparison, so a plain clamp could let it through; the result here has to be
    // 1.0.
    QTest::newRow("not a number") << true << std::numeric_limits<double>::quiet_NaN() << 1.0 << 1.0;
}

void ThemeManagerTest::textScale() {
    QFETCH(bool, enable);
    QFETCH(double, scale);
    QFETCH(double, system);
    QFETCH(double, expected);
    QCOMPARE(ThemeManager::effectiveTextScale(TextScale{enable, scale}, system), expected);
}

void ThemeManagerTest::followsSettingsAndSystemBrightness() {
    auto &cells = cellContainer();
    auto theme = cells.notifier(themeSettingProvider);
    theme->updateState([](ThemeProps t) {
        t.themeMode = ThemeMode::system;
        t.primaryColor = 0xFF336699;
        t.textScale = {true, 1.2};
        return t;
    });
    // Set before the manager exists, so its first look at the cells must already give a light
    // theme.
    cells.notifier(systemBrightnessProvider)->setValue(Brightness::light);
    Ui ui;
    int systemReads = 0;
    // Stands in for the platform's text factor and counts how often it is asked.
    ThemeManager manager(ui, cells, [&] {
        ++systemReads;
        return 1.1;
    });
    QVERIFY(!ui.dark());
    QCOMPARE(ui.seed(), QColor::fromRgba(0xFF336699));
    QCOMPARE(ui.textScale(), 1.2);

    // "System" follows the platform; a fixed mode does not.
    cells.notifier(systemBrightnessProvider)->setValue(Brightness::dark);
    QVERIFY(ui.dark());
    theme->updateState([](ThemeProps t) {
        t.themeMode = ThemeMode::light;
        t.textScale = {false, 1.2};
        return t;
    });
    QVERIFY(!ui.dark());
    // With the setting off the stored 1.2 no longer counts and the factor of the reader above
    // applies.
    QCOMPARE(ui.textScale(), 1.1);
    // The system factor is read once only.
    theme->updateState([](ThemeProps t) {
        t.textScale = {true, 0.9};
        t.primaryColor.reset();
        return t;
    });
    QCOMPARE(ui.textScale(), 0.9);
    // Still one read after the manager's start and two later changes of the setting.
    QCOMPARE(systemReads, 1);
    // No seed of its own: the product's colour again.
    QCOMPARE(ui.seed(), QColor::fromRgba(QRgb(quint32(*defaultThemeProps().primaryColor))));
    // The next test gets its cells from the same cellContainer() call, so the setting is put back.
    theme->updateState([](ThemeProps) { return defaultThemeProps(); });
}

void ThemeManagerTest::pureBlackSettingReachesTheScheme() {
    auto &cells = cellContainer();
    auto theme = cells.notifier(themeSettingProvider);
    theme->updateState([](ThemeProps t) {
        t.themeMode = ThemeMode::dark;
        t.pureBlack = false;
        return t;
    });
    Ui ui;
    ThemeManager manager(ui, cells, [] { return 1.0; });
    QVERIFY(ui.dark());
    // The ordinary dark surface is not black already; without this the check after the switch
    // would prove nothing.
    QVERIFY(ui.surface() != QColor(Qt::black));

    theme->updateState([](ThemeProps t) {
        t.pureBlack = true;
        return t;
    });
    QVERIFY(ui.pureBlack());
    QCOMPARE(ui.surface(), QColor(Qt::black));
    // The stored setting keeps a light theme light.
    theme->updateState([](ThemeProps t) {
        t.themeMode = ThemeMode::light;
        return t;
    });
    QVERIFY(!ui.dark());
    QVERIFY(ui.surface() != QColor(Qt::black));
    theme->updateState([](ThemeProps) { return defaultThemeProps(); });
}

/*
 * Checks the Ui object and the free colour functions beside it: dialog sizes, text scaling, card
 * colours, recoloured drawings, text measuring, star outlines and derived schemes. Most tests
 * create a fresh Ui, set brightness, seed or scale, and read the values back at once, so no state
 * passes between them. Expected values are either numbers worked out in advance or roles read from
 * the same scheme. Small local helpers take apart the path text and compute contrast, so that
 * those results can be judged by geometry and by ratio instead of by exact strings.
 */
#include "widgets/ui.h"
#include "widgets_tests.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLineF>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

using mv::Ui;

// Both lengths are the window's less 40, never below 0, with a cap of 300 for the width and 500
// for the height. A window 300 wide gives 260, and one 400 high gives 360.
void UiTest::dialogContentBox_data() {
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("maxHeight");
    QTest::newRow("narrow window") << 300.0 << 800.0 << 260.0 << 500.0;
    QTest::newRow("wide and low") << 1000.0 << 400.0 << 300.0 << 360.0;
    QTest::newRow("wide and tall") << 1000.0 << 900.0 << 300.0 << 500.0;
    QTest::newRow("tiny window") << 20.0 << 30.0 << 0.0 << 0.0;
    // Infinity does not count as a very large window, which would give the cap of 500; like NaN it
    // gives 0.
    QTest::newRow("unknown size") << std::numeric_limits<double>::quiet_NaN()
                                  << std::numeric_limits<double>::infinity() << 0.0 << 0.0;
}

void UiTest::dialogContentBox() {
    QFETCH(double, w);
    QFETCH(double, h);
    QFETCH(double, width);
    QFETCH(double, maxHeight);
    Ui ui;
    QCOMPARE(ui.dialogContentWidth(w), width);
    QCOMPARE(ui.dialogContentMaxHeight(h), maxHeight);
}

// Lengths follow the text scale at half its strength. At 1.4 the factor is 1 + 0.4 / 2 = 1.2, so
// 16 becomes 19.2 and two rows of 176 become 211.2; at 0.8 the factor is 0.9.
void UiTest::lengthsFollowTheTextScale_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("inScale");
    QTest::addColumn<double>("ap16");
    QTest::addColumn<double>("rows2");
    QTest::newRow("default") << 1.0 << 1.0 << 16.0 << 176.0;
    QTest::newRow("largest") << 1.4 << 1.4 << 19.2 << 211.2;
    QTest::newRow("smallest") << 0.8 << 0.8 << 14.4 << 158.4;
    QTest::newRow("above the range is clamped") << 3.0 << 1.4 << 19.2 << 211.2;
    QTest::newRow("below the range is clamped") << 0.1 << 0.8 << 14.4 << 158.4;
}

void UiTest::lengthsFollowTheTextScale() {
    QFETCH(double, scale);
    QFETCH(double, inScale);
    QFETCH(double, ap16);
    QFETCH(double, rows2);
    Ui ui;
    QSignalSpy revisions(&ui, &Ui::revisionChanged);
    ui.setTextScale(scale);
    QCOMPARE(ui.textScale(), inScale);
    // A new Ui starts at 1.0, so setting 1.0 again must not announce a change.
    QCOMPARE(revisions.size(), inScale == 1.0 ? 0 : 1);
    // The factors have no exact binary form, hence a tolerance instead of equality.
    QVERIFY(std::abs(ui.ap(16) - ap16) < 1e-9);
    QVERIFY(std::abs(ui.baseInset() - ap16) < 1e-9);
    QVERIFY(std::abs(ui.widgetHeight(2) - rows2) < 1e-9);
    QVERIFY(std::abs(ui.apFactor() * 16 - ap16) < 1e-9);
    // The list header starts at half the base inset: 9.6 at the largest scale.
    QVERIFY(std::abs(ui.listHeaderTop(true) - ap16 / 2) < 1e-9);
    // An unknown scale is ignored and the last good one stays, rather than falling back to 1.0.
    ui.setTextScale(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(ui.textScale(), inScale);
}

void UiTest::cardColours_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void UiTest::cardColours() {
    QFETCH(bool, dark);
    Ui ui;
    ui.setDark(dark);
    // Read after setDark, so the expected roles belong to the brightness under test.
    const auto &s = ui.scheme();
    // Changes a copy and leaves the scheme's own colour alone. Of 255, 204 is 80 % and 153 is 60
    // %.
    const auto withAlpha = [](QColor c, int a) {
        c.setAlpha(a);
        return c;
    };
    // Backgrounds by type and selection.
    QCOMPARE(ui.cardBackground(ui.filledCard(), true), withAlpha(s.secondaryContainer, 204));
    QCOMPARE(ui.cardBackground(ui.filledCard(), false), s.surfaceContainerHigh);
    QCOMPARE(ui.cardBackground(ui.plainCard(), true), s.secondaryContainer);
    QCOMPARE(ui.cardBackground(ui.plainCard(), false), s.surfaceContainerLow);
    QCOMPARE(ui.cardForeground(true), s.onSecondaryContainer);
    QCOMPARE(ui.cardForeground(false), s.onSurfaceVariant);
    // A plain card hovered: primary at 153 (204 when selected); at rest the
    // highest container (primary when selected). A filled card: no border.
    QCOMPARE(ui.cardBorder(ui.plainCard(), false, true), withAlpha(s.primary, 153));
    QCOMPARE(ui.cardBorder(ui.plainCard(), true, true), withAlpha(s.primary, 204));
    QCOMPARE(ui.cardBorder(ui.plainCard(), false, false), s.surfaceContainerHighest);
    QCOMPARE(ui.cardBorder(ui.plainCard(), true, false), s.primary);
    // Only the alpha counts: a fully transparent border is not seen, whatever its colour.
    for (bool selected : {false, true})
        for (bool active : {false, true})
            QCOMPARE(ui.cardBorder(ui.filledCard(), selected, active).alpha(), 0);
    // The two brightnesses really differ.
    Ui other;
    // Guards the two rows against passing on one and the same scheme.
    other.setDark(!dark);
    QVERIFY(other.surface() != ui.surface());
}

void UiTest::drawingsRecolourOnlyBaselineUpperCase() {
    Ui ui;
    // Holds one baseline purple in upper case and again in lower case, plus three more baseline
    // colours in upper case. Only the upper-case ones may be replaced.
    const QString svg =
        QStringLiteral(R"(<svg><path fill="#6750A4"/><path fill="#6750a4"/>)"
                       R"(<path fill="#E8DEF8"/><path fill="#FDF7FF"/><path fill="#C4C7C5"/></svg>)");
    const QString out = ui.recolorSvg(svg);
    // QColor::name writes lower-case digits, so a replaced colour can be told from the upper-case
    // original.
    const auto hex = [](const QColor &c) { return c.name(QColor::HexRgb); };
    QVERIFY(out.contains(QStringLiteral("fill=\"%1\"").arg(hex(ui.primary()))));
    QVERIFY(out.contains(QStringLiteral("\"#6750a4\""))); // lower case stays
    QVERIFY(out.contains(hex(ui.secondaryContainer())));
    QVERIFY(out.contains(hex(ui.surface())));
    QVERIFY(out.contains(hex(ui.outlineVariant())));
    QVERIFY(!out.contains(QStringLiteral("#6750A4")));
    QVERIFY(!out.contains(QStringLiteral("#E8DEF8")));
    // A chosen primary is written as six lower-case digits without alpha.
    ui.setSeed(QColor(0x11, 0x22, 0x33));
    QVERIFY(ui.recolorSvg(QStringLiteral("#6750A4")).startsWith(QLatin1Char('#')));
    // One # and six digits; a form with alpha would be nine characters long.
    QCOMPARE(ui.recolorSvg(QStringLiteral("#6750A4")).size(), 7);
    QCOMPARE(ui.recolorSvg(QStringLiteral("#6750A4")), ui.recolorSvg(QStringLiteral("#6750A4")).toLower());
    // Both drawings ship with the app and come back as data URLs.
    for (const auto path : {":/assets/images/empty/proxy.svg", ":/assets/images/empty/data.svg"})
        QVERIFY2(ui.recoloredSvgUrl(QString::fromLatin1(path)).scheme() == QStringLiteral("data"), path);
    // A drawing that cannot be read gives a qrc URL instead of a data URL.
    QCOMPARE(ui.recoloredSvgUrl(QStringLiteral(":/no/such.svg")).scheme(), QStringLiteral("qrc"));
}

void UiTest::blankTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");
    QTest::newRow("null") << QString() << true;
    QTest::newRow("empty") << QStringLiteral("") << true;
    QTest::newRow("blanks and breaks") << QStringLiteral(" \n\t \r\n") << true;
    // U+3000 is a space in Unicode too, though it is not an ASCII blank.
    QTest::newRow("ideographic space") << QStringLiteral("\u3000") << true;
    // Blanks around a letter do not make the text blank.
    QTest::newRow("one letter") << QStringLiteral("  a ") << false;
    QTest::newRow("chinese") << QStringLiteral("你好") << false;
}

void UiTest::blankTexts() {
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QCOMPARE(Ui().isBlank(text), blank);
}

void UiTest::textThatFitsExactlyNeedsNoTooltip() {
    Ui ui;
    QFont font;
    // A size in pixels does not depend on the screen's resolution, as one in points would.
    font.setPixelSize(14);
    const QString text = QStringLiteral("香港 01 | Hong Kong premium");
    // The measured width is fed back as the limit, so the test holds for whatever font is
    // installed.
    const double width = ui.measureText(text, font).width();
    QVERIFY(width > 0);
    QVERIFY(ui.textFits(text, font, width));
    // One pixel less is already too narrow, so the check above does not pass merely through slack.
    QVERIFY(!ui.textFits(text, font, width - 1));
    // Only the first line counts toward the width when the limit is one line.
    QCOMPARE(ui.measureText(QStringLiteral("ab\n") + text, font, 1).width(),
             ui.measureText(QStringLiteral("ab"), font).width());
    // With no line limit given, the second line adds to the height.
    QVERIFY(ui.measureText(QStringLiteral("a\nb"), font).height() >
            ui.measureText(QStringLiteral("a"), font).height());
}

namespace {
// Reads the points after each M and L of a path whose parts are separated by spaces; other
// commands are passed over. "M 10 0 L 20 5 Z" gives (10, 0) and (20, 5).
QList<QPointF> pathPoints(const QString &path) {
    QList<QPointF> points;
    const auto parts = path.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Stops two parts before the end, so that both numbers of a command exist when they are read.
    for (qsizetype i = 0; i + 2 < parts.size(); ++i)
        if (parts[i] == QLatin1String("M") || parts[i] == QLatin1String("L"))
            points << QPointF(parts[i + 1].toDouble(), parts[i + 2].toDouble());
    return points;
}
// The largest distance between points at the same position in the two paths. Points beyond the
// shorter path are left out, and an empty path gives 0.
double largestGap(const QString &a, const QString &b) {
    const auto pa = pathPoints(a), pb = pathPoints(b);
    double gap = 0;
    for (qsizetype i = 0; i < std::min(pa.size(), pb.size()); ++i)
        gap = std::max(gap, QLineF(pa[i], pb[i]).length());
    return gap;
}
} // namespace

void UiTest::starOutlineBlendsFractionalPointCounts() {
    Ui ui;
    // Everything but the point count is fixed, so any difference between two outlines comes from
    // the count.
    const auto star = [&](double n) { return ui.starPath(n, 100, 100, 0.8, 0.5, 0.5, 0.1); };
    const auto four = star(4), fourHalf = star(4.5), fourHalfish = star(4.51), five = star(5);
    QVERIFY(fourHalf != four && fourHalf != five);
    // Changes shape continuously: a tiny step moves the outline a little.
    QVERIFY(largestGap(fourHalf, fourHalfish) < 0.5);
    // From four points to five the outline moves by more than 2, so the 0.5 above is a real limit.
    // This also fails if no points could be read, since the gap would then be 0.
    QVERIFY(largestGap(four, five) > 2);
    // Every point stays inside the box.
    for (const auto &p : pathPoints(fourHalf)) {
        // The 0.01 on each side allows for rounding in the numbers written to the path.
        QVERIFY(p.x() >= -0.01 && p.x() <= 100.01);
        QVERIFY(p.y() >= -0.01 && p.y() <= 100.01);
    }
    // Squash 0 keeps a regular star in a wide box; 1 stretches it.
    const auto wideRegular = pathPoints(ui.starPath(5, 200, 100, 0.8, 0, 0.5, 0.1));
    const auto wideStretched = pathPoints(ui.starPath(5, 200, 100, 0.8, 1, 0.5, 0.1));
    const auto maxX = [](const QList<QPointF> &ps) {
        double m = 0;
        for (const auto &p : ps)
            m = std::max(m, p.x());
        return m;
    };
    // The height of 100 limits the radius to 50, and around the middle at 100 that reaches no
    // further than 150.
    QVERIFY(maxX(wideRegular) <= 150.01);
    // Stretched, the outline comes close to the box's right edge at 200.
    QVERIFY(maxX(wideStretched) > 190);
    // A box without size, or an unknown count, gives no outline.
    QVERIFY(ui.starPath(5, 0, 10, 0.8, 0, 0, 0).isEmpty());
    // NaN as a count must be caught before it gets into the coordinates.
    QVERIFY(ui.starPath(std::numeric_limits<double>::quiet_NaN(), 10, 10, 0.8, 0, 0, 0).isEmpty());
}

void UiTest::darkenLowersLightness_data() {
    QTest::addColumn<QColor>("color");
    QTest::addColumn<double>("lightness");
    // HSL lightness 0.03: never below black.
    QTest::newRow("nearly black") << QColor::fromHslF(0.6f, 0.5f, 0.03f) << 0.0;
    // Darkening takes 0.05 off the lightness: 0.5 gives 0.45 and white gives 0.95.
    QTest::newRow("mid grey") << QColor::fromHslF(0.0f, 0.0f, 0.5f) << 0.45;
    QTest::newRow("white") << QColor(Qt::white) << 0.95;
    QTest::newRow("half transparent blue") << QColor::fromHslF(0.66f, 1.0f, 0.5f, 0.5f) << 0.45;
}

void UiTest::darkenLowersLightness() {
    QFETCH(QColor, color);
    QFETCH(double, lightness);
    const QColor out = mv::darken(color);
    // Channels are rounded to whole levels, so the lightness is met only approximately.
    QVERIFY2(std::abs(out.lightnessF() - lightness) < 0.01, qPrintable(out.name(QColor::HexArgb)));
    QCOMPARE(out.alpha(), color.alpha());
    // Black and greys have no hue, so it is compared only where both the input and the result keep
    // one.
    if (lightness > 0 && color.hslSaturation() > 0) QVERIFY(std::abs(out.hslHueF() - color.hslHueF()) < 0.01);
}

void UiTest::blendDarkenFollowsTheBrightness() {
    // With 0.3 toward black, 200 becomes 200 × 0.7 = 140. Toward white it is 200 + 0.3 × 55 =
    // 216.5, rounded up to 217.
    const QColor c(200, 100, 50);
    // 30 % toward black in a light theme, toward white in a dark one.
    QCOMPARE(mv::blendDarken(c, 0.3, false), QColor(140, 70, 35));
    QCOMPARE(mv::blendDarken(c, 0.3, true), QColor(217, 147, 112));
    // The ends of the range are exact: 0 keeps the colour and 1 arrives at the target.
    QCOMPARE(mv::blendDarken(c, 0, false), c);
    QCOMPARE(mv::blendDarken(c, 1, true), QColor(Qt::white));
    // A translucent colour becomes more opaque on the way.
    QCOMPARE(mv::blendDarken(QColor(0, 0, 0, 0), 0.5, false).alpha(), 128);

    // The member takes no brightness argument but uses the Ui's own, so it must match the dark
    // result above.
    Ui ui;
    ui.setDark(true);
    QCOMPARE(ui.blendDarken(c, 0.3), QColor(217, 147, 112));
}

namespace {

// Lets one table cover both functions: a row names the function, and for blendDarken the
// brightness too.
enum class ColourHelper { Darken, BlendLight, BlendDark };

} // namespace

// Lets a table column hold the enum. The macro has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(ColourHelper)

void UiTest::derivedColoursAreExact_data() {
    // Expected colours worked out by hand from the HSL and blend formulas:
    // darken lowers HSL lightness by 0.05 and rounds each channel to the
    // nearest level (halves up); blendDarken moves every channel, alpha
    // included, linearly toward black (light) or white (dark).
    QTest::addColumn<ColourHelper>("helper");
    QTest::addColumn<QColor>("color");
    // Used by the blend rows only; the darken rows pass 0.0 as a filler.
    QTest::addColumn<double>("amount");
    QTest::addColumn<QColor>("expected");
    const auto darken = ColourHelper::Darken;
    // Lightness 0.029 cannot go below 0: black.
    QTest::newRow("darken nearly black") << darken << QColor(10, 5, 5) << 0.0 << QColor(0, 0, 0);
    QTest::newRow("darken black") << darken << QColor(0, 0, 0) << 0.0 << QColor(0, 0, 0);
    // 128 / 255 is 0.502; less 0.05 it is 0.452, or 115.25 of 255, which rounds to 115.
    QTest::newRow("darken grey") << darken << QColor(128, 128, 128) << 0.0 << QColor(115, 115, 115);
    QTest::newRow("darken white") << darken << QColor(255, 255, 255) << 0.0 << QColor(242, 242, 242);
    QTest::newRow("darken red") << darken << QColor(255, 0, 0) << 0.0 << QColor(230, 0, 0);
    // 229.5 and 19.5: a half goes up.
    QTest::newRow("darken translucent blue")
        << darken << QColor(0, 0, 255, 128) << 0.0 << QColor(0, 0, 230, 128);
    // Lightness falls from 0.088 to 0.038. At full saturation the blue channel is twice that, 19.5
    // of 255, and rounds to 20.
    QTest::newRow("darken dark blue") << darken << QColor(0, 0, 45) << 0.0 << QColor(0, 0, 20);
    // The product's seed: hue 352.5, saturation 0.235, lightness 0.8 → 0.75.
    QTest::newRow("darken seed") << darken << QColor(216, 192, 195) << 0.0 << QColor(206, 176, 180);
    // Lightness goes from 0.4 to 0.35 with saturation kept at 0.5, so the channels become 44.6,
    // 89.25 and 133.9.
    QTest::newRow("darken steel blue") << darken << QColor(51, 102, 153) << 0.0 << QColor(45, 89, 134);
    // Colours where an HSL kept in hundredths of a degree lands one level off.
    QTest::newRow("darken royal blue") << darken << QColor(5, 49, 222) << 0.0 << QColor(4, 43, 197);
    QTest::newRow("darken green") << darken << QColor(5, 245, 3) << 0.0 << QColor(4, 220, 3);

    const auto light = ColourHelper::BlendLight, dark = ColourHelper::BlendDark;
    // Each channel keeps 70 %: 51.8, 69.3 and 96.6 before rounding.
    QTest::newRow("blend 30% to black") << light << QColor(74, 99, 138) << 0.3 << QColor(52, 69, 97);
    QTest::newRow("blend 30% to white") << dark << QColor(74, 99, 138) << 0.3 << QColor(128, 146, 173);
    // Every channel goes a fifth of its way to 255: 128 gives 153.4, 64 gives 102.2 and 32 gives
    // 76.6. The alpha of 128 moves the same way as the red.
    QTest::newRow("blend 20% to white, alpha too")
        << dark << QColor(128, 64, 32, 128) << 0.2 << QColor(153, 102, 77, 153);
    // Without the limit the first channel would be 10 + 1.5 × 245 = 377.5, out of range.
    QTest::newRow("blend past 1 stops at white")
        << dark << QColor(10, 20, 30) << 1.5 << QColor(255, 255, 255);
    QTest::newRow("blend below 0 keeps the colour")
        << light << QColor(10, 20, 30) << -0.5 << QColor(10, 20, 30);
    // NaN counts as an amount of 0.
    QTest::newRow("blend by NaN keeps the colour")
        << light << QColor(10, 20, 30) << std::numeric_limits<double>::quiet_NaN() << QColor(10, 20, 30);
}

void UiTest::derivedColoursAreExact() {
    QFETCH(ColourHelper, helper);
    QFETCH(QColor, color);
    QFETCH(double, amount);
    QFETCH(QColor, expected);
    const QColor out = helper == ColourHelper::Darken
                           ? mv::darken(color)
                           : mv::blendDarken(color, amount, helper == ColourHelper::BlendDark);
    // Compares eight-bit channels with alpha. QColor's own equality also looks at the colour model
    // and finer channel values, so equal-looking colours could differ.
    QCOMPARE(out.name(QColor::HexArgb), expected.name(QColor::HexArgb));
}

void UiTest::derivedContainersFollowTheScheme() {
    Ui ui;
    ui.setSeed(QColor(0x33, 0x66, 0x99));
    // The digit in the name is the amount in tenths: 3 blends by 0.3 and 2 by 0.2.
    QCOMPARE(ui.darken3PrimaryContainer(), mv::blendDarken(ui.primaryContainer(), 0.3, false));
    QCOMPARE(ui.darken2SecondaryContainer(), mv::blendDarken(ui.secondaryContainer(), 0.2, false));
    const QColor lightA = ui.darken3PrimaryContainer();
    QVERIFY(lightA.lightnessF() < ui.primaryContainer().lightnessF());

    // A new scheme gets new derived colours, not the cached ones.
    QSignalSpy changed(&ui, &Ui::schemeChanged);
    // Both derived colours were read before this, so a value kept from the light scheme would show
    // up in the checks below.
    ui.setDark(true);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(ui.darken3PrimaryContainer(), mv::blendDarken(ui.primaryContainer(), 0.3, true));
    // In a dark scheme the same call makes the container lighter.
    QVERIFY(ui.darken3PrimaryContainer().lightnessF() > ui.primaryContainer().lightnessF());

    // A scheme without containers falls back to the plain roles.
    mv::ColorScheme bare;
    // Containers stay unset. The primary then gives 100 × 0.7 = 70 and the secondary 100 × 0.8 =
    // 80.
    bare.primary = QColor(100, 0, 0);
    bare.secondary = QColor(0, 100, 0);
    const mv::CommonTheme theme(bare, false);
    QCOMPARE(theme.darken3PrimaryContainer(), QColor(70, 0, 0));
    QCOMPARE(theme.darken2SecondaryContainer(), QColor(0, 80, 0));
}

void UiTest::pureBlackOnlyInTheDarkScheme() {
    Ui ui;
    // Kept from before the switch, since the point is that the switch changes nothing here.
    const QColor lightSurface = ui.surface();
    ui.setPureBlack(true);
    // A light scheme is left as it is.
    QCOMPARE(ui.surface(), lightSurface);
    ui.setPureBlack(false);
    ui.setDark(true);
    // A copy of the ordinary dark scheme, to compare with once pure black has replaced the Ui's
    // colours.
    const mv::ColorScheme dark = ui.scheme();
    ui.setPureBlack(true);
    QCOMPARE(ui.surface(), QColor(Qt::black));
    // The container is darkened from its ordinary dark value, not from the new black surface,
    // which would give black again.
    QCOMPARE(ui.surfaceContainer(), mv::darken(dark.surfaceContainer));
    // Only the surface and its container change.
    QCOMPARE(ui.primary(), dark.primary);
    QCOMPARE(ui.surfaceContainerHigh(), dark.surfaceContainerHigh);
    // With the flag off the scheme comes back equal in every role.
    QCOMPARE(mv::toPureBlack(dark, false), dark);
    // Without a container the darkened surface takes its place.
    mv::ColorScheme bare;
    // Lightness 0.2 less 0.05 gives the 0.15 expected below.
    bare.surface = QColor::fromHslF(0, 0, 0.2f);
    QVERIFY(std::abs(mv::toPureBlack(bare, true).surfaceContainer.lightnessF() - 0.15) < 0.01);
    // Worked out by hand: the container (40, 40, 44) at lightness 0.165 goes to 0.115.
    mv::ColorScheme greys;
    greys.surface = QColor(30, 30, 33);
    greys.surfaceContainer = QColor(40, 40, 44);
    const mv::ColorScheme black = mv::toPureBlack(greys, true);
    QCOMPARE(black.surface.name(QColor::HexArgb), QStringLiteral("#ff000000"));
    QCOMPARE(black.surfaceContainer.name(QColor::HexArgb), QColor(28, 28, 31).name(QColor::HexArgb));
    // An invalid colour means no container. The surface (30, 30, 33) has lightness 0.124 and goes
    // to 0.074, which gives (18, 18, 20).
    greys.surfaceContainer = QColor();
    QCOMPARE(mv::toPureBlack(greys, true).surfaceContainer.name(QColor::HexArgb),
             QColor(18, 18, 20).name(QColor::HexArgb));
}

namespace {

// WCAG relative luminance and contrast ratio.
double luminance(const QColor &c) {
    // Turns an sRGB channel from 0 to 1 into linear light; very dark values lie on the straight
    // part of the curve.
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// Puts the lighter colour on top, so the order of the arguments does not matter. Black and white
// give 1.05 / 0.05 = 21, and two equal colours give 1.
double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void UiTest::focusRingStandsOutOnEveryBackground() {
    // The ring is drawn on the page around a control, in both schemes and
    // on pure black: at least the 3:1 a non-text indicator needs.
    for (const bool dark : {false, true}) {
        // In a light scheme pure black changes nothing, so that combination repeats the light
        // check.
        for (const bool pureBlack : {false, true}) {
            // A fresh object for each combination, so no setting carries over from the one before.
            Ui ui;
            ui.setDark(dark);
            ui.setPureBlack(pureBlack);
            const QColor backgrounds[] = {
                ui.surface(),           ui.surfaceContainer(), ui.surfaceContainerHigh(),
                ui.accountBackground(), ui.accountCard(),      ui.nodePageBackground()};
            for (const QColor &background : backgrounds)
                QVERIFY2(contrast(ui.focusRing(), background) >= 3.0,
                         qPrintable(QStringLiteral("%1 on %2, dark %3: %4")
                                        .arg(ui.focusRing().name(), background.name())
                                        .arg(dark)
                                        .arg(contrast(ui.focusRing(), background))));
            // The current group's tab: its name on the page's blue is body text.
            QVERIFY2(contrast(ui.onNodeAccent(), ui.nodeAccent()) >= 4.5, dark ? "dark" : "light");
        }
    }
}

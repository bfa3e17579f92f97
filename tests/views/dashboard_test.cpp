// The dashboard's chart geometry and the values its cards follow.
#include "views_tests.h"

#include "providers/config_cells.h"
#include "providers/runtime_cells.h"
#include "support/manual_clock.h"
#include "views/dashboard/chart_geometry.h"
#include "views/dashboard/dashboard_view_model.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace mv;
using namespace mv::test;

namespace {

QList<QPointF> pointsOf(const QList<double> &flat) {
    QList<QPointF> out;
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2)
        out << QPointF(flat[i], flat[i + 1]);
    return out;
}

/// The kinds of the path's elements: M move, L line, Q quadratic curve.
QString pathShape(const QPainterPath &path) {
    QString shape;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (e.type == QPainterPath::MoveToElement) shape += u'M';
        if (e.type == QPainterPath::LineToElement) shape += u'L';
        // Qt stores a quadratic curve as a cubic one: one element and two data points.
        if (e.type == QPainterPath::CurveToElement) shape += u'Q';
    }
    return shape;
}

} // namespace

void DashboardTest::lineChartGeometry_data() {
    QTest::addColumn<QList<double>>("points");
    QTest::addColumn<QList<double>>("normalised");
    QTest::addColumn<QString>("shape");

    QTest::newRow("empty") << QList<double>{} << QList<double>{} << "";
    QTest::newRow("one y: on the bottom line")
        << QList<double>{0, 5, 1, 5, 2, 5} << QList<double>{0, 0, 0.5, 0, 1, 0} << "MQL";
    QTest::newRow("two points: one straight segment")
        << QList<double>{0, 0, 4, 10} << QList<double>{0, 0, 1, 1} << "ML";
    QTest::newRow("speed history") << QList<double>{0, 0, 1, 0, 2, 300, 3, 100}
                                   << QList<double>{0, 0, 1.0 / 3, 0, 2.0 / 3, 1, 1, 1.0 / 3} << "MQQL";
}

void DashboardTest::lineChartGeometry() {
    QFETCH(QList<double>, points);
    QFETCH(QList<double>, normalised);
    QFETCH(QString, shape);
    const QList<QPointF> got = chart::normalize(pointsOf(points));
    const QList<QPointF> want = pointsOf(normalised);
    QCOMPARE(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QVERIFY(std::abs(got[i].x() - want[i].x()) < 1e-9);
        QVERIFY(std::abs(got[i].y() - want[i].y()) < 1e-9);
    }
    const QPainterPath path = chart::linePath(got, 100, 70);
    QCOMPARE(pathShape(path), shape);
    if (!got.isEmpty()) {
        // Starts at the first point and ends at the last one, y growing downwards.
        QCOMPARE(path.elementAt(0).x, got.front().x() * 100);
        QCOMPARE(path.elementAt(0).y, (1 - got.front().y()) * 70);
        QCOMPARE(path.currentPosition(), QPointF(got.back().x() * 100, (1 - got.back().y()) * 70));
    }
}

void DashboardTest::lineChartInterpolation() {
    const QList<QPointF> before{{0, 0}, {1, 1}};
    const QList<QPointF> after{{0, 1}, {1, 0}, {2, 0.5}};
    const QList<QPointF> mid = chart::interpolate(before, after, 0.25);
    QCOMPARE(mid.size(), 3);
    QCOMPARE(mid[0], QPointF(0, 0.25));
    QCOMPARE(mid[1], QPointF(1, 0.75));
    // A point the old line lacks is at its final place from the start.
    QCOMPARE(mid[2], QPointF(2, 0.5));
}

void DashboardTest::donutGeometry_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<int>("arcs");
    QTest::addColumn<bool>("equal");
    QTest::newRow("both totals zero: equal halves") << QList<double>{0, 0} << 2 << true;
    QTest::newRow("upload only") << QList<double>{1000, 0} << 2 << false;
    QTest::newRow("no slices") << QList<double>{} << 0 << false;
}

void DashboardTest::donutGeometry() {
    QFETCH(QList<double>, values);
    QFETCH(int, arcs);
    QFETCH(bool, equal);
    QList<double> weights;
    for (double v : values)
        weights << chart::donutWeight(v);
    const auto drawn = chart::donutArcs(weights, 100, 100, 10);
    QCOMPARE(int(drawn.size()), arcs);
    if (drawn.empty()) return;
    QCOMPARE(drawn.front().startRadians > -std::numbers::pi / 2, true); // half a gap after the top
    double sweeps = 0;
    for (const auto &a : drawn)
        sweeps += a.sweepRadians;
    const double gap = 2 * std::asin(10.0 / 90) * 1.2;
    QVERIFY(std::abs(sweeps + double(arcs) * gap - 2 * std::numbers::pi) < 1e-9);
    if (equal)
        QVERIFY(std::abs(drawn[0].sweepRadians - drawn[1].sweepRadians) < 1e-9);
    else
        QVERIFY(drawn[0].sweepRadians > drawn[1].sweepRadians);
}

void DashboardTest::donutInterpolation() {
    const QList<double> from{chart::donutWeight(0), chart::donutWeight(999)};
    const QList<double> to{chart::donutWeight(999), chart::donutWeight(0)};
    // Ends are the lists themselves (each weight carries one more unit).
    const auto start = chart::interpolateDonut(from, to, 0);
    QVERIFY(std::abs(start[0] - (from[0] + 1)) < 1e-6);
    const auto end = chart::interpolateDonut(from, to, 1);
    QVERIFY(std::abs(end[0] - (to[0] + 1)) < 1e-6);
    // Half way on the log scale: 10^1.5 between 1 and 1000.
    const auto half = chart::interpolateDonut(from, to, 0.5);
    QVERIFY(std::abs(half[0] - (std::pow(10, 1.5) + 1)) < 1e-6);
    // Another length shows the new list at once.
    const QList<double> three{1, 2, 3};
    QCOMPARE(chart::interpolateDonut(from, three, 0.5), three);
}

void DashboardTest::trafficTickChangesOnlyTheSpeed() {
    stateRecords() = StateRecords();
    stateRecords().appState = AppState::initial(Brightness::light, 14);
    CellContainer cells;
    auto installed = installService(cells);
    DashboardViewModel dash(nullptr, &cells);
    // Without samples the chart still has its two zero points.
    QCOMPARE(dash.speedPoints(), (QList<QPointF>{{0, 0}, {1, 0}}));
    QCOMPARE(dash.speedText(), Traffic{}.speedText());
    QSignalSpy speed(&dash, &DashboardViewModel::speedChanged);
    QSignalSpy totals(&dash, &DashboardViewModel::totalsChanged);
    QSignalSpy mode(&dash, &DashboardViewModel::modeChanged);
    QSignalSpy switches(&dash, &DashboardViewModel::switchesChanged);

    cells.notifier(trafficsProvider)->addTraffic(Traffic{Number(qint64(1024)), Number(qint64(2048))});
    cells.notifier(trafficsProvider)->addTraffic(Traffic{Number(qint64(10)), Number(qint64(0))});
    QCOMPARE(speed.count(), 2);
    QCOMPARE(dash.speedPoints(), (QList<QPointF>{{0, 0}, {1, 0}, {2, 3072}, {3, 10}}));
    QCOMPARE(dash.speedText(), (Traffic{Number(qint64(10)), Number(qint64(0))}.speedText()));
    QCOMPARE(totals.count(), 0);
    QCOMPARE(mode.count(), 0);
    QCOMPARE(switches.count(), 0);

    cells.notifier(totalTrafficProvider)->setValue(Traffic{Number(qint64(1536)), Number(qint64(0))});
    QCOMPARE(totals.count(), 1);
    QCOMPARE(dash.upAmount() + dash.upUnit(), QStringLiteral("1.5KB"));
    QCOMPARE(speed.count(), 2);

    // A fresh configuration runs in global mode.
    QCOMPARE(dash.mode(), QStringLiteral("global"));
    dash.selectMode(QStringLiteral("rule"));
    QCOMPARE(mode.count(), 1);
    QCOMPARE(dash.mode(), QStringLiteral("rule"));
    dash.selectMode(QStringLiteral("rule")); // the current mode again: nothing
    dash.selectMode(QStringLiteral("bogus"));
    QCOMPARE(mode.count(), 1);
    stateRecords() = StateRecords();
}

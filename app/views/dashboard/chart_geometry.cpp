/*
 * Pure functions that turn chart data into drawable geometry and keep no state between calls. For
 * a line chart the data passes through normalize, then interpolate, then linePath, which expects
 * coordinates already in 0..1. For a ring, interpolateDonut blends two weight lists and donutArcs
 * turns the result into angles for the square that donutSquare gives. Empty input yields an empty
 * list or path rather than an error.
 */
#include "views/dashboard/chart_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mv::chart {

QList<QPointF> normalize(const QList<QPointF> &points) {
    if (points.isEmpty()) return {};
    double minX = points.front().x(), maxX = minX, minY = points.front().y(), maxY = minY;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    // With no range this divides 0 by 0, and the NaN becomes 0. Values 2, 4 and 6 give 0, 0.5 and
    // 1.
    auto scaled = [](double v, double lo, double hi) {
        const double r = (v - lo) / (hi - lo);
        return std::isnan(r) ? 0.0 : r;
    };
    QList<QPointF> out;
    out.reserve(points.size());
    for (const QPointF &p : points)
        out << QPointF(scaled(p.x(), minX, maxX), scaled(p.y(), minY, maxY));
    return out;
}

QList<QPointF> interpolate(const QList<QPointF> &previous, const QList<QPointF> &current, double t) {
    QList<QPointF> out;
    out.reserve(current.size());
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (i < previous.size()) {
            const QPointF &a = previous[i];
            const QPointF &b = current[i];
            out << QPointF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t);
        } else {
            out << current[i];
        }
    }
    return out;
}

QPainterPath linePath(const QList<QPointF> &points, double width, double height) {
    QPainterPath path;
    if (points.isEmpty()) return path;
    auto at = [&](qsizetype i) { return QPointF(points[i].x() * width, (1 - points[i].y()) * height); };
    path.moveTo(at(0));
    // Inner points act as control points and each curve ends halfway to the next point, so
    // neighbouring curves join without a corner. Two points skip the loop and give one straight
    // line.
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        const QPointF control = at(i);
        const QPointF next = at(i + 1);
        path.quadTo(control, (control + next) / 2);
    }
    if (points.size() > 1) path.lineTo(at(points.size() - 1));
    return path;
}

namespace {
// Values below 0.1 are cut to 0, where the logarithm would turn negative or undefined; 0.1 gives
// 0, 1 gives 1 and 100 gives 3.
double logScale(double v) {
    return v < 0.1 ? 0 : std::log10(v) + 1;
}
} // namespace

QList<double> interpolateDonut(const QList<double> &previous, const QList<double> &current, double t) {
    if (current.isEmpty() || current.size() != previous.size()) return current;
    QList<double> out;
    out.reserve(current.size());
    for (qsizetype i = 0; i < current.size(); ++i) {
        const double from = logScale(previous[i]);
        const double l = from + (logScale(current[i]) - from) * t;
        out << donutWeight(l <= 0 ? 0 : std::pow(10, l - 1));
    }
    return out;
}

QRectF donutSquare(double width, double height, double strokeWidth) {
    // Half the stroke is kept free on each side, since the pen is centred on the ring. A 100 by 80
    // box with stroke 10 gives a square of side 70 at (15, 5).
    const double d = (std::min(width / 2, height / 2) - strokeWidth / 2) * 2;
    return QRectF(width / 2 - d / 2, height / 2 - d / 2, d, d);
}

std::vector<Arc> donutArcs(const QList<double> &weights, double width, double height, double strokeWidth) {
    std::vector<Arc> arcs;
    double sum = 0;
    for (double w : weights)
        sum += w;
    // Written as a negated comparison so that a NaN sum is refused too.
    if (weights.isEmpty() || !(sum > 0)) return arcs;
    const double d = donutSquare(width, height, strokeWidth).width();
    if (!(d > 0)) return arcs;
    // A round cap reaches about asin(strokeWidth / d) past the end of its arc. Two caps meet in
    // each gap, and the factor 1.2 leaves visible space between them. The min keeps asin within
    // its domain.
    const double gap = 2 * std::asin(std::min(1.0, strokeWidth / d)) * 1.2;
    // Gaps are taken off the full turn first; if they use it up, no sweep is positive and the
    // result is empty.
    const double shared = 2 * std::numbers::pi - double(weights.size()) * gap;
    double start = -std::numbers::pi / 2 + gap / 2;
    for (qsizetype i = 0; i < weights.size(); ++i) {
        const double sweep = weights[i] / sum * shared;
        // A skipped slice does not advance start, and later arcs keep their original index so that
        // colours still match.
        if (!(sweep > 0)) continue;
        arcs.push_back(Arc{start, sweep, int(i)});
        start += sweep + gap;
    }
    return arcs;
}

} // namespace mv::chart

#pragma once
// The geometry of the dashboard charts, apart from any painting: the line
// chart's normalised points, their interpolation and path, and the donut
// chart's log-scale interpolation and arcs.
#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace mv::chart {

/// Each coordinate mapped onto 0..1 by the range of that coordinate; a
/// coordinate without a range (all values equal) becomes 0.
QList<QPointF> normalize(const QList<QPointF> &points);
/// Point i moved from `previous[i]` to `current[i]` by `t`; points the
/// previous list lacks are at their final places.
QList<QPointF> interpolate(const QList<QPointF> &previous, const QList<QPointF> &current, double t);
/// The smoothed line through normalised `points` in a box `width` × `height`
/// (y grows downwards): quadratic curves through the midpoints, a straight end.
QPainterPath linePath(const QList<QPointF> &points, double width, double height);

/// A donut slice's weight as stored: the given value plus one.
inline double donutWeight(double value) {
    return value + 1;
}
/// Weights moved from `previous` to `current` by `t` on a log scale; when the
/// lengths differ (or there is nothing), `current` unchanged. Takes and gives
/// stored weights.
QList<double> interpolateDonut(const QList<double> &previous, const QList<double> &current, double t);

struct Arc {
    /// Radians from three o'clock, growing clockwise on screen (y down);
    /// the ring starts at the top, -π/2.
    double startRadians = 0;
    double sweepRadians = 0;
    int slice = 0;
};
/// The arcs of a ring of stored weights with round caps of `strokeWidth` in
/// a `width` × `height` box: equal gaps, the first starting at the top.
std::vector<Arc> donutArcs(const QList<double> &weights, double width, double height, double strokeWidth);
/// The square the arcs are drawn on.
QRectF donutSquare(double width, double height, double strokeWidth);

} // namespace mv::chart

/*
 * Draws the ring and animates it from one list of values to the next. setValues stores a start and
 * a target list of weights and restarts the animation, whose ticks move m_progress from 0 to 1 and
 * request a repaint. paint asks shownWeights for the blend at that progress and lets the chart
 * geometry turn it into arcs.
 */
#include "views/dashboard/donut_chart.h"

#include "views/dashboard/chart_geometry.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace mv {

DonutChart::DonutChart(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
}

void DonutChart::setValues(const QList<qreal> &values) {
    if (values == m_values) return;
    m_values = values;
    QList<double> weights;
    for (qreal v : values)
        weights << chart::donutWeight(v);
    // This must run before m_current is replaced, since shownWeights reads it. A change in
    // mid-animation thus starts from what is on screen instead of jumping.
    m_old = m_current.isEmpty() ? weights : shownWeights();
    m_current = weights;
    m_animation.stop();
    // Slices are matched by index, so lists of different lengths have no pairs to blend and the
    // new one is shown at once.
    if (m_duration > 0 && m_old.size() == m_current.size()) {
        m_progress = 0;
        m_animation.setDuration(m_duration);
        m_animation.start();
    } else {
        m_progress = 1;
    }
    update();
    Q_EMIT valuesChanged();
}

QList<double> DonutChart::shownWeights() const {
    // At rest the target is returned as it is, without a trip through the log scale.
    if (m_progress >= 1) return m_current;
    return chart::interpolateDonut(m_old, m_current, m_progress);
}

void DonutChart::setColors(const QList<QColor> &colors) {
    if (colors == m_colors) return;
    m_colors = colors;
    update();
    Q_EMIT colorsChanged();
}

void DonutChart::setDuration(int ms) {
    if (ms == m_duration) return;
    // A running animation keeps its old duration; the new one is applied at the next setValues.
    m_duration = ms;
    Q_EMIT durationChanged();
}

void DonutChart::setStrokeWidth(qreal w) {
    if (qFuzzyCompare(w, m_strokeWidth)) return;
    m_strokeWidth = w;
    update();
    Q_EMIT strokeWidthChanged();
}

void DonutChart::paint(QPainter *painter) {
    ++m_paintCount;
    const QList<double> weights = shownWeights();
    const auto arcs = chart::donutArcs(weights, width(), height(), m_strokeWidth);
    if (arcs.empty()) return;
    const QRectF square = chart::donutSquare(width(), height(), m_strokeWidth);
    painter->setRenderHint(QPainter::Antialiasing);
    // drawArc takes sixteenths of a degree. A start of -π/2 is -1440 units, and negated it becomes
    // 1440, a quarter turn counter-clockwise from three o'clock, which is the top.
    constexpr double kToSixteenths = 180.0 / std::numbers::pi * 16;
    for (const chart::Arc &arc : arcs) {
        // Slices beyond the end of the colour list are drawn grey.
        const QColor color = arc.slice < m_colors.size() ? m_colors[arc.slice] : QColor(Qt::gray);
        QPen pen(color, m_strokeWidth);
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        // Qt counts angles counter-clockwise; the ring runs clockwise on screen.
        painter->drawArc(square, int(std::lround(-arc.startRadians * kToSixteenths)),
                         int(std::lround(-arc.sweepRadians * kToSixteenths)));
    }
}

} // namespace mv

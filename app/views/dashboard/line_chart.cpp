/*
 * Draws a smoothed line with a gradient fill below it and animates it between data sets. setPoints
 * normalises the new points and restarts the animation from the shape currently shown; each tick
 * stores m_progress and requests a repaint. paint blends the two point lists at that progress and
 * builds the line and fill paths from the result.
 */
#include "views/dashboard/line_chart.h"

#include "views/dashboard/chart_geometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mv {

LineChart::LineChart(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
}

void LineChart::setPoints(const QList<QPointF> &points) {
    if (points == m_points) return;
    m_points = points;
    const QList<QPointF> normalized = chart::normalize(points);
    // The blend needs the old m_current and m_progress, so it comes before both are overwritten.
    // The first data set starts from itself and therefore does not move.
    m_previous = m_current.isEmpty() ? normalized : chart::interpolate(m_previous, m_current, m_progress);
    m_current = normalized;
    m_animation.stop();
    if (m_duration > 0) {
        m_progress = 0;
        m_animation.setDuration(m_duration);
        m_animation.start();
    } else {
        // Without a duration no tick will come, so progress is set to its end here.
        m_progress = 1;
    }
    update();
    Q_EMIT pointsChanged();
}

void LineChart::setColor(const QColor &color) {
    if (color == m_color) return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void LineChart::setDuration(int ms) {
    if (ms == m_duration) return;
    m_duration = ms;
    Q_EMIT durationChanged();
}

void LineChart::setBottomRadius(double radius) {
    // NaN and infinity are refused and leave the radius unchanged; negative values become 0, which
    // means no clipping.
    if (!std::isfinite(radius)) return;
    radius = std::max(0.0, radius);
    if (radius == m_bottomRadius) return;
    m_bottomRadius = radius;
    Q_EMIT bottomRadiusChanged();
    update();
}

void LineChart::paint(QPainter *painter) {
    ++m_paintCount;
    if (m_current.isEmpty()) return;
    const double w = width();
    const double h = height();
    const QList<QPointF> shown = chart::interpolate(m_previous, m_current, m_progress);
    // The line keeps to the top 70 % of the height; the fill reaches below the bottom edge.
    const QPainterPath line = chart::linePath(shown, w, h * 0.7);
    QPainterPath fill = line;
    // The line's path is extended down the right side and back along the bottom to make a closed
    // area. At height 100 the line stays within 70 and the fill ends at 104.
    fill.lineTo(w, h + 4);
    fill.lineTo(0, h + 4);
    fill.closeSubpath();
    // The gradient depends on size and colour alone, so it is kept across animation frames and
    // rebuilt when either differs.
    if (m_gradientSize != QSizeF(w, h) || m_gradientColor != m_color) {
        m_gradient = QLinearGradient(0, 0, 0, h + 4);
        QColor top = m_color;
        top.setAlpha(97);
        QColor bottom = m_color;
        bottom.setAlpha(15);
        m_gradient.setColorAt(0, top);
        m_gradient.setColorAt(1, bottom);
        m_gradientSize = QSizeF(w, h);
        m_gradientColor = m_color;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_bottomRadius > 0) {
        // The top corners lie above the item: only the bottom ones round.
        const double r = std::min({m_bottomRadius, w / 2, h / 2});
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, -r, w, h + r), r, r);
        painter->setClipPath(clip);
    }
    // The fill is painted first so that the line lies on top of it.
    painter->fillPath(fill, m_gradient);
    QPen pen(m_color, 2);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->strokePath(line, pen);
}

} // namespace mv

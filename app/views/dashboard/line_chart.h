#pragma once
// A smoothed line over a filled gradient, drawn in C++: a new list of points
// repaints this item only, moving from the old line to the new one over
// `duration` (0: at once).
//
//   LineChart { anchors.fill: parent; points: traffic.speedPoints; color: Ui.primary; duration: 0 }
#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

namespace mv {

class LineChart : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<QPointF> points READ points WRITE setPoints NOTIFY pointsChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    /// Milliseconds of the move to a new line.
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    /// Rounds the bottom corners, so the fill follows the card it sits in.
    Q_PROPERTY(double bottomRadius READ bottomRadius WRITE setBottomRadius NOTIFY bottomRadiusChanged)

public:
    explicit LineChart(QQuickItem *parent = nullptr);

    QList<QPointF> points() const { return m_points; }
    void setPoints(const QList<QPointF> &points);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    int duration() const { return m_duration; }
    void setDuration(int ms);
    double bottomRadius() const { return m_bottomRadius; }
    void setBottomRadius(double radius);

    void paint(QPainter *painter) override;
    /// How many times the chart was painted (for the dashboard's probes).
    int paintCount() const { return m_paintCount; }

Q_SIGNALS:
    void pointsChanged();
    void colorChanged();
    void durationChanged();
    void bottomRadiusChanged();

private:
    QList<QPointF> m_points;
    QList<QPointF> m_previous;
    QList<QPointF> m_current;
    QColor m_color = QColor(0x3f, 0x51, 0xb5);
    int m_duration = 0;
    double m_bottomRadius = 0;
    double m_progress = 1;
    QVariantAnimation m_animation;
    QLinearGradient m_gradient;
    QSizeF m_gradientSize;
    QColor m_gradientColor;
    int m_paintCount = 0;
};

} // namespace mv

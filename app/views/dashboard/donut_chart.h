#pragma once
// A ring of coloured arcs with round ends and gaps, drawn in C++. A new list
// of values moves the slices on a log scale over `duration`; a list of
// another length shows at once.
//
//   DonutChart { values: [traffic.upTotal, traffic.downTotal]; colors: [colourA, colourB] }
#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

namespace mv {

class DonutChart : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    /// The slices' amounts; each slice weighs its amount plus one.
    Q_PROPERTY(QList<qreal> values READ values WRITE setValues NOTIFY valuesChanged)
    Q_PROPERTY(QList<QColor> colors READ colors WRITE setColors NOTIFY colorsChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)

public:
    explicit DonutChart(QQuickItem *parent = nullptr);

    QList<qreal> values() const { return m_values; }
    void setValues(const QList<qreal> &values);
    QList<QColor> colors() const { return m_colors; }
    void setColors(const QList<QColor> &colors);
    int duration() const { return m_duration; }
    void setDuration(int ms);
    qreal strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(qreal w);

    /// The weights shown now (stored form: amount plus one).
    QList<double> shownWeights() const;
    void paint(QPainter *painter) override;
    /// How many times the ring was painted (for the dashboard's probes).
    int paintCount() const { return m_paintCount; }

Q_SIGNALS:
    void valuesChanged();
    void colorsChanged();
    void durationChanged();
    void strokeWidthChanged();

private:
    QList<qreal> m_values;
    QList<double> m_old;
    QList<double> m_current;
    QList<QColor> m_colors;
    int m_duration = 300;
    qreal m_strokeWidth = 10;
    double m_progress = 1;
    QVariantAnimation m_animation;
    int m_paintCount = 0;
};

} // namespace mv

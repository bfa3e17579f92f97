#include "text_fit_check.h"

#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QRegularExpression>

namespace mv::test {

namespace {

// Values of Qt Quick's Text enumerations.
constexpr int kElideNone = 3;
constexpr int kNoWrap = 0;
constexpr int kWordWrap = 1;
constexpr int kFixedSize = 0;
/// Sub-pixel rounding allowed before a text counts as wider than its box.
constexpr qreal kSlack = 1.0;

/// The item's path for the report: the nearest object names above it.
QString describe(const QQuickItem *item) {
    QStringList names;
    for (const QQuickItem *at = item; at && names.size() < 3; at = at->parentItem())
        if (!at->objectName().isEmpty()) names.prepend(at->objectName());
    if (names.isEmpty()) names << QString::fromLatin1(item->metaObject()->className());
    return names.join(u'/');
}

bool declaresElision(const QQuickItem *item) {
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        const QVariant mark = at->property("elidesByDesign");
        if (mark.isValid()) return mark.toBool();
    }
    return false;
}

/// Whether the item and its ancestors let it be seen at all.
bool shown(const QQuickItem *item) {
    if (!item->isVisible()) return false;
    for (const QQuickItem *at = item; at; at = at->parentItem())
        if (at->opacity() <= 0.01) return false;
    return true;
}

/// The widest run of letters (a word that may not be broken) in `text`,
/// measured in `font`. Chinese and Japanese characters may be broken between
/// any two, so they end a run.
qreal widestWord(const QString &text, const QFont &font) {
    static const QRegularExpression word(QStringLiteral(R"([\p{L}\p{N}\p{Pd}'’]+)"));
    static const QRegularExpression breakable(
        QStringLiteral(R"([\p{Han}\p{Hiragana}\p{Katakana}\x{3000}-\x{303F}\x{FF00}-\x{FFEF}])"));
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString run = it.next().captured();
        for (const QString &part : run.split(breakable, Qt::SkipEmptyParts))
            widest = std::max(widest, metrics.horizontalAdvance(part));
    }
    return widest;
}

void check(QQuickItem *item, const QRectF &area, QStringList &out) {
    if (!shown(item)) return;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const bool onScreen = box.intersects(area) || (item->width() <= 0 && area.contains(box.topLeft()));
    if (item->inherits("QQuickText") && onScreen) {
        const QString text = item->property("text").toString();
        const qreal width = item->width();
        if (!text.trimmed().isEmpty() && width > 0) {
            const int elide = item->property("elide").toInt();
            const int wrap = item->property("wrapMode").toInt();
            const bool shrinks = item->property("fontSizeMode").toInt() != kFixedSize;
            const qreal content = item->property("contentWidth").toReal();
            const QString what =
                describe(item) + QStringLiteral(" \"") + text.simplified().left(60) + QStringLiteral("\": ");
            if (item->property("truncated").toBool() && !declaresElision(item)) {
                out << what +
                           QStringLiteral("cut short (elided or over its line limit) at width %1").arg(width);
            } else if (!shrinks && elide == kElideNone && content > width + kSlack) {
                out << what + QStringLiteral("content %1 wider than its box %2").arg(content).arg(width);
            } else if (!shrinks && wrap != kNoWrap && wrap != kWordWrap) {
                const qreal word = widestWord(text, item->property("font").value<QFont>());
                if (word > width + kSlack)
                    out << what + QStringLiteral("a word of width %1 broken in a box of %2")
                                      .arg(word)
                                      .arg(width);
            }
        }
    }
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        check(child, area, out);
}

} // namespace

QStringList textFitProblems(QQuickItem *root, const QRectF &visibleArea) {
    QStringList out;
    if (root) check(root, visibleArea, out);
    return out;
}

} // namespace mv::test

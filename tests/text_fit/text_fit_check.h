#pragma once
// Finds texts on screen that do not fit their box: a single-line text whose
// content is wider than the item, a text that was elided or cut by its line
// limit (unless its screen declares `property bool elidesByDesign: true` on
// it, for outside text such as node names), and a wrapped text that had to
// break inside a word (a word of letters wider than the box).
#include <QRectF>
#include <QString>
#include <QStringList>

class QQuickItem;

namespace mv::test {

/// One line per text that does not fit, naming the item by its object name
/// or its nearest named ancestor, its text and what is wrong. Only items
/// that are visible and lie at least partly inside `visibleArea` (scene
/// coordinates) are looked at.
QStringList textFitProblems(QQuickItem *root, const QRectF &visibleArea);

} // namespace mv::test

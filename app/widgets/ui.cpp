/*
 * Holds the colour scheme and text scale the widgets draw with, and derives colours, lengths, text
 * measures, star outlines and recoloured drawings from them. A change of mode, seed or pure black
 * goes through rebuild(), which replaces the scheme and the theme made from it before it signals.
 * A new text scale leaves the scheme alone but raises the same revision counter. The functions
 * called from bindings store nothing, so their results go stale until the caller asks again after
 * a signal.
 */
#include "widgets/ui.h"

#include "models/appearance_props.h"
#include "utils/num_ext.h"

#include <QFile>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mv {

Ui::Ui(QObject *parent) : QObject(parent) {
    // The seed must be set before rebuild(), which derives the first scheme from it.
    m_seed = QColor::fromRgba(QRgb(defaultThemeProps().primaryColor.value_or(0xFFD8C0C3)));
    rebuild();
}

void Ui::setDark(bool dark) {
    if (dark == m_dark) return;
    m_dark = dark;
    rebuild();
}

void Ui::setSeed(const QColor &seed) {
    // An invalid colour is dropped and the previous seed stays.
    if (!seed.isValid() || seed == m_seed) return;
    m_seed = seed;
    rebuild();
}

void Ui::setTextScale(double scale) {
    // NaN would pass through the clamp and, being equal to nothing, would be stored and signalled
    // on every call.
    if (!std::isfinite(scale)) return;
    scale = std::clamp(scale, 0.8, 1.4);
    // Compared after clamping: 1.6 followed by 2.0 is 1.4 both times, and the second call signals
    // nothing.
    if (scale == m_textScale) return;
    m_textScale = scale;
    ++m_revision;
    Q_EMIT textScaleChanged();
    Q_EMIT revisionChanged();
}

void Ui::setPureBlack(bool on) {
    if (on == m_pureBlack) return;
    m_pureBlack = on;
    // Done in light mode too, because schemeChanged is also the notify signal of pureBlack.
    rebuild();
}

void Ui::rebuild() {
    m_scheme =
        ColorScheme::fromSeed(m_seed, m_dark ? Brightness::dark : Brightness::light, SchemeVariant::content);
    // Pure black is a form of the dark scheme only.
    m_scheme = toPureBlack(std::move(m_scheme), m_dark && m_pureBlack);
    // Built from the finished scheme, after the pure-black step, and before the signals, so a
    // binding that runs on them sees scheme and theme in step.
    m_theme = CommonTheme(m_scheme, m_dark);
    ++m_revision;
    Q_EMIT schemeChanged();
    Q_EMIT revisionChanged();
}

QColor Ui::searchBarBackground() const {
    return m_dark ? QColor(0x21, 0x21, 0x21) : QColor(Qt::white);
}

QColor Ui::focusRing() const {
    return m_dark ? QColor(0x9E, 0xC2, 0xFF) : QColor(0x00, 0x47, 0xBD);
}

QColor Ui::nodePageBackground() const {
    return m_dark ? m_scheme.surface : QColor(Qt::white);
}

QColor Ui::onNodeAccent() const {
    return m_dark ? QColor(0x0A, 0x1A, 0x3A) : QColor(Qt::white);
}

QColor Ui::accountBlue() const {
    return m_dark ? QColor(0x6E, 0x9C, 0xFF) : QColor(0x00, 0x52, 0xD9);
}

QColor Ui::accountBlueContainer() const {
    return m_dark ? QColor(0x1E, 0x2A, 0x44) : QColor(0xE8, 0xF0, 0xFF);
}

QColor Ui::accountBackground() const {
    return m_dark ? m_scheme.surface : QColor(0xF5, 0xF7, 0xFA);
}

QColor Ui::accountCard() const {
    return m_dark ? m_scheme.surfaceContainer : QColor(Qt::white);
}

QColor Ui::rewardOrange() const {
    return m_dark ? QColor(0xFF, 0x9F, 0x43) : QColor(0xFF, 0x7A, 0x00);
}

QColor Ui::rewardOrangeContainer() const {
    return m_dark ? QColor(0x3D, 0x2A, 0x14) : QColor(0xFF, 0xF1, 0xE0);
}

QColor Ui::mutedAction() const {
    return m_dark ? QColor(0x9E, 0x9E, 0x9E) : QColor(0x99, 0x99, 0x99);
}

QColor Ui::mutedActionContainer() const {
    return m_dark ? QColor(0x30, 0x30, 0x33) : QColor(0xF0, 0xF0, 0xF0);
}

QColor Ui::warningRed() const {
    return m_dark ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xE5, 0x39, 0x35);
}

QColor Ui::warningRedContainer() const {
    return m_dark ? QColor(0x3A, 0x1C, 0x1C) : QColor(0xFF, 0xEB, 0xEB);
}

double Ui::ap(double size) const {
    // The qualifier is needed: a bare ap would find this member instead of the free function.
    return mv::ap(size, m_textScale);
}

double Ui::sp(double size) const {
    return size * m_textScale;
}

double Ui::widgetHeight(double rows) const {
    return getWidgetHeight(rows, m_textScale);
}

QColor Ui::alpha(const QColor &color, int alpha) const {
    QColor c = color;
    // Out-of-range values are pulled in, so 300 counts as 255 and -5 as 0.
    c.setAlpha(std::clamp(alpha, 0, 255));
    return c;
}

QColor Ui::cardBackground(int type, bool selected) const {
    // Only the filled type is tested; any other number gets the plain card's colours. The 204 is
    // 80 % of 255.
    if (type == filledCard())
        return selected ? alpha(m_scheme.secondaryContainer, 204) : m_scheme.surfaceContainerHigh;
    return selected ? m_scheme.secondaryContainer : m_scheme.surfaceContainerLow;
}

QColor Ui::cardForeground(bool selected) const {
    return selected ? m_scheme.onSecondaryContainer : m_scheme.onSurfaceVariant;
}

QColor Ui::cardBorder(int type, bool selected, bool active) const {
    if (type == filledCard()) return QColor(Qt::transparent);
    // Active outranks selected: the border is the primary colour at 80 % when the card is also
    // selected, else at 60 %.
    if (active) return alpha(m_scheme.primary, selected ? 204 : 153);
    return selected ? m_scheme.primary : m_scheme.surfaceContainerHighest;
}

double Ui::dialogContentWidth(double windowWidth) const {
    if (!std::isfinite(windowWidth)) return 0;
    // Leaves 40 of the window free, up to 300: a width of 320 gives 280, 800 gives 300 and 30
    // gives 0.
    return std::clamp(windowWidth - 40, 0.0, 300.0);
}

double Ui::dialogContentMaxHeight(double windowHeight) const {
    if (!std::isfinite(windowHeight)) return 0;
    // The outer max keeps a window lower than 40 from giving a negative height.
    return std::max(0.0, std::min(windowHeight - 40, 500.0));
}

QSizeF Ui::measureText(const QString &text, const QFont &font, int maxLines) const {
    const QFontMetricsF metrics(font);
    const auto lines = text.split(QLatin1Char('\n'));
    // Zero or a negative maxLines means every line. An empty text still splits into one empty
    // line, so it has width 0 but the height of one line.
    const qsizetype shown = maxLines > 0 ? std::min<qsizetype>(maxLines, lines.size()) : lines.size();
    double width = 0;
    for (qsizetype i = 0; i < shown; ++i)
        width = std::max(width, metrics.horizontalAdvance(lines[i]));
    // Rounded up so that a box of this size is not a fraction too small for the text.
    return {std::ceil(width), std::ceil(metrics.height() * double(shown))};
}

bool Ui::textFits(const QString &text, const QFont &font, double available) const {
    // Only the first line counts; a text 99.2 wide needs 100 because of the rounding.
    return available >= measureText(text, font, 1).width();
}

bool Ui::isBlank(const QString &text) const {
    return text.trimmed().isEmpty();
}

QStringList Ui::without(const QStringList &list, const QString &item) const {
    QStringList out = list;
    // Every occurrence goes, not just the first.
    out.removeAll(item);
    return out;
}

namespace {

// Radius profile of a rounded star with `n` whole points at angle `theta`,
// 1 at the tips and `inner` in the valleys.
double starRadiusAt(double n, double theta, double inner, double pointRounding, double valleyRounding) {
    const double t = (1 + std::cos(n * theta)) / 2; // 1 at a tip, 0 in a valley
    // Rounding 1 gives exponent 1 and leaves t as it is; rounding 0 gives exponent 4, and t = 0.5
    // drops to 0.0625, which makes the tip narrower. Either way 0 and 1 map to themselves, so tips
    // and valleys keep their radius.
    const double tip = std::pow(t, 1 + 3 * (1 - std::clamp(pointRounding, 0.0, 1.0)));
    // The same curve turned over: with rounding 0, t = 0.5 rises to 0.9375, which narrows the
    // valley.
    const double valley = 1 - std::pow(1 - t, 1 + 3 * (1 - std::clamp(valleyRounding, 0.0, 1.0)));
    const double f = (tip + valley) / 2;
    return inner + (1 - inner) * f;
}

} // namespace

QString Ui::starPath(double points, double w, double h, double innerRatio, double squash,
                     double pointRounding, double valleyRounding) const {
    if (!std::isfinite(points) || !std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return {};
    points = std::clamp(points, 2.0, 64.0);
    innerRatio = std::clamp(innerRatio, 0.0, 1.0);
    squash = std::clamp(squash, 0.0, 1.0);
    const double lowN = std::floor(points);
    // Weight of the star with one point more: 5.25 points mix three quarters of the five-point
    // profile with one quarter of the six-point one. Each profile has a whole number of points, so
    // the outline meets itself after a full turn.
    const double frac = points - lowN;
    const double side = std::min(w, h) / 2;
    // Squash 0 keeps the star round within the shorter side, 1 stretches it to the box. For 200 ×
    // 100, rx is 50 at 0, 75 at 0.5 and 100 at 1, while ry stays 50.
    const double rx = side + (w / 2 - side) * squash;
    const double ry = side + (h / 2 - side) * squash;
    constexpr int kSamples = 180;
    QString path;
    path.reserve(kSamples * 16);
    for (int i = 0; i < kSamples; ++i) {
        // Start at the top so a tip points up.
        const double theta = 2 * std::numbers::pi * i / kSamples;
        const double a = starRadiusAt(lowN, theta, innerRatio, pointRounding, valleyRounding);
        const double b = starRadiusAt(lowN + 1, theta, innerRatio, pointRounding, valleyRounding);
        const double r = a + (b - a) * frac;
        const double x = w / 2 + rx * r * std::sin(theta);
        // Minus, because y grows downward in SVG. Both profiles have a tip at angle 0, so the top
        // point stays put while the count changes.
        const double y = h / 2 - ry * r * std::cos(theta);
        path += (i == 0 ? QStringLiteral("M ") : QStringLiteral(" L ")) + QString::number(x, 'f', 2) +
                QLatin1Char(' ') + QString::number(y, 'f', 2);
    }
    path += QStringLiteral(" Z");
    return path;
}

QString Ui::recolorSvg(const QString &svg) const {
    // The search below is case-sensitive and expects upper-case codes. Writing the new colours in
    // lower case keeps a later replacement from matching one just put in.
    const auto hex = [](const QColor &c) { return c.name(QColor::HexRgb).toLower(); };
    QString out = svg;
    out.replace(QStringLiteral("#E8DEF8"), hex(m_scheme.secondaryContainer));
    out.replace(QStringLiteral("#6750A4"), hex(m_scheme.primary));
    out.replace(QStringLiteral("#FDF7FF"), hex(m_scheme.surface));
    out.replace(QStringLiteral("#C4C7C5"), hex(m_scheme.outlineVariant));
    return out;
}

namespace {

/// The drawing's text; empty when it cannot be read or is too large for one.
QString readDrawing(const QString &resourcePath) {
    QFile file(resourcePath);
    constexpr qint64 kMaxDrawing = 512 * 1024;
    // The size is checked before reading, so an oversized file is never loaded; exactly 512 KiB
    // still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDrawing) return {};
    return QString::fromUtf8(file.readAll());
}

QUrl drawingUrl(const QString &svg) {
    // An empty source would leave an Image without an error state, so a path is given instead.
    if (svg.isEmpty()) return QUrl(QStringLiteral("qrc:/missing-drawing.svg"));
    // Base64 hides the # of the colour codes, which would otherwise begin the URL's fragment.
    return QUrl(QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toUtf8().toBase64()));
}

} // namespace

QUrl Ui::recoloredSvgUrl(const QString &resourcePath) const {
    const QString svg = readDrawing(resourcePath);
    // An empty text is passed on as it is, so drawingUrl() picks its fallback.
    return drawingUrl(svg.isEmpty() ? svg : recolorSvg(svg));
}

QUrl Ui::tintedSvgUrl(const QString &resourcePath, const QColor &ink, const QColor &paper,
                      const QColor &line) const {
    QString svg = readDrawing(resourcePath);
    if (svg.isEmpty()) return drawingUrl(svg);
    const auto hex = [](const QColor &c) { return c.name(QColor::HexRgb).toLower(); };
    // Unlike recolorSvg(), this leaves #E8DEF8 as drawn.
    svg.replace(QStringLiteral("#6750A4"), hex(ink));
    svg.replace(QStringLiteral("#FDF7FF"), hex(paper));
    svg.replace(QStringLiteral("#C4C7C5"), hex(line));
    return drawingUrl(svg);
}

// The account pages keep their light look in light mode and take the
// scheme's surfaces when dark.
QColor Ui::accountInk() const {
    return m_dark ? m_scheme.onSurface : QColor(0x1a, 0x1a, 0x1a);
}
QColor Ui::accountMuted() const {
    return m_dark ? m_scheme.onSurfaceVariant : QColor(0x6b, 0x72, 0x80);
}
// Brand, danger and success have a fixed colour for each mode, so the seed does not reach them;
// ink, muted, tint and divider follow the scheme when dark.
QColor Ui::accountBrand() const {
    return m_dark ? QColor(0x8f, 0xb4, 0xff) : QColor(0x00, 0x52, 0xd9);
}
QColor Ui::accountBrandTint() const {
    return m_dark ? m_scheme.surfaceContainerHighest : QColor(0xee, 0xf3, 0xff);
}
QColor Ui::accountDanger() const {
    return m_dark ? QColor(0xff, 0x7b, 0x7f) : QColor(0xff, 0x4d, 0x4f);
}
QColor Ui::accountSuccess() const {
    return m_dark ? QColor(0x6c, 0xd6, 0x8f) : QColor(0x2b, 0xa4, 0x71);
}
QColor Ui::accountDivider() const {
    return m_dark ? m_scheme.outlineVariant : QColor(0xee, 0xf0, 0xf3);
}

} // namespace mv

#pragma once
// Sizes, colours and text helpers of the shared widgets, for QML:
//
//     import Marovane.App
//     Rectangle {
//         color: Ui.cardBackground(Ui.plainCard, selected)
//         height: Ui.ap(56)
//         Text { font.pixelSize: Ui.sp(14); color: Ui.onSurface; textFormat: Text.PlainText }
//     }
//
// The scheme follows `dark` and `seed`; lengths that grow with the text size
// follow `textScale` (0.8 … 1.4). Every colour property notifies through
// `schemeChanged`, every length through `textScaleChanged`.
#include "providers/color_scheme.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace mv {

class Ui : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY schemeChanged)
    Q_PROPERTY(QColor seed READ seed WRITE setSeed NOTIFY schemeChanged)
    /// The app's text scale, clamped to 0.8 … 1.4.
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)
    /// ap() of 1: bind lengths as `16 * Ui.apFactor` so they follow the scale.
    Q_PROPERTY(double apFactor READ apFactor NOTIFY textScaleChanged)
    /// Changes with the scheme and the scale; a binding that calls a colour or
    /// size function reads it first, `(Ui.revision, Ui.cardBackground(…))`,
    /// so it is evaluated again on a change.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

    Q_PROPERTY(QColor primary READ primary NOTIFY schemeChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY schemeChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY schemeChanged)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor error READ error NOTIFY schemeChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY schemeChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY schemeChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY schemeChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY schemeChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY schemeChanged)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY schemeChanged)
    Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY schemeChanged)
    /// Black at 54 %: the scrim behind modal sheets.
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    /// Background of a title bar in search mode: white, grey 900 when dark.
    Q_PROPERTY(QColor searchBarBackground READ searchBarBackground NOTIFY schemeChanged)

    /// Title bars and the account pages' top bar.
    Q_PROPERTY(double titleBarHeight READ titleBarHeight CONSTANT)
    /// Height of the custom window header.
    Q_PROPERTY(double headerHeight READ headerHeight CONSTANT)
    /// Blur radius behind side sheets that ask for it (sigma 5).
    Q_PROPERTY(double blurRadius READ blurRadius CONSTANT)
    /// Insets around a card's info header: ap(16) on each side.
    Q_PROPERTY(double baseInset READ baseInset NOTIFY textScaleChanged)
    /// Widest window that still gets the narrow (mobile) layout.
    Q_PROPERTY(double mobileMaxWidth READ mobileMaxWidth CONSTANT)
    Q_PROPERTY(double sideSheetWidth READ sideSheetWidth CONSTANT)

    Q_PROPERTY(int plainCard READ plainCard CONSTANT)
    Q_PROPERTY(int filledCard READ filledCard CONSTANT)

public:
    explicit Ui(QObject *parent = nullptr);

    bool dark() const { return m_dark; }
    void setDark(bool dark);
    QColor seed() const { return m_seed; }
    void setSeed(const QColor &seed);
    double textScale() const { return m_textScale; }
    void setTextScale(double scale);
    double apFactor() const { return ap(1); }
    int revision() const { return m_revision; }

    const ColorScheme &scheme() const { return m_scheme; }
    QColor primary() const { return m_scheme.primary; }
    QColor onPrimary() const { return m_scheme.onPrimary; }
    QColor primaryContainer() const { return m_scheme.primaryContainer; }
    QColor onPrimaryContainer() const { return m_scheme.onPrimaryContainer; }
    QColor secondary() const { return m_scheme.secondary; }
    QColor secondaryContainer() const { return m_scheme.secondaryContainer; }
    QColor onSecondaryContainer() const { return m_scheme.onSecondaryContainer; }
    QColor error() const { return m_scheme.error; }
    QColor surface() const { return m_scheme.surface; }
    QColor onSurface() const { return m_scheme.onSurface; }
    QColor onSurfaceVariant() const { return m_scheme.onSurfaceVariant; }
    QColor surfaceContainerLow() const { return m_scheme.surfaceContainerLow; }
    QColor surfaceContainer() const { return m_scheme.surfaceContainer; }
    QColor surfaceContainerHigh() const { return m_scheme.surfaceContainerHigh; }
    QColor surfaceContainerHighest() const { return m_scheme.surfaceContainerHighest; }
    QColor outline() const { return m_scheme.outline; }
    QColor outlineVariant() const { return m_scheme.outlineVariant; }
    QColor inverseSurface() const { return m_scheme.inverseSurface; }
    QColor onInverseSurface() const { return m_scheme.onInverseSurface; }
    QColor scrim() const { return QColor(0, 0, 0, 138); }
    QColor searchBarBackground() const;

    double titleBarHeight() const { return 56; }
    double headerHeight() const { return 28; }
    double blurRadius() const { return 5; }
    double baseInset() const { return ap(16); }
    double mobileMaxWidth() const { return 600; }
    double sideSheetWidth() const { return 360; }
    int plainCard() const { return 0; }
    int filledCard() const { return 1; }

    /// A layout length scaled with the text scale: size × ((s − 1) × 0.5 + 1).
    Q_INVOKABLE double ap(double size) const;
    /// A font size scaled with the text scale.
    Q_INVOKABLE double sp(double size) const;
    /// Height of n dashboard rows.
    Q_INVOKABLE double widgetHeight(double rows) const;
    /// Insets of a list header; top becomes ap(8) for the first section.
    Q_INVOKABLE double listHeaderTop(bool first) const { return ap(first ? 8 : 24); }

    /// The colour with its alpha replaced (0 … 255).
    Q_INVOKABLE QColor alpha(const QColor &color, int alpha) const;
    /// Text style helpers: colour at 80 % and at 60 % opacity.
    Q_INVOKABLE QColor light(const QColor &color) const { return alpha(color, 204); }
    Q_INVOKABLE QColor lighter(const QColor &color) const { return alpha(color, 153); }

    /// Card colours by type (plainCard, filledCard) and state.
    Q_INVOKABLE QColor cardBackground(int type, bool selected) const;
    Q_INVOKABLE QColor cardForeground(bool selected) const;
    /// Transparent for a filled card.
    Q_INVOKABLE QColor cardBorder(int type, bool selected, bool active) const;

    /// Width of a dialog's content box in a window W wide.
    Q_INVOKABLE double dialogContentWidth(double windowWidth) const;
    /// Most height a dialog's content may take in a window H high.
    Q_INVOKABLE double dialogContentMaxHeight(double windowHeight) const;
    Q_INVOKABLE bool isMobileWidth(double width) const { return width <= mobileMaxWidth(); }

    /// Natural size of a text in a font (no width limit), scaled text size included.
    Q_INVOKABLE QSizeF measureText(const QString &text, const QFont &font, int maxLines = 0) const;
    /// True when the text fits in `available` and needs no tooltip.
    Q_INVOKABLE bool textFits(const QString &text, const QFont &font, double available) const;

    /// True for no text or white space only.
    Q_INVOKABLE bool isBlank(const QString &text) const;
    /// The list without `item`; the same list when it holds none.
    Q_INVOKABLE QStringList without(const QStringList &list, const QString &item) const;

    /// Outline of a rounded star fitted to a w × h box as an SVG path.
    /// `points` may be fractional: the last point grows in as it rises.
    Q_INVOKABLE QString starPath(double points, double w, double h, double innerRatio, double squash,
                                 double pointRounding, double valleyRounding) const;
    /// A drawing made in the baseline palette recoloured for this scheme.
    Q_INVOKABLE QString recolorSvg(const QString &svg) const;
    /// The drawing at a resource path, recoloured, as a data URL for an
    /// Image; an empty URL when it cannot be read (the Image shows an error).
    Q_INVOKABLE QUrl recoloredSvgUrl(const QString &resourcePath) const;

Q_SIGNALS:
    void schemeChanged();
    void textScaleChanged();
    void revisionChanged();

private:
    void rebuild();

    bool m_dark = false;
    QColor m_seed;
    double m_textScale = 1.0;
    int m_revision = 0;
    ColorScheme m_scheme;
};

} // namespace mv

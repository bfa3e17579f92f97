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
#include "widgets/common_theme.h"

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
    /// The account and settings pages' own colours: page background, cards,
    /// text and muted text, the brand blue and its pale tile, the red of
    /// sign-out and danger buttons, the green of success, hairlines.
    Q_PROPERTY(QColor accountInk READ accountInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor accountMuted READ accountMuted NOTIFY schemeChanged)
    Q_PROPERTY(QColor accountBrand READ accountBrand NOTIFY schemeChanged)
    Q_PROPERTY(QColor accountBrandTint READ accountBrandTint NOTIFY schemeChanged)
    Q_PROPERTY(QColor accountDanger READ accountDanger NOTIFY schemeChanged)
    Q_PROPERTY(QColor accountSuccess READ accountSuccess NOTIFY schemeChanged)
    Q_PROPERTY(QColor accountDivider READ accountDivider NOTIFY schemeChanged)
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
    /// The purchase screens' own colours: the dark plans page and payment
    /// sheet, the gold of the member benefits, the red of prices, the green of
    /// USDT, the orange of payment notices and the brand blue.
    Q_PROPERTY(QColor premiumBackground READ premiumBackground CONSTANT)
    Q_PROPERTY(QColor premiumCard READ premiumCard CONSTANT)
    Q_PROPERTY(QColor premiumOutline READ premiumOutline CONSTANT)
    Q_PROPERTY(QColor premiumText READ premiumText CONSTANT)
    Q_PROPERTY(QColor premiumMuted READ premiumMuted CONSTANT)
    Q_PROPERTY(QColor gold READ gold CONSTANT)
    Q_PROPERTY(QColor goldDeep READ goldDeep CONSTANT)
    Q_PROPERTY(QColor priceRed READ priceRed CONSTANT)
    Q_PROPERTY(QColor usdtGreen READ usdtGreen CONSTANT)
    Q_PROPERTY(QColor noticeOrange READ noticeOrange CONSTANT)
    Q_PROPERTY(QColor brandBlue READ brandBlue CONSTANT)
    /// Background of a title bar in search mode: white, grey 900 when dark.
    Q_PROPERTY(QColor searchBarBackground READ searchBarBackground NOTIFY schemeChanged)
    /// The bottom tab bar: its background (white; the surface container when
    /// dark), the hairline along its top, the soft shadow above it, and the
    /// tint of a tab that is not chosen (a chosen one is accountBlue).
    Q_PROPERTY(QColor tabBarBackground READ tabBarBackground NOTIFY schemeChanged)
    Q_PROPERTY(QColor tabBarDivider READ tabBarDivider NOTIFY schemeChanged)
    Q_PROPERTY(QColor tabBarShadow READ tabBarShadow CONSTANT)
    Q_PROPERTY(QColor tabInactive READ tabInactive CONSTANT)
    // ---- Keyboard focus and the node page
    /// The keyboard-focus ring (FocusRing): a strong blue on light pages, a pale one on dark.
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY schemeChanged)
    /// The node page, in the home tab's palette: white (the dark surface when
    /// dark), its ink and muted grey, its blue (the current group's tab, the
    /// chosen node's mark and row, the app bar's actions) with the text on it
    /// and its pale fill, the rows' dividers and their hover and press tints,
    /// the empty ring of a node not chosen, and the delay colours: testing
    /// (the blue), failed, fast (below 600 ms) and slow.
    Q_PROPERTY(QColor nodePageBackground READ nodePageBackground NOTIFY schemeChanged)
    Q_PROPERTY(QColor nodeInk READ homeInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor nodeMuted READ homeMuted NOTIFY schemeChanged)
    Q_PROPERTY(QColor nodeAccent READ nodeAccent NOTIFY schemeChanged)
    Q_PROPERTY(QColor onNodeAccent READ onNodeAccent NOTIFY schemeChanged)
    Q_PROPERTY(QColor nodeAccentContainer READ nodeAccentContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor nodeDivider READ nodeDivider NOTIFY schemeChanged)
    Q_PROPERTY(QColor nodeSelectedRow READ nodeSelectedRow NOTIFY schemeChanged)
    Q_PROPERTY(QColor nodeRowHover READ nodeRowHover NOTIFY schemeChanged)
    Q_PROPERTY(QColor nodeRowPressed READ nodeRowPressed NOTIFY schemeChanged)
    Q_PROPERTY(QColor nodeRing READ nodeRing NOTIFY schemeChanged)
    Q_PROPERTY(QColor nodeDelayFailed READ nodeDelayFailed NOTIFY schemeChanged)
    Q_PROPERTY(QColor nodeDelayFast READ nodeDelayFast NOTIFY schemeChanged)
    Q_PROPERTY(QColor nodeDelaySlow READ nodeDelaySlow NOTIFY schemeChanged)
    /// The account pages' colours: their blue, their page and card backgrounds,
    /// the orange of rewards with its light fill, the grey of spent actions
    /// with its fill, and the red of warnings with its fill; each with a dark form.
    Q_PROPERTY(QColor accountBlue READ accountBlue NOTIFY schemeChanged)
    Q_PROPERTY(QColor accountBlueContainer READ accountBlueContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor accountBackground READ accountBackground NOTIFY schemeChanged)
    Q_PROPERTY(QColor accountCard READ accountCard NOTIFY schemeChanged)
    Q_PROPERTY(QColor rewardOrange READ rewardOrange NOTIFY schemeChanged)
    Q_PROPERTY(QColor rewardOrangeContainer READ rewardOrangeContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor mutedAction READ mutedAction NOTIFY schemeChanged)
    Q_PROPERTY(QColor mutedActionContainer READ mutedActionContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor warningRed READ warningRed NOTIFY schemeChanged)
    Q_PROPERTY(QColor warningRedContainer READ warningRedContainer NOTIFY schemeChanged)

    // ---- The home tab
    /// The home tab's page, its titles, icons and muted labels; the raised
    /// white of its dialogs and the connect button's face; the pale track of
    /// the mode switch and its selected thumb; the outline of a focused plan
    /// button; the status card's gradient; the announcement's icon tile and
    /// icon; body text of its dialogs and their border. Each with a dark form.
    Q_PROPERTY(QColor homeBackground READ homeBackground NOTIFY schemeChanged)
    Q_PROPERTY(QColor homeInk READ homeInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor homeIcon READ homeIcon NOTIFY schemeChanged)
    Q_PROPERTY(QColor homeMuted READ homeMuted NOTIFY schemeChanged)
    Q_PROPERTY(QColor homeRaised READ homeRaised NOTIFY schemeChanged)
    Q_PROPERTY(QColor homeTrack READ homeTrack NOTIFY schemeChanged)
    Q_PROPERTY(QColor homeTrackThumb READ homeTrackThumb NOTIFY schemeChanged)
    Q_PROPERTY(QColor homeStrongOutline READ homeStrongOutline NOTIFY schemeChanged)
    Q_PROPERTY(QColor homeCardStart READ homeCardStart NOTIFY schemeChanged)
    Q_PROPERTY(QColor homeCardEnd READ homeCardEnd NOTIFY schemeChanged)
    Q_PROPERTY(QColor homeTile READ homeTile NOTIFY schemeChanged)
    Q_PROPERTY(QColor homeTileIcon READ homeTileIcon NOTIFY schemeChanged)
    Q_PROPERTY(QColor homeBody READ homeBody NOTIFY schemeChanged)
    Q_PROPERTY(QColor homeDialogBorder READ homeDialogBorder NOTIFY schemeChanged)
    /// The pale globe behind the connect button.
    Q_PROPERTY(QColor homeGlobeWatermark READ homeGlobeWatermark NOTIFY schemeChanged)
    /// The same in both schemes: the blue and violet of the banner and plan
    /// button (the blue also marks the status card, its chips and the download
    /// figure), the green of the speed test and the upload figure, the blue of
    /// the selected mode, the gold of a member's plan button, the ready and
    /// not-ready dots, the notices' success, warning and neutral tones (the
    /// warning orange also glows round a stopping connect button), the faint
    /// date of an announcement, the focus outline of a filled dialog button,
    /// text on the brand blue, and the popup ad's close disc.
    Q_PROPERTY(QColor homeBlue READ homeBlue CONSTANT)
    Q_PROPERTY(QColor homeViolet READ homeViolet CONSTANT)
    Q_PROPERTY(QColor homeGreen READ homeGreen CONSTANT)
    Q_PROPERTY(QColor homeSelected READ homeSelected CONSTANT)
    Q_PROPERTY(QColor homeVipStart READ homeVipStart CONSTANT)
    Q_PROPERTY(QColor homeVipEnd READ homeVipEnd CONSTANT)
    Q_PROPERTY(QColor homeReady READ homeReady CONSTANT)
    Q_PROPERTY(QColor homeNotReady READ homeNotReady CONSTANT)
    Q_PROPERTY(QColor homeSuccess READ homeSuccess CONSTANT)
    Q_PROPERTY(QColor homeWarning READ homeWarning CONSTANT)
    Q_PROPERTY(QColor homeCharcoal READ homeCharcoal CONSTANT)
    Q_PROPERTY(QColor homeFaint READ homeFaint CONSTANT)
    Q_PROPERTY(QColor homeButtonFocus READ homeButtonFocus CONSTANT)
    Q_PROPERTY(QColor homeOnAccent READ homeOnAccent CONSTANT)
    Q_PROPERTY(QColor homeCloseDisc READ homeCloseDisc CONSTANT)
    /// Black at 38 %: the window behind a CardDialog.
    Q_PROPERTY(QColor homeDim READ homeDim CONSTANT)
    // ---- End of the home tab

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

    // ---- Derived colours and the pure-black dark scheme
    /// Black surfaces in the dark theme (the theme setting "pureBlack").
    Q_PROPERTY(bool pureBlack READ pureBlack WRITE setPureBlack NOTIFY schemeChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY schemeChanged)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY schemeChanged)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY schemeChanged)
    /// The primary container 30 % toward black (toward white when dark).
    Q_PROPERTY(QColor darken3PrimaryContainer READ darken3PrimaryContainer NOTIFY schemeChanged)
    /// The secondary container 20 % toward black (toward white when dark).
    Q_PROPERTY(QColor darken2SecondaryContainer READ darken2SecondaryContainer NOTIFY schemeChanged)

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
    QColor accountInk() const;
    QColor accountMuted() const;
    QColor accountBrand() const;
    QColor accountBrandTint() const;
    QColor accountDanger() const;
    QColor accountSuccess() const;
    QColor accountDivider() const;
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
    QColor premiumBackground() const { return QColor(0x12, 0x14, 0x1a); }
    QColor premiumCard() const { return QColor(0x1e, 0x21, 0x2b); }
    QColor premiumOutline() const { return QColor(0x33, 0x37, 0x44); }
    QColor premiumText() const { return QColor(0xf2, 0xf3, 0xf7); }
    QColor premiumMuted() const { return QColor(0x9a, 0x9f, 0xad); }
    QColor gold() const { return QColor(0xf7, 0xdc, 0x9c); }
    QColor goldDeep() const { return QColor(0xc9, 0x97, 0x4a); }
    QColor priceRed() const { return QColor(0xff, 0x5a, 0x4f); }
    QColor usdtGreen() const { return QColor(0x26, 0xa1, 0x7b); }
    QColor noticeOrange() const { return QColor(0xf5, 0x7c, 0x00); }
    QColor brandBlue() const { return QColor(0x00, 0x52, 0xd9); }
    QColor searchBarBackground() const;
    QColor tabBarBackground() const { return m_dark ? m_scheme.surfaceContainer : QColor(Qt::white); }
    QColor tabBarDivider() const { return m_dark ? m_scheme.outlineVariant : QColor(0xE5, 0xE5, 0xE5); }
    QColor tabBarShadow() const { return QColor(0, 0, 0, 0x0F); }
    QColor tabInactive() const { return QColor(0x8E, 0x8E, 0x93); }
    QColor focusRing() const;
    QColor nodePageBackground() const;
    QColor onNodeAccent() const;
    QColor accountBlue() const;
    QColor accountBlueContainer() const;
    QColor accountBackground() const;
    QColor accountCard() const;
    QColor rewardOrange() const;
    QColor rewardOrangeContainer() const;
    QColor mutedAction() const;
    QColor mutedActionContainer() const;
    QColor warningRed() const;
    QColor warningRedContainer() const;

    // ---- The home tab
    QColor homeBackground() const { return m_dark ? m_scheme.surface : QColor(0xFF, 0xFF, 0xFF); }
    QColor homeInk() const { return m_dark ? m_scheme.onSurface : QColor(0x1B, 0x24, 0x37); }
    QColor homeIcon() const { return m_dark ? m_scheme.onSurface : QColor(0x32, 0x32, 0x33); }
    QColor homeMuted() const { return m_dark ? m_scheme.onSurfaceVariant : QColor(0x6B, 0x72, 0x80); }
    QColor homeRaised() const { return m_dark ? m_scheme.surfaceContainerHigh : QColor(0xFF, 0xFF, 0xFF); }
    QColor homeTrack() const { return m_dark ? m_scheme.surfaceContainerHighest : QColor(0xF2, 0xF5, 0xFA); }
    QColor homeTrackThumb() const { return m_dark ? m_scheme.surfaceContainerLow : QColor(0xFF, 0xFF, 0xFF); }
    QColor homeStrongOutline() const { return m_dark ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x1B, 0x24, 0x37); }
    QColor homeCardStart() const { return m_dark ? QColor(0x1E, 0x25, 0x40) : QColor(0xEE, 0xF3, 0xFF); }
    QColor homeCardEnd() const { return m_dark ? QColor(0x2A, 0x22, 0x45) : QColor(0xF4, 0xEF, 0xFF); }
    QColor homeTile() const { return m_dark ? QColor(0x1E, 0x2A, 0x44) : QColor(0xEA, 0xF1, 0xFF); }
    QColor homeTileIcon() const { return m_dark ? QColor(0x6E, 0xA0, 0xFF) : brandBlue(); }
    QColor homeBody() const { return m_dark ? m_scheme.onSurfaceVariant : QColor(0x4A, 0x55, 0x68); }
    QColor homeDialogBorder() const { return m_dark ? m_scheme.outlineVariant : QColor(Qt::transparent); }
    QColor homeGlobeWatermark() const {
        return QColor::fromRgbF(0xAE / 255., 0xC6 / 255., 0xE8 / 255., m_dark ? 0.12 : 0.3);
    }
    QColor homeBlue() const { return QColor(0x5D, 0x7E, 0xFF); }
    QColor homeViolet() const { return QColor(0x7B, 0x5C, 0xFF); }
    QColor homeGreen() const { return QColor(0x00, 0xA8, 0x6B); }
    QColor homeSelected() const { return QColor(0x16, 0x5D, 0xFF); }
    QColor homeVipStart() const { return QColor(0xFF, 0xB8, 0x00); }
    QColor homeVipEnd() const { return QColor(0xFF, 0xD7, 0x00); }
    QColor homeReady() const { return QColor(0x4C, 0xD9, 0x64); }
    QColor homeNotReady() const { return QColor(0xAA, 0xAA, 0xAA); }
    QColor homeSuccess() const { return QColor(0x34, 0xB7, 0x5A); }
    QColor homeWarning() const { return QColor(0xFF, 0x95, 0x00); }
    QColor homeCharcoal() const { return QColor(0x32, 0x32, 0x33); }
    QColor homeFaint() const { return QColor(0x98, 0xA2, 0xB3); }
    QColor homeButtonFocus() const { return QColor(0x9D, 0xB8, 0xFF); }
    QColor homeOnAccent() const { return QColor(0xFF, 0xFF, 0xFF); }
    QColor homeCloseDisc() const { return QColor::fromRgbF(1, 1, 1, 0.9); }
    QColor homeDim() const { return QColor::fromRgbF(0, 0, 0, 0.38); }
    // ---- End of the home tab

    // ---- The node page (its ink and muted grey are the home tab's)
    QColor nodeAccent() const { return m_dark ? QColor(0x6E, 0xA0, 0xFF) : homeSelected(); }
    QColor nodeAccentContainer() const {
        return m_dark ? QColor(0x1E, 0x2A, 0x44) : QColor(0xEA, 0xF1, 0xFF);
    }
    QColor nodeDivider() const { return m_dark ? m_scheme.outlineVariant : QColor(0xEE, 0xF0, 0xF3); }
    QColor nodeSelectedRow() const { return alpha(nodeAccent(), m_dark ? 36 : 20); }
    QColor nodeRowHover() const { return alpha(homeInk(), 13); }
    QColor nodeRowPressed() const { return alpha(homeInk(), 26); }
    QColor nodeRing() const { return alpha(homeMuted(), 150); }
    QColor nodeDelayFailed() const { return m_dark ? QColor(0xFF, 0x8A, 0x80) : QColor(0xD3, 0x2F, 0x2F); }
    QColor nodeDelayFast() const { return m_dark ? QColor(0x7D, 0xDC, 0x8A) : QColor(0x2E, 0x7D, 0x32); }
    QColor nodeDelaySlow() const { return m_dark ? QColor(0xFF, 0xCC, 0x66) : QColor(0xB2, 0x6A, 0x00); }
    // ---- End of the node page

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

    // ---- Derived colours and the pure-black dark scheme
    bool pureBlack() const { return m_pureBlack; }
    void setPureBlack(bool on);
    QColor onSecondary() const { return m_scheme.onSecondary; }
    QColor tertiaryContainer() const { return m_scheme.tertiaryContainer; }
    QColor onTertiaryContainer() const { return m_scheme.onTertiaryContainer; }
    QColor darken3PrimaryContainer() const { return m_theme.darken3PrimaryContainer(); }
    QColor darken2SecondaryContainer() const { return m_theme.darken2SecondaryContainer(); }
    /// HSL lightness lowered by 0.05 (kept within 0 … 1).
    Q_INVOKABLE QColor darken(const QColor &color) const { return mv::darken(color); }
    /// Blended by `amount` toward black, or toward white in the dark scheme.
    Q_INVOKABLE QColor blendDarken(const QColor &color, double amount) const {
        return mv::blendDarken(color, amount, m_dark);
    }
    /// The drawing at a resource path, recoloured, as a data URL for an
    /// Image; an empty URL when it cannot be read (the Image shows an error).
    Q_INVOKABLE QUrl recoloredSvgUrl(const QString &resourcePath) const;
    /// The same drawing in colours of a page's own: `ink` for its lines and
    /// marks, `paper` for its fills, `line` for its faint strokes.
    Q_INVOKABLE QUrl tintedSvgUrl(const QString &resourcePath, const QColor &ink, const QColor &paper,
                                  const QColor &line) const;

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
    bool m_pureBlack = false;
    CommonTheme m_theme;
};

} // namespace mv

/*
 * Turns text into a QR module grid with libqrencode and draws it, either into an image or as a Qt
 * Quick item. setText encodes once and keeps the grid, so paint() only scales and centres it. Both
 * drawing paths add the same quiet zone around the code.
 */
#include "views/invite/qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace mv {

namespace {

// Counted on both sides, so a code of 21 modules takes up 29 in each direction.
constexpr int kQuietZone = 4;

// libqrencode allocates the code, so it has to be released with the library's own function rather
// than delete.
struct QrFree {
    void operator()(QRcode *code) const { QRcode_free(code); }
};

} // namespace

std::optional<QrMatrix> encodeQr(const QString &text) {
    if (text.isEmpty()) return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest version that fits. The result is null when
    // encoding fails, for instance on too much data.
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeData(
        int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M));
    if (!code || code->width <= 0) return std::nullopt;
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.modules.resize(std::size_t(code->width) * std::size_t(code->width));
    // The lowest bit of each libqrencode byte holds the colour, 1 for dark; the other bits
    // describe the module's role and are masked off.
    for (std::size_t i = 0; i < matrix.modules.size(); ++i)
        matrix.modules[i] = (code->data[i] & 1) != 0;
    return matrix;
}

QImage renderQr(const QrMatrix &matrix, int moduleSize, QColor dark, QColor light) {
    // With 21 modules at 4 pixels the side is (21 + 8) * 4 = 116, and the first module starts at
    // pixel 16.
    const int side = (matrix.size + 2 * kQuietZone) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(light);
    QPainter painter(&image);
    for (int y = 0; y < matrix.size; ++y)
        for (int x = 0; x < matrix.size; ++x)
            if (matrix.dark(x, y))
                painter.fillRect((x + kQuietZone) * moduleSize, (y + kQuietZone) * moduleSize, moduleSize,
                                 moduleSize, dark);
    return image;
}

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text) {
    if (text == m_text) return;
    m_text = text;
    // Encoded before the signal, because valid shares textChanged and must already match the new
    // text.
    m_matrix = encodeQr(text);
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter) {
    // Always dark on white, whatever the colour scheme: scanners expect it.
    const QRectF area = boundingRect();
    painter->fillRect(area, Qt::white);
    if (!m_matrix) return;
    const int modules = m_matrix->size + 2 * kQuietZone;
    // Whole pixels per module keep every module the same size and sharp.
    const int unit = std::max(1, int(std::min(area.width(), area.height()) / modules));
    const double offsetX = std::floor((area.width() - unit * modules) / 2.0);
    const double offsetY = std::floor((area.height() - unit * modules) / 2.0);
    for (int y = 0; y < m_matrix->size; ++y)
        for (int x = 0; x < m_matrix->size; ++x)
            if (m_matrix->dark(x, y))
                painter->fillRect(
                    QRectF(offsetX + (x + kQuietZone) * unit, offsetY + (y + kQuietZone) * unit, unit, unit),
                    Qt::black);
}

} // namespace mv

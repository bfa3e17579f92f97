// zxing's writer, kept out of the other test files (its headers define
// macros that clash with our exception names).
#include "qr_images.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace {

QImage toImage(const ZXing::BitMatrix &bits) {
    QImage image(bits.width(), bits.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < bits.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < bits.width(); ++x)
            line[x] = bits.get(x, y) ? 0 : 255;
    }
    return image;
}

} // namespace

QImage qrCodeImage(const QString &text, int size) {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(10).setEncoding(ZXing::CharacterSet::UTF8);
    return toImage(writer.encode(text.toStdString(), size, size));
}

QImage code128Image(const QString &text) {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::Code128);
    writer.setMargin(10);
    return toImage(writer.encode(text.toStdString(), 300, 80));
}

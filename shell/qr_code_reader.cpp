// QR decoding through zxing-cpp. Kept apart from the rest of the shell (and
// out of unity batches): zxing's headers define macros that clash with our
// exception names.
#define ZX_USE_UTF8
#include "shell/shell_channels.h"

#include <QImage>
#include <QImageReader>

#include <ZXing/ReadBarcode.h>

namespace mv {

std::optional<QString> readQrCodeFile(const QString &path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    image = image.convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull()) return std::nullopt;
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                int(image.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    try {
        const auto results = ZXing::ReadBarcodes(view, hints);
        if (results.empty()) return std::nullopt;
        const auto &first = results.front();
        if (!first.isValid()) return std::nullopt;
        return QString::fromStdString(first.text());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace mv

// Kept out of unity batches: zxing's headers define macros that clash with
// our exception names.
#define ZX_USE_UTF8
#include "qr_decode.h"

#include <ZXing/ReadBarcode.h>

namespace mv::test {

std::optional<QString> decodeQr(const QImage &image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull()) return std::nullopt;
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const auto results = ZXing::ReadBarcodes(view, hints);
    if (results.empty() || !results.front().isValid()) return std::nullopt;
    return QString::fromStdString(results.front().text());
}

} // namespace mv::test

#pragma once
// Reads the QR code in a picture back with zxing-cpp.
#include <QImage>
#include <QString>

#include <optional>

namespace mv::test {

/// The text of the first QR code found in `image`, if any.
std::optional<QString> decodeQr(const QImage &image);

} // namespace mv::test

#pragma once
#include <QImage>
#include <QString>

/// A QR code holding `text`, black on white with a quiet zone.
QImage qrCodeImage(const QString &text, int size = 200);
/// A Code 128 barcode holding `text` (no QR code).
QImage code128Image(const QString &text);

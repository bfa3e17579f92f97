#pragma once
// A QR code of a text (the invitation's download link), encoded with
// libqrencode and drawn as dark modules on a light square with the standard
// quiet zone of four modules.
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace mv {

/// The modules of one QR code, row by row (true = dark).
struct QrMatrix {
    int size = 0;
    std::vector<bool> modules;
    bool dark(int x, int y) const { return modules[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
};

/// The QR code of `text` (UTF-8, byte mode, error correction level M); none
/// for an empty text or one too long for any QR version.
std::optional<QrMatrix> encodeQr(const QString &text);

/// `matrix` drawn at `moduleSize` pixels per module with a quiet zone of four
/// modules on each side.
QImage renderQr(const QrMatrix &matrix, int moduleSize, QColor dark = Qt::black, QColor light = Qt::white);

class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(QrCode)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    /// Whether `text` could be encoded.
    Q_PROPERTY(bool valid READ valid NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool valid() const { return m_matrix.has_value(); }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    std::optional<QrMatrix> m_matrix;
};

} // namespace mv

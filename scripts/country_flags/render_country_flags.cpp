// Renders one PNG per country code of the country table from a colour emoji
// font: the flag is the font's glyph for the code's two regional-indicator
// letters, cropped to its visible pixels and scaled to a fixed width. Codes
// the font has no flag for get a plain drawn card with the code written on it.
//
//   render_country_flags <font file> <countries.json> <output folder> [width]
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <cstdio>

namespace {

QString regionalIndicators(const QString &code) {
    QString out;
    for (QChar c : code.toUpper())
        out += QString::fromUcs4(std::u32string(1, 0x1F1E6 + (c.unicode() - 'A')).c_str(), 1);
    return out;
}

// The glyphs the font shapes the text into.
QList<quint32> shapedGlyphs(const QFont &font, const QString &text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> glyphs;
    for (const QGlyphRun &run : layout.glyphRuns())
        glyphs += run.glyphIndexes();
    return glyphs;
}

QRect visibleRect(const QImage &image) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) < 8) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage renderGlyph(const QFont &font, const QString &text) {
    QImage canvas(256, 256, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    p.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter, text);
    p.end();
    return canvas.copy(visibleRect(canvas));
}

// A plain card (grey field, thin frame, the code in capitals) for codes
// without a flag glyph.
QImage drawnCard(const QString &code, int width) {
    const int height = width * 3 / 4;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1));
    p.setBrush(QColor(0xE6, 0xE8, 0xEB));
    p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 3, 3);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(height / 2);
    p.setFont(f);
    p.setPen(QColor(0x45, 0x4A, 0x52));
    p.drawText(image.rect(), Qt::AlignCenter, code.toUpper());
    return image;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <font file> <countries.json> <output folder> [width]\n", argv[0]);
        return 2;
    }
    const int fontId = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
    if (fontId < 0) {
        std::fprintf(stderr, "cannot load font %s\n", argv[1]);
        return 1;
    }
    QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0));
    font.setPixelSize(109); // the size of the font's bitmap strike
    font.setStyleStrategy(QFont::NoFontMerging);

    QFile tableFile(QString::fromLocal8Bit(argv[2]));
    if (!tableFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const QJsonArray rows =
        QJsonDocument::fromJson(tableFile.readAll()).object().value(u"countries").toArray();
    const QString outDir = QString::fromLocal8Bit(argv[3]);
    const int width = argc > 4 ? std::atoi(argv[4]) : 48;

    // Pairs that name no region become the font's "unknown flag"; those codes get a card.
    const QList<quint32> unknownFlag = shapedGlyphs(font, regionalIndicators(QStringLiteral("zz")));
    int drawn = 0;
    for (const QJsonValue &row : rows) {
        const QString code = row.toObject().value(u"code").toString();
        const QString text = regionalIndicators(code);
        QImage image;
        const QList<quint32> glyphs = shapedGlyphs(font, text);
        if (glyphs.size() == 1 && glyphs != unknownFlag) {
            const QImage glyph = renderGlyph(font, text);
            if (!glyph.isNull()) image = glyph.scaledToWidth(width, Qt::SmoothTransformation);
        }
        if (image.isNull()) {
            image = drawnCard(code, width);
            std::printf("drawn: %s\n", qPrintable(code));
            ++drawn;
        }
        const QString path = outDir + u'/' + code + QStringLiteral(".png");
        if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG", 0)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("%lld flags, %d drawn\n", static_cast<long long>(rows.size()), drawn);
    return 0;
}

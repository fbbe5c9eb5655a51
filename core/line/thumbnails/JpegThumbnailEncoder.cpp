#include "core/line/thumbnails/JpegThumbnailEncoder.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace Ostrel {

std::optional<QByteArray> JpegThumbnailEncoder::jpegThumbnail(const QByteArray &bytes, int maxPixel, double quality) const
{
    if (bytes.isEmpty() || maxPixel < 1)
        return std::nullopt;
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setAutoTransform(true); // a photo taken sideways comes out upright
    reader.setAllocationLimit(allocationLimitMB);
    if (!reader.canRead())
        return std::nullopt;

    // size() is the stored, unrotated size; the scaled size applies before the
    // rotation, and the larger side stays the larger side either way.
    const QSize stored = reader.size();
    if (stored.isValid()) {
        const int larger = std::max(stored.width(), stored.height());
        if (larger > maxPixel) {
            const double scale = double(maxPixel) / double(larger);
            reader.setScaledSize(QSize(std::max(1, int(std::lround(stored.width() * scale))),
                                       std::max(1, int(std::lround(stored.height() * scale)))));
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (std::max(image.width(), image.height()) > maxPixel) // the format could not tell its size
        image = image.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: lay the picture on white rather than black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < flat.height(); ++y) {
            auto *out = reinterpret_cast<QRgb *>(flat.scanLine(y));
            const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
            for (int x = 0; x < flat.width(); ++x) {
                const int a = qAlpha(in[x]);
                out[x] = qRgb(qRed(in[x]) + (255 - a), qGreen(in[x]) + (255 - a), qBlue(in[x]) + (255 - a));
            }
        }
        image = flat;
    }

    QByteArray jpeg;
    QBuffer output(&jpeg);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(std::clamp(int(std::lround(quality * 100.0)), 0, 100));
    if (!writer.write(image))
        return std::nullopt;
    return jpeg;
}

} // namespace Ostrel

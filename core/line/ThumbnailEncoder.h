#pragma once

// Makes JPEG thumbnails of customer images. The core library does not link Qt
// Gui, where image decoding lives, so the encoder is an interface here; the
// application passes the implementation of the thumbnails library
// (core/line/thumbnails, JpegThumbnailEncoder).

#include <QByteArray>

#include <optional>

namespace Ostrel {

class ThumbnailEncoder
{
public:
    virtual ~ThumbnailEncoder() = default;

    // The JPEG of the image in `bytes`: decoded from the full image (never an
    // embedded thumbnail), its orientation applied, scaled so that its larger side
    // is at most `maxPixel` (a smaller image keeps its size), written with the
    // lossy quality `quality` (0 to 1). Absent when the bytes are no readable image.
    virtual std::optional<QByteArray> jpegThumbnail(const QByteArray &bytes, int maxPixel, double quality) const = 0;
};

} // namespace Ostrel

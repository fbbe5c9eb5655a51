#pragma once

// The thumbnail encoder on Qt's image readers and writers (Qt Gui), kept out of
// the core library so that it links Qt Core, Network and DBus only.

#include "core/line/ThumbnailEncoder.h"

namespace Ostrel {

class JpegThumbnailEncoder final : public ThumbnailEncoder
{
public:
    // The most memory one decoded image may take. A photo of 48 megapixels needs
    // about 192 MB; anything beyond is refused rather than risking the process.
    static constexpr int allocationLimitMB = 256;

    std::optional<QByteArray> jpegThumbnail(const QByteArray &bytes, int maxPixel, double quality) const override;
};

} // namespace Ostrel

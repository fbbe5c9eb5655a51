#pragma once

// Picture files as cameras and editors write them, for the tests of what is
// done with a picture before it is stored or sent on.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

namespace TestSupport {

// The image in the given format ("png", "jpeg"), text keys included; at the
// writer's default quality unless one is given.
inline QByteArray encodePicture(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A JPEG whose EXIF block says the camera was held sideways (orientation 6:
// shown upright, the stored width becomes the height) and records where the
// photo was taken (a GPS block with a latitude reference).
inline QByteArray sidewaysPhotoWithLocation(const QImage &image)
{
    const QByteArray jpeg = encodePicture(image, "jpeg");
    QByteArray tiff("II*\0\x08\0\0\0", 8);                       // little-endian header, first IFD at 8
    tiff += QByteArray("\x02\0", 2);                             // two entries
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12); // orientation 6
    tiff += QByteArray("\x25\x88\x04\0\x01\0\0\0\x26\0\0\0", 12); // GPS IFD at 38
    tiff += QByteArray("\0\0\0\0", 4);                           // no next IFD
    tiff += QByteArray("\x01\0", 2);                             // GPS IFD: one entry
    tiff += QByteArray("\x01\0\x02\0\x02\0\0\0N\0\0\0", 12);     // GPSLatitudeRef "N"
    tiff += QByteArray("\0\0\0\0", 4);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(payload.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace TestSupport

/*
 * Checks that pictures are turned into JPEG thumbnails that are upright, opaque and no larger than
 * asked for, and that unusable input is refused. The helpers build the input in memory: encode()
 * makes ordinary files, withExifOrientation() splices a camera orientation into a JPEG, and
 * hugePngHeader() assembles a PNG from single chunks. Results are decoded again and judged by size
 * and by sampled colours, with margins because JPEG is lossy. The last test takes the same encoder
 * through InboundMedia::saveImage() to a file on disk.
 */
#include "core/line/InboundMedia.h"
#include "core/line/thumbnails/JpegThumbnailEncoder.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value. If
// writing fails, the caller goes on with whatever bytes there are.
QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// A JPEG whose EXIF block says the camera was held sideways (orientation 6: the
// stored picture must be turned 90° clockwise to be upright).
QByteArray withExifOrientation(const QByteArray &jpeg, quint16 orientation)
{
    // The lengths are given because these literals contain zero bytes; without them QByteArray
    // would stop at the first one.
    QByteArray tiff("II*\0\x08\0\0\0", 8);                // little-endian header, first IFD at 8
    tiff += QByteArray("\x01\0", 2);                       // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);      // tag 0x0112, SHORT, count 1
    tiff += char(orientation & 0xff);
    tiff += char(orientation >> 8);
    // The value field of an entry is four bytes wide and a SHORT fills only the first two, so two
    // bytes of padding follow.
    tiff += QByteArray("\0\0", 2);
    tiff += QByteArray("\0\0\0\0", 4);                     // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // A segment's length counts its own two bytes but not the marker: 6 for "Exif" with its zeros,
    // 26 of TIFF data and 2 make 34. It is written high byte first, as JPEG wants, although the
    // TIFF data inside is little-endian.
    const quint16 length = quint16(payload.size() + 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2); // right after the start-of-image marker
}

// The CRC that PNG uses, worked out bit by bit without a table. The cast to quint8 keeps a
// negative char from being sign-extended into the upper bits.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data) {
        crc ^= quint8(byte);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when that bit was set.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// The length covers the data alone, while the CRC covers type and data. Both are big-endian.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    chunk += type + data;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(type + data), crc.data());
    return chunk + crc;
}

// A tiny PNG file that claims to be 30000 × 30000 pixels (3.6 GB decoded).
QByteArray hugePngHeader()
{
    // Width and height take four bytes each, then come bit depth and colour type. The last three
    // bytes stay zero: the standard compression and filter methods, and no interlacing.
    QByteArray ihdr(13, '\0');
    qToBigEndian(quint32(30000), ihdr.data());
    qToBigEndian(quint32(30000), ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 6; // RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", QByteArray(16, '\0'))
        + pngChunk("IEND", {});
}

QImage decode(const QByteArray &jpeg)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(jpeg, "JPEG"));
    return image;
}

TEST(JpegThumbnailEncoder, ScalesLargePhotosAndKeepsSmallOnes)
{
    const JpegThumbnailEncoder encoder;
    // The longer side is brought down to maxPixel and the other follows: 4000 × 3000 at 1600 is
    // scaled by 0.4 to 1600 × 1200. A picture that already fits keeps its size and is not
    // enlarged.
    const struct
    {
        QSize source;
        int maxPixel;
        QSize expected;
    } cases[] = {
        {{4000, 3000}, 1600, {1600, 1200}},
        {{3000, 4000}, 1600, {1200, 1600}},
        {{640, 480}, 1600, {640, 480}},
        {{1000, 1000}, 800, {800, 800}},
    };
    for (const auto &c : cases) {
        QImage source(c.source, QImage::Format_RGB32);
        source.fill(QColor(30, 140, 80));
        const auto jpeg = encoder.jpegThumbnail(encode(source, "png"), c.maxPixel, 0.8);
        ASSERT_TRUE(jpeg);
        EXPECT_TRUE(jpeg->startsWith("\xFF\xD8")) << "a JPEG file";
        EXPECT_EQ(decode(*jpeg).size(), c.expected);
    }
}

TEST(JpegThumbnailEncoder, AppliesTheOrientation)
{
    // Left half red, right half blue; turned 90° clockwise the red half is on top.
    QImage source(400, 300, QImage::Format_RGB32);
    source.fill(Qt::blue);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 200; ++x)
            source.setPixelColor(x, y, Qt::red);
    const QByteArray sideways = withExifOrientation(encode(source, "jpeg"), 6);
    QImageReader probe;
    QBuffer buffer;
    buffer.setData(sideways);
    probe.setDevice(&buffer);
    // Checks the fixture first; if the orientation were not readable from it, the failures below
    // would wrongly point at the encoder.
    ASSERT_EQ(probe.transformation(), QImageIOHandler::TransformationRotate90) << "the fixture carries orientation 6";

    const auto jpeg = JpegThumbnailEncoder().jpegThumbnail(sideways, 200, 0.9);
    ASSERT_TRUE(jpeg);
    const QImage upright = decode(*jpeg);
    // Upright the picture is 300 × 400, and bringing 400 down to 200 gives 150 × 200. The colours
    // meet near y = 100, so samples at 20 and 180 lie well clear of the blurred edge.
    EXPECT_EQ(upright.size(), QSize(150, 200));
    EXPECT_GT(upright.pixelColor(75, 20).red(), 200);
    EXPECT_LT(upright.pixelColor(75, 20).blue(), 60);
    EXPECT_GT(upright.pixelColor(75, 180).blue(), 200);
}

TEST(JpegThumbnailEncoder, RefusesWhatIsNoImageOrTooLarge)
{
    const JpegThumbnailEncoder encoder;
    EXPECT_EQ(encoder.jpegThumbnail("definitely not an image", 1600, 0.8), std::nullopt);
    EXPECT_EQ(encoder.jpegThumbnail(QByteArray(), 1600, 0.8), std::nullopt);
    EXPECT_EQ(encoder.jpegThumbnail(hugePngHeader(), 1600, 0.8), std::nullopt) << "beyond the allocation limit";
}

TEST(JpegThumbnailEncoder, TransparencyBecomesWhite)
{
    // Qt::transparent is black with zero alpha, so merely dropping the alpha channel would give a
    // black picture.
    QImage source(50, 50, QImage::Format_ARGB32);
    source.fill(Qt::transparent);
    const auto jpeg = JpegThumbnailEncoder().jpegThumbnail(encode(source, "png"), 100, 0.9);
    ASSERT_TRUE(jpeg);
    EXPECT_GT(decode(*jpeg).pixelColor(25, 25).lightness(), 240);
}

TEST(JpegThumbnailEncoder, SaveImageWritesTheThumbnail)
{
    QTemporaryDir dir;
    // This folder does not exist yet; saving the picture has to create it.
    const QString media = dir.filePath(QStringLiteral("inbound"));
    QImage source(4000, 3000, QImage::Format_RGB32);
    source.fill(Qt::darkYellow);
    const JpegThumbnailEncoder encoder;
    ASSERT_TRUE(InboundMedia::saveImage(encode(source, "jpeg"), media, QStringLiteral("354718705033693859.jpg"), 1600, 0.8, encoder));
    QImageReader written(QDir(media).filePath(QStringLiteral("354718705033693859.jpg")));
    EXPECT_EQ(written.format(), QByteArray("jpeg"));
    EXPECT_EQ(written.size(), QSize(1600, 1200));

    // The folder is there by now, so the missing file shows that a refused picture leaves nothing
    // under its name.
    EXPECT_FALSE(InboundMedia::saveImage("nope", media, QStringLiteral("2.jpg"), 1600, 0.8, encoder));
    EXPECT_FALSE(QFileInfo::exists(QDir(media).filePath(QStringLiteral("2.jpg"))));
}

} // namespace

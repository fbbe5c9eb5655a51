#pragma once

// Media that customers send: the attachment record stored with a conversation
// message, its compact JSON form, the source strings "image:" and "media:", the
// placeholder texts, the names of stored files, the writing of thumbnails and raw
// files, the sticker image address and the sweep of an account's media folder.
// Nothing here keeps state; every member may be called from any thread.

#include "core/util/EnumStrings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Ostrel {
class ThumbnailEncoder;
}

namespace Ostrel::InboundMedia {

enum class Kind { Image, Video, Audio, File, Sticker };

// The placeholder of an image, also the text of a stored image message.
inline const QString imageText = QStringLiteral("〔圖片〕");
// Prefix of the source string of an image.
inline const QString sourcePrefix = QStringLiteral("image:");
// Prefix of the source string of every other attachment.
inline const QString mediaPrefix = QStringLiteral("media:");

// One received media item. Its JSON form uses one- and two-letter keys because it
// is stored with every media message of every conversation.
struct Attachment
{
    Kind kind = Kind::Image;
    QString file{}; // stored file in the media folder (the content, or a sticker's image)
    QString preview{}; // stored preview image, such as the still of a video
    QString name{}; // the file name the customer's file message carried
    qint64 size = 0; // bytes, as the platform reported them
    qint64 durationMs = 0;
    QString packageId{};
    QString stickerId{};
    QString note{}; // a short remark shown with the attachment

    // "k" always; strings only when not empty; numbers only when greater than 0.
    QJsonObject toJson() const;
    // "k" is required and must be one of the kinds; every other member may be
    // missing or null, and a member of the wrong JSON type fails the whole record.
    static std::optional<Attachment> fromJson(const QJsonValue &value);

    // "image" or "image:<file>" for images (nothing else of an image is kept);
    // "media:" and the compact JSON form for every other kind.
    QString source() const;
    // The placeholder shown in conversation lists and previews.
    QString text() const;
    // The playing time as "m:ss" (no hour part), or empty when not reported.
    QString durationText() const;
    // The stored files: `file`, then `preview`, each only when not empty.
    QStringList files() const;

    friend bool operator==(const Attachment &, const Attachment &) = default;
};

// The attachment a source string stands for; absent for any other source.
std::optional<Attachment> attachment(const QString &source);
bool isMedia(const QString &source);
bool isImage(const QString &source);
// The stored file of an image source; absent for other kinds and other sources.
std::optional<QString> fileName(const QString &source);

// ---- stored files --------------------------------------------------------------
//
// Only names this system makes become paths: the letters and digits of a message
// id (or a new UUID) and a short lower-case extension, or a sticker's name. A name
// a customer chose (a file message's file name) never does; its extension only
// passes through fileName(messageId, ext), which keeps letters and digits.

// Files larger than this are not stored (a customer's file can be large).
inline constexpr qint64 maxStoredBytes = 100LL * 1024 * 1024;
// Sweeping leaves files this young alone: their message may not be stored yet.
inline constexpr int sweepGraceSeconds = 10 * 60;

// The longest extension a stored name keeps.
inline constexpr qsizetype maxExtensionLength = 10;

// The name of a downloaded content: up to 40 ASCII letters and digits of the
// message id (a new UUID when none remain), ".", and up to 10 lower-cased ASCII
// letters and digits of the extension ("bin" when none remain).
QString fileName(const QString &messageId, const QString &ext);
// The extension of a name's last path component, case kept; "bin" when it has none.
QString fileExtension(const QString &name);
// "sticker-", the numbers of the sticker id, ".png".
QString stickerFileName(const QString &stickerId);
// The sticker's picture on LINE's sticker host; absent for an empty id or one
// with any character that is not a number.
std::optional<QUrl> stickerImageURL(const QString &stickerId);

// True for the names the functions above make (no folders, no leading dot).
bool isStoredFileName(const QString &name);
// The path of a stored file in the media folder; absent for any other name, so a
// name read from anywhere can never point outside the folder.
std::optional<QString> storedFilePath(const QString &directory, const QString &name);

// Writes a JPEG thumbnail of the image into the folder (created when missing)
// under `name`; false when the bytes are no image, the name is not one of ours, or
// the file could not be written. The file replaces any earlier one atomically.
bool saveImage(const QByteArray &bytes, const QString &directory, const QString &name, int maxPixel, double quality,
               const ThumbnailEncoder &encoder);
// Writes the bytes atomically into the folder (created when missing) under `name`.
bool saveRaw(const QByteArray &bytes, const QString &directory, const QString &name);

// Removes the regular files of the folder whose names are not kept, leaving alone
// names that begin with "." (downloads in progress), sub-folders and files changed
// in the last ten minutes. The set must be complete: a caller that cannot read
// which files its conversations reference does not sweep. Returns the count removed.
int sweep(const QString &directory, const QSet<QString> &keeping);

} // namespace Ostrel::InboundMedia

namespace Ostrel {

template<>
struct EnumStrings<InboundMedia::Kind>
{
    static constexpr std::array table{
        EnumString{InboundMedia::Kind::Image, u"image"},
        EnumString{InboundMedia::Kind::Video, u"video"},
        EnumString{InboundMedia::Kind::Audio, u"audio"},
        EnumString{InboundMedia::Kind::File, u"file"},
        EnumString{InboundMedia::Kind::Sticker, u"sticker"},
    };
};

} // namespace Ostrel

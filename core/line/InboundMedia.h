#pragma once

// Media that customers send: the attachment record stored with a conversation
// message, its compact JSON form, the source strings "image:" and "media:", the
// placeholder texts, the names of stored files, the writing of thumbnails and raw
// files, the sticker image address and the sweep of an account's media folder.
// Nothing here keeps state; every member may be called from any thread.

#include "core/util/EnumStrings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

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

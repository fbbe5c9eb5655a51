#include "core/line/InboundMedia.h"

#include "core/line/ThumbnailEncoder.h"
#include "core/util/Files.h"
#include "core/util/Ids.h"
#include "core/util/Json.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace Ostrel::InboundMedia {

namespace {

const QString imageSourceBare = QStringLiteral("image");

void insertText(QJsonObject &object, const QString &key, const QString &value)
{
    if (!value.isEmpty())
        object.insert(key, value);
}

void insertCount(QJsonObject &object, const QString &key, qint64 value)
{
    if (value > 0)
        object.insert(key, value);
}

} // namespace

QJsonObject Attachment::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("k"), enumToString(kind));
    insertText(object, QStringLiteral("f"), file);
    insertText(object, QStringLiteral("p"), preview);
    insertText(object, QStringLiteral("n"), name);
    insertCount(object, QStringLiteral("s"), size);
    insertCount(object, QStringLiteral("d"), durationMs);
    insertText(object, QStringLiteral("pk"), packageId);
    insertText(object, QStringLiteral("st"), stickerId);
    insertText(object, QStringLiteral("x"), note);
    return object;
}

std::optional<Attachment> Attachment::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    Attachment a;
    a.kind = r.enumeration<Kind>(u"k");
    a.file = r.optString(u"f").value_or(QString());
    a.preview = r.optString(u"p").value_or(QString());
    a.name = r.optString(u"n").value_or(QString());
    a.size = r.optInteger64(u"s").value_or(0);
    a.durationMs = r.optInteger64(u"d").value_or(0);
    a.packageId = r.optString(u"pk").value_or(QString());
    a.stickerId = r.optString(u"st").value_or(QString());
    a.note = r.optString(u"x").value_or(QString());
    if (!r.ok())
        return std::nullopt;
    return a;
}

QString Attachment::source() const
{
    if (kind == Kind::Image)
        return file.isEmpty() ? imageSourceBare : sourcePrefix + file;
    return mediaPrefix + QString::fromUtf8(Json::compact(toJson()));
}

QString Attachment::text() const
{
    switch (kind) {
    case Kind::Image:
        return imageText;
    case Kind::Video:
        return QStringLiteral("〔影片〕");
    case Kind::Audio:
        return QStringLiteral("〔語音〕");
    case Kind::File:
        return QStringLiteral("〔檔案〕") + name;
    case Kind::Sticker:
        return QStringLiteral("〔貼圖〕");
    }
    return {};
}

QString Attachment::durationText() const
{
    if (durationMs <= 0)
        return {};
    // std::llround rounds halves away from zero.
    const qint64 seconds = std::llround(double(durationMs) / 1000.0);
    return QString::number(seconds / 60) + u':' + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QStringList Attachment::files() const
{
    QStringList names;
    if (!file.isEmpty())
        names.append(file);
    if (!preview.isEmpty())
        names.append(preview);
    return names;
}

std::optional<Attachment> attachment(const QString &source)
{
    if (source == imageSourceBare)
        return Attachment{};
    if (source.startsWith(sourcePrefix)) {
        Attachment a;
        a.kind = Kind::Image;
        a.file = source.mid(sourcePrefix.size());
        return a;
    }
    if (source.startsWith(mediaPrefix)) {
        const auto object = Json::parseObject(source.mid(mediaPrefix.size()).toUtf8());
        if (!object)
            return std::nullopt;
        return Attachment::fromJson(*object);
    }
    return std::nullopt;
}

bool isMedia(const QString &source)
{
    return attachment(source).has_value();
}

bool isImage(const QString &source)
{
    const auto a = attachment(source);
    return a && a->kind == Kind::Image;
}

std::optional<QString> fileName(const QString &source)
{
    const auto a = attachment(source);
    if (!a || a->kind != Kind::Image)
        return std::nullopt;
    return a->file;
}

namespace {

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

QString keepAsciiLettersAndDigits(const QString &text, qsizetype max)
{
    QString kept;
    for (QChar c : text) {
        if (kept.size() == max)
            break;
        if (isAsciiLetterOrDigit(c))
            kept.append(c);
    }
    return kept;
}

// Characters that are numbers in the Unicode sense (Nd, Nl, No), as the sticker
// rules count them; sticker ids are plain digits in practice.
bool isNumber(char32_t c)
{
    return QChar::isDigit(c) || QChar::category(c) == QChar::Number_Letter || QChar::category(c) == QChar::Number_Other;
}

} // namespace

QString fileName(const QString &messageId, const QString &ext)
{
    QString base = keepAsciiLettersAndDigits(messageId, 40);
    if (base.isEmpty())
        base = Ids::uuidText();
    // Room for the longer extensions in use ("properties", "webarchive"): a file
    // kept under a cut one no longer opens with its program.
    QString extension = keepAsciiLettersAndDigits(ext, maxExtensionLength).toLower();
    if (extension.isEmpty())
        extension = QStringLiteral("bin");
    return base + u'.' + extension;
}

QString fileExtension(const QString &name)
{
    const QString last = name.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot <= 0 || dot == last.size() - 1) // ".profile" is a name, not an extension
        return QStringLiteral("bin");
    return last.mid(dot + 1);
}

QString stickerFileName(const QString &stickerId)
{
    QString digits;
    for (char32_t c : stickerId.toUcs4()) {
        if (isNumber(c))
            digits.append(QString::fromUcs4(&c, 1));
    }
    return QStringLiteral("sticker-") + digits + QStringLiteral(".png");
}

std::optional<QUrl> stickerImageURL(const QString &stickerId)
{
    if (stickerId.isEmpty())
        return std::nullopt;
    for (char32_t c : stickerId.toUcs4()) {
        if (!isNumber(c))
            return std::nullopt;
    }
    return QUrl(QStringLiteral("https://stickershop.line-scdn.net/stickershop/v1/sticker/") + stickerId
                + QStringLiteral("/iPhone/sticker@2x.png"));
}

bool isStoredFileName(const QString &name)
{
    static_assert(maxExtensionLength == 10, "the pattern below spells the length out");
    // Letters, digits and hyphens (UUIDs, "sticker-"), one full stop, a short
    // lower-case extension: never a folder, a parent reference or a hidden file.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9][A-Za-z0-9-]{0,63}\\.[a-z0-9]{1,10}\\z"));
    return pattern.match(name).hasMatch();
}

std::optional<QString> storedFilePath(const QString &directory, const QString &name)
{
    if (!isStoredFileName(name))
        return std::nullopt;
    return QDir(directory).filePath(name);
}

bool saveImage(const QByteArray &bytes, const QString &directory, const QString &name, int maxPixel, double quality,
               const ThumbnailEncoder &encoder)
{
    const auto path = storedFilePath(directory, name);
    if (!path)
        return false;
    const std::optional<QByteArray> jpeg = encoder.jpegThumbnail(bytes, maxPixel, quality);
    if (!jpeg)
        return false;
    Files::ensureDirectory(directory); // a failure shows in the write
    return Files::writeAtomically(*path, *jpeg).hasValue();
}

bool saveRaw(const QByteArray &bytes, const QString &directory, const QString &name)
{
    const auto path = storedFilePath(directory, name);
    if (!path)
        return false;
    Files::ensureDirectory(directory);
    return Files::writeAtomically(*path, bytes).hasValue();
}

int sweep(const QString &directory, const QSet<QString> &keeping)
{
    QDir dir(directory);
    if (!dir.exists())
        return 0;
    const qint64 graceStartMs = QDateTime::currentMSecsSinceEpoch() - qint64(sweepGraceSeconds) * 1000;
    int removed = 0;
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Partial downloads that a stop or a crash cut off: a hidden ".part" file
    // beside the media, or a file left in the hidden staging folder.
    const auto removeStale = [&](const QFileInfo &entry) {
        const QDateTime modified = entry.lastModified();
        if (entry.isSymLink() || !entry.isFile() || !modified.isValid() || modified.toMSecsSinceEpoch() > graceStartMs)
            return;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    };
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(u'.') && name.endsWith(u".part")) {
            removeStale(entry);
            continue;
        }
        if (name == u".incoming" && entry.isDir() && !entry.isSymLink()) {
            const QDir staging(entry.absoluteFilePath());
            for (const QFileInfo &inner : staging.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
                removeStale(inner);
            continue;
        }
        if (keeping.contains(name) || name.startsWith(u'.'))
            continue;
        // A link is not followed: it is not one of our files and stays.
        if (entry.isSymLink() || !entry.isFile())
            continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || modified.toMSecsSinceEpoch() > graceStartMs)
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace Ostrel::InboundMedia

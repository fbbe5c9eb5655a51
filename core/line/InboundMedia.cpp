#include "core/line/InboundMedia.h"

#include "core/util/Json.h"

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

} // namespace Ostrel::InboundMedia

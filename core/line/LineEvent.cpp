/*
 * Converts LINE webhook events between JSON and typed records and answers common questions about
 * them. Reading is strict: each fromJson() reads its fields through one Json::Strict and checks
 * ok() once at the end, giving a whole record or nothing. Writing mirrors this, with absent
 * optional fields left out. An event may also carry its origin, the JSON text with the event as it
 * was then; jsonText() returns that text while the fields still match. A new field therefore has
 * to be added to fromJson(), toJson() and sameFields() together.
 */
#include "core/line/LineEvent.h"

#include "core/util/Json.h"

#include <QJsonDocument>

namespace Ostrel {

namespace {

// For nested records that have their own toJson(). An absent record leaves no key at all, not a
// null.
template<class T>
void insertRecord(QJsonObject &object, const QString &key, const std::optional<T> &record)
{
    if (record)
        object.insert(key, record->toJson());
}

// A list of strings when present; a non-array or a non-string element fails.
std::optional<QStringList> optStrings(Json::Strict &r, QStringView key)
{
    // Absence is settled first, so a record without the key is not treated as malformed.
    if (r.isAbsent(key))
        return std::nullopt;
    return r.strings(key);
}

// As optStrings(), but for an object whose values are strings.
std::optional<QMap<QString, QString>> optStringMap(Json::Strict &r, QStringView key)
{
    if (r.isAbsent(key))
        return std::nullopt;
    // A value that is no string yields nullopt rather than being converted, so a number such as 5
    // does not turn into "5".
    return r.map<QString>(key, [](const QJsonValue &v) -> std::optional<QString> {
        if (!v.isString())
            return std::nullopt;
        return v.toString();
    });
}

} // namespace

// ---- Source -----------------------------------------------------------------

QJsonObject LineEvent::Source::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), type}};
    Json::insertOptional(object, QStringLiteral("userId"), userId);
    Json::insertOptional(object, QStringLiteral("groupId"), groupId);
    Json::insertOptional(object, QStringLiteral("roomId"), roomId);
    return object;
}

// A user id is optional even though the type is required, so callers must not assume one;
// isOneOnOneText() tests for it.
std::optional<LineEvent::Source> LineEvent::Source::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    Source s;
    s.type = r.string(u"type");
    s.userId = r.optString(u"userId");
    s.groupId = r.optString(u"groupId");
    s.roomId = r.optString(u"roomId");
    // Checked after the last field, because the reader remembers a failure from any of the reads
    // above.
    if (!r.ok())
        return std::nullopt;
    return s;
}

// ---- Message ----------------------------------------------------------------

QJsonObject LineEvent::Message::ContentProvider::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), type}};
    Json::insertOptional(object, QStringLiteral("originalContentUrl"), originalContentUrl);
    return object;
}

std::optional<LineEvent::Message::ContentProvider> LineEvent::Message::ContentProvider::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    ContentProvider p;
    p.type = r.string(u"type");
    p.originalContentUrl = r.optString(u"originalContentUrl");
    if (!r.ok())
        return std::nullopt;
    return p;
}

// The type is written always, the other members only when set, so fields that belong to other
// kinds of message do not appear.
QJsonObject LineEvent::Message::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), type}};
    Json::insertOptional(object, QStringLiteral("id"), id);
    Json::insertOptional(object, QStringLiteral("text"), text);
    insertRecord(object, QStringLiteral("contentProvider"), contentProvider);
    Json::insertOptional(object, QStringLiteral("duration"), duration);
    Json::insertOptional(object, QStringLiteral("fileName"), fileName);
    Json::insertOptional(object, QStringLiteral("fileSize"), fileSize);
    Json::insertOptional(object, QStringLiteral("packageId"), packageId);
    Json::insertOptional(object, QStringLiteral("stickerId"), stickerId);
    Json::insertOptional(object, QStringLiteral("stickerResourceType"), stickerResourceType);
    // An empty list is written as an empty array; only an absent one is left out. The difference
    // survives writing and reading.
    if (keywords)
        object.insert(QStringLiteral("keywords"), Json::stringArray(*keywords));
    return object;
}

// One record serves the different kinds of message, so apart from the type each field is optional.
// Whether the fields fit the type is not checked here.
std::optional<LineEvent::Message> LineEvent::Message::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    Message m;
    m.id = r.optString(u"id");
    m.type = r.string(u"type");
    m.text = r.optString(u"text");
    m.contentProvider = r.optRecord<ContentProvider>(u"contentProvider");
    m.duration = r.optInteger64(u"duration");
    m.fileName = r.optString(u"fileName");
    m.fileSize = r.optInteger64(u"fileSize");
    m.packageId = r.optString(u"packageId");
    m.stickerId = r.optString(u"stickerId");
    m.stickerResourceType = r.optString(u"stickerResourceType");
    m.keywords = optStrings(r, u"keywords");
    if (!r.ok())
        return std::nullopt;
    return m;
}

// ---- Postback, DeliveryContext -------------------------------------------------

QJsonObject LineEvent::Postback::toJson() const
{
    QJsonObject object{{QStringLiteral("data"), data}};
    // Present but empty params are written as an empty object, so they stay distinct from absent
    // ones.
    if (params) {
        QJsonObject map;
        for (auto it = params->cbegin(); it != params->cend(); ++it)
            map.insert(it.key(), it.value());
        object.insert(QStringLiteral("params"), map);
    }
    return object;
}

// The data string is required: a postback without it is rejected as a whole.
std::optional<LineEvent::Postback> LineEvent::Postback::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    Postback p;
    p.data = r.string(u"data");
    p.params = optStringMap(r, u"params");
    if (!r.ok())
        return std::nullopt;
    return p;
}

QJsonObject LineEvent::DeliveryContext::toJson() const
{
    QJsonObject object;
    Json::insertOptional(object, QStringLiteral("isRedelivery"), isRedelivery);
    return object;
}

// An empty isRedelivery means LINE did not say, which is not the same as false.
std::optional<LineEvent::DeliveryContext> LineEvent::DeliveryContext::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    DeliveryContext c;
    c.isRedelivery = r.optBoolean(u"isRedelivery");
    if (!r.ok())
        return std::nullopt;
    return c;
}

// ---- LineEvent ----------------------------------------------------------------

LineEvent LineEvent::make(QString type, std::optional<QString> webhookEventId, std::optional<QString> replyToken,
                          std::optional<qint64> timestamp, std::optional<QString> mode, std::optional<Source> source,
                          std::optional<Message> message, std::optional<DeliveryContext> deliveryContext)
{
    // Postback and origin are not among the parameters, so they keep their defaults; a caller that
    // needs a postback sets it afterwards.
    LineEvent e;
    e.type = std::move(type);
    e.webhookEventId = std::move(webhookEventId);
    e.replyToken = std::move(replyToken);
    e.timestamp = timestamp;
    e.mode = std::move(mode);
    e.source = std::move(source);
    e.message = std::move(message);
    e.deliveryContext = deliveryContext;
    return e;
}

QJsonObject LineEvent::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), type}};
    Json::insertOptional(object, QStringLiteral("webhookEventId"), webhookEventId);
    Json::insertOptional(object, QStringLiteral("replyToken"), replyToken);
    Json::insertOptional(object, QStringLiteral("timestamp"), timestamp);
    Json::insertOptional(object, QStringLiteral("mode"), mode);
    insertRecord(object, QStringLiteral("source"), source);
    insertRecord(object, QStringLiteral("message"), message);
    insertRecord(object, QStringLiteral("postback"), postback);
    insertRecord(object, QStringLiteral("deliveryContext"), deliveryContext);
    return object;
}

// Builds the event from its fields alone and does not set origin. Whoever wants jsonText() to
// return the received text has to attach it separately.
std::optional<LineEvent> LineEvent::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    LineEvent e;
    e.type = r.string(u"type");
    e.webhookEventId = r.optString(u"webhookEventId");
    e.replyToken = r.optString(u"replyToken");
    e.timestamp = r.optInteger64(u"timestamp");
    e.mode = r.optString(u"mode");
    e.source = r.optRecord<Source>(u"source");
    e.message = r.optRecord<Message>(u"message");
    e.postback = r.optRecord<Postback>(u"postback");
    e.deliveryContext = r.optRecord<DeliveryContext>(u"deliveryContext");
    if (!r.ok())
        return std::nullopt;
    return e;
}

// Prefers the stored text because it keeps what the typed fields do not hold, such as members
// unknown to this struct, and its exact formatting. Once a field has changed, for example a
// cleared replyToken, the text would be out of date, so compact JSON is written from the fields.
QByteArray LineEvent::jsonText() const
{
    if (origin && sameFields(origin->event))
        return origin->json;
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

// Compares the fields that toJson() writes and leaves origin out. A field missing here could
// change unnoticed, and jsonText() would then return the old text.
bool LineEvent::sameFields(const LineEvent &other) const
{
    return type == other.type && webhookEventId == other.webhookEventId && replyToken == other.replyToken
        && timestamp == other.timestamp && mode == other.mode && source == other.source && message == other.message
        && postback == other.postback && deliveryContext == other.deliveryContext;
}

// LINE's event id if there is one; otherwise one is made from time and user, such as
// "1700000000000-U1", or "0-" if both are missing. Made ids are not unique: two events of one user
// in the same millisecond share one.
QString LineEvent::id() const
{
    if (webhookEventId)
        return *webhookEventId;
    return QString::number(timestamp.value_or(0)) + u'-' + userId().value_or(QString());
}

// When this is true, userId() holds a value. The message's text is not tested, so text() can still
// be empty.
bool LineEvent::isOneOnOneText() const
{
    return type == u"message" && message && message->type == u"text" && source && source->type == u"user"
        && source->userId.has_value();
}

// An event without a source and a source without a user id give the same empty result.
std::optional<QString> LineEvent::userId() const
{
    return source ? source->userId : std::nullopt;
}

std::optional<QString> LineEvent::text() const
{
    return message ? message->text : std::nullopt;
}

QDateTime LineEvent::eventDate() const
{
    // The timestamp counts milliseconds since 1970. Without one the current time stands in, so
    // repeated calls on such an event give different dates.
    const qint64 ms = timestamp ? *timestamp : QDateTime::currentMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace Ostrel

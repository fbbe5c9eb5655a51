/*
 * Converts the account information to and from JSON and derives what is displayed from it. Reading
 * yields either a whole object or nothing, and the link and label methods work only on the fields
 * already held.
 */
#include "core/line/LineBotInfo.h"

#include "core/util/Json.h"

namespace Ostrel {

QJsonObject LineBotInfo::toJson() const
{
    QJsonObject object{{QStringLiteral("userId"), userId}, {QStringLiteral("basicId"), basicId}, {QStringLiteral("displayName"), displayName}};
    Json::insertOptional(object, QStringLiteral("pictureUrl"), pictureUrl);
    Json::insertOptional(object, QStringLiteral("chatMode"), chatMode);
    Json::insertOptional(object, QStringLiteral("markAsReadMode"), markAsReadMode);
    Json::insertOptional(object, QStringLiteral("premiumId"), premiumId);
    return object;
}

std::optional<LineBotInfo> LineBotInfo::fromJson(const QJsonValue &value)
{
    // The reader is checked once, after the last field, so one failure discards everything read
    // before it.
    Json::Strict r(value);
    LineBotInfo info;
    info.userId = r.string(u"userId");
    info.basicId = r.string(u"basicId");
    info.displayName = r.string(u"displayName");
    info.pictureUrl = r.optString(u"pictureUrl");
    info.chatMode = r.optString(u"chatMode");
    info.markAsReadMode = r.optString(u"markAsReadMode");
    info.premiumId = r.optString(u"premiumId");
    if (!r.ok())
        return std::nullopt;
    return info;
}

std::optional<QUrl> LineBotInfo::addFriendURL() const
{
    // Percent-encoding leaves only ASCII, which makes the Latin-1 conversion below lossless: "@a
    // b" becomes "@a%20b".
    const QString id = premiumId.value_or(basicId);
    // Letters, digits and the marks a URL path allows stay; "@" too.
    const QByteArray encoded = QUrl::toPercentEncoding(id, QByteArrayLiteral("!$&'()*+,/:=@"));
    const QUrl url(addFriendPrefix + QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString LineBotInfo::chatModeLabel() const
{
    if (!chatMode)
        return QStringLiteral("—");
    if (*chatMode == u"chat")
        return QStringLiteral("聊天（手動聊天＋Webhook）");
    if (*chatMode == u"bot")
        return QStringLiteral("聊天機器人");
    // A mode without a label is shown as received, so a new value stays visible instead of looking
    // absent.
    return *chatMode;
}

QString LineBotInfo::markAsReadLabel() const
{
    // The dash stands for an absent mode only.
    if (!markAsReadMode)
        return QStringLiteral("—");
    if (*markAsReadMode == u"auto")
        return QStringLiteral("自動標為已讀");
    if (*markAsReadMode == u"manual")
        return QStringLiteral("手動標為已讀");
    return *markAsReadMode;
}

} // namespace Ostrel

#pragma once

// Webhook bodies as LINE posts them, for the tests that feed the server or a
// processor: one user's text message with the fields LINE sends with it.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace TestSupport {

struct TextMessageEvent
{
    QString webhookEventId;
    QString userId;
    QString text;
    QString messageId;
    std::optional<QString> replyToken{};               // left out when absent
    std::optional<QString> mode = QStringLiteral("active"); // left out when absent
    qint64 timestamp = QDateTime::currentMSecsSinceEpoch();
    std::optional<bool> isRedelivery{};                // the delivery context, left out when absent

    // A message with ids of its own: a new event id, "reply-" and that id as
    // its reply token, the id's first 16 characters as the message id.
    static TextMessageEvent fresh(const QString &userId, const QString &text)
    {
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        return TextMessageEvent{.webhookEventId = id,
                                .userId = userId,
                                .text = text,
                                .messageId = id.left(16),
                                .replyToken = QStringLiteral("reply-") + id};
    }

    // The least a server needs to route an event: "U1" says "hi" (message "1",
    // timestamp 1), without mode or reply token.
    static TextMessageEvent bare(const QString &webhookEventId)
    {
        return TextMessageEvent{.webhookEventId = webhookEventId,
                                .userId = QStringLiteral("U1"),
                                .text = QStringLiteral("hi"),
                                .messageId = QStringLiteral("1"),
                                .mode = std::nullopt,
                                .timestamp = 1};
    }

    QJsonObject toJson() const
    {
        QJsonObject event{
            {QStringLiteral("type"), QStringLiteral("message")},
            {QStringLiteral("timestamp"), timestamp},
            {QStringLiteral("webhookEventId"), webhookEventId},
            {QStringLiteral("source"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("user")}, {QStringLiteral("userId"), userId}}},
            {QStringLiteral("message"), QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                    {QStringLiteral("id"), messageId},
                                                    {QStringLiteral("text"), text}}},
        };
        if (mode)
            event.insert(QStringLiteral("mode"), *mode);
        if (replyToken)
            event.insert(QStringLiteral("replyToken"), *replyToken);
        if (isRedelivery)
            event.insert(QStringLiteral("deliveryContext"), QJsonObject{{QStringLiteral("isRedelivery"), *isRedelivery}});
        return event;
    }
};

// The compact body of a webhook carrying these events.
inline QByteArray webhookBody(const QJsonArray &events, const QString &destination = QStringLiteral("U0"))
{
    return QJsonDocument(QJsonObject{{QStringLiteral("destination"), destination}, {QStringLiteral("events"), events}})
        .toJson(QJsonDocument::Compact);
}

inline QByteArray webhookBody(const TextMessageEvent &event, const QString &destination = QStringLiteral("U0"))
{
    return webhookBody(QJsonArray{event.toJson()}, destination);
}

} // namespace TestSupport

#pragma once

// One webhook event as LINE sends it. Types, modes and kinds stay the strings LINE
// sent, so events of kinds the system does not handle decode like any other and
// reach the message processor, which decides to ignore them. Unknown keys are
// ignored at every level; a known key with a value of the wrong JSON type fails
// the decoding (and with it the whole webhook body).

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel {

struct LineEvent
{
    struct Source
    {
        QString type{}; // "user" for a one-to-one chat; groups and rooms carry other values
        std::optional<QString> userId{};
        std::optional<QString> groupId{};
        std::optional<QString> roomId{};

        QJsonObject toJson() const;
        static std::optional<Source> fromJson(const QJsonValue &value);
    };

    struct Message
    {
        struct ContentProvider
        {
            QString type{}; // "external": the content lies at originalContentUrl
            std::optional<QString> originalContentUrl{};

            QJsonObject toJson() const;
            static std::optional<ContentProvider> fromJson(const QJsonValue &value);
        };

        std::optional<QString> id{}; // the key of the content on the data host
        QString type{};
        std::optional<QString> text{};
        std::optional<ContentProvider> contentProvider{};
        std::optional<qint64> duration{}; // milliseconds
        std::optional<QString> fileName{};
        std::optional<qint64> fileSize{}; // bytes
        std::optional<QString> packageId{};
        std::optional<QString> stickerId{};
        std::optional<QString> stickerResourceType{};
        std::optional<QStringList> keywords{};

        QJsonObject toJson() const;
        static std::optional<Message> fromJson(const QJsonValue &value);
    };

    struct Postback
    {
        QString data{};
        // Parameters LINE adds for some actions; the date picker's "date" is yyyy-MM-dd.
        std::optional<QMap<QString, QString>> params{};

        QJsonObject toJson() const;
        static std::optional<Postback> fromJson(const QJsonValue &value);
    };

    struct DeliveryContext
    {
        std::optional<bool> isRedelivery{};

        QJsonObject toJson() const;
        static std::optional<DeliveryContext> fromJson(const QJsonValue &value);
    };

    QString type{};
    std::optional<QString> webhookEventId{};
    std::optional<QString> replyToken{};
    std::optional<qint64> timestamp{}; // milliseconds since 1970-01-01 UTC
    std::optional<QString> mode{};     // "standby" is the value the system tells apart
    std::optional<Source> source{};
    std::optional<Message> message{};
    std::optional<Postback> postback{};
    std::optional<DeliveryContext> deliveryContext{};

    // An event built in code; it has no postback.
    static LineEvent make(QString type, std::optional<QString> webhookEventId = std::nullopt,
                          std::optional<QString> replyToken = std::nullopt, std::optional<qint64> timestamp = std::nullopt,
                          std::optional<QString> mode = std::nullopt, std::optional<Source> source = std::nullopt,
                          std::optional<Message> message = std::nullopt,
                          std::optional<DeliveryContext> deliveryContext = std::nullopt);

    // Required fields always; optional ones only when present (never null).
    QJsonObject toJson() const;
    static std::optional<LineEvent> fromJson(const QJsonValue &value);

    // The event's identity: webhookEventId, or the time stamp's digits (0 when
    // absent), "-" and the source's user ID.
    QString id() const;
    // A text message from a customer in a one-to-one chat (the text itself is not examined).
    bool isOneOnOneText() const;
    std::optional<QString> userId() const;
    std::optional<QString> text() const;
    // When the event happened; without a time stamp, the moment of reading.
    QDateTime eventDate() const;
};

} // namespace Ostrel

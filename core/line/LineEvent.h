#pragma once

// One webhook event as LINE sends it. Types, modes and kinds stay the strings LINE
// sent, so events of kinds the system does not handle decode like any other and
// reach the message processor, which decides to ignore them. Unknown keys are
// ignored at every level; a known key with a value of the wrong JSON type fails
// the decoding (and with it the whole webhook body).

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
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
        friend bool operator==(const Source &, const Source &) = default;
    };

    struct Message
    {
        struct ContentProvider
        {
            QString type{}; // "external": the content lies at originalContentUrl
            std::optional<QString> originalContentUrl{};

            QJsonObject toJson() const;
            static std::optional<ContentProvider> fromJson(const QJsonValue &value);
            friend bool operator==(const ContentProvider &, const ContentProvider &) = default;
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
        friend bool operator==(const Message &, const Message &) = default;
    };

    struct Postback
    {
        QString data{};
        // Parameters LINE adds for some actions; the date picker's "date" is yyyy-MM-dd.
        std::optional<QMap<QString, QString>> params{};

        QJsonObject toJson() const;
        static std::optional<Postback> fromJson(const QJsonValue &value);
        friend bool operator==(const Postback &, const Postback &) = default;
    };

    struct DeliveryContext
    {
        std::optional<bool> isRedelivery{};

        QJsonObject toJson() const;
        static std::optional<DeliveryContext> fromJson(const QJsonValue &value);
        friend bool operator==(const DeliveryContext &, const DeliveryContext &) = default;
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

    // The event's own JSON text as it stood in the webhook body (the bytes LINE
    // signed), beside the event that text decodes to. Set by the body's
    // decoding when that text is plain JSON; whoever sets it vouches that the
    // text decodes to exactly that event.
    struct Origin;
    std::shared_ptr<const Origin> origin{};

    // An event built in code; it has no postback.
    static LineEvent make(QString type, std::optional<QString> webhookEventId = std::nullopt,
                          std::optional<QString> replyToken = std::nullopt, std::optional<qint64> timestamp = std::nullopt,
                          std::optional<QString> mode = std::nullopt, std::optional<Source> source = std::nullopt,
                          std::optional<Message> message = std::nullopt,
                          std::optional<DeliveryContext> deliveryContext = std::nullopt);

    // Required fields always; optional ones only when present (never null).
    QJsonObject toJson() const;
    // The event as the text of a JSON object: the text it came in while its
    // fields are still what that text decodes to (so nothing is encoded
    // again), else toJson() in compact form.
    QByteArray jsonText() const;
    // Whether every field equals the other event's (the origin aside).
    bool sameFields(const LineEvent &other) const;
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

struct LineEvent::Origin
{
    QByteArray json;
    LineEvent event; // without an origin of its own
};

} // namespace Ostrel

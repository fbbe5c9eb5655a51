#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace Ostrel {

// One stored message of a customer's conversation, a row of "conversation_message".
struct ConversationMessage
{
    // Who wrote it. The store keeps any text; these are the ones the system writes.
    static inline const QString roleUser = QStringLiteral("user");
    static inline const QString roleAssistant = QStringLiteral("assistant");
    static inline const QString roleStaff = QStringLiteral("staff");

    std::optional<qint64> id; // absent until stored
    QString userId; // the customer whose conversation it is, whoever wrote it
    QString role;
    QString text; // for media, the placeholder the media handling writes
    // Empty for customer text, "image:<file>" or "media:<json>" for stored media,
    // "manualReply", "manual", or the reply source of the outcome.
    QString source;
    QDateTime createdAt; // when it was stored

    friend bool operator==(const ConversationMessage &, const ConversationMessage &) = default;
};

} // namespace Ostrel

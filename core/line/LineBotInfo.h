#pragma once

// The account's own information at LINE, from the bot information answer.
// Decoded strictly: "userId", "basicId" and "displayName" are required.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

namespace Ostrel {

struct LineBotInfo
{
    // LINE's add-friend link, followed by the account's premium or basic ID.
    static inline const QString addFriendPrefix = QStringLiteral("https://line.me/R/ti/p/");

    QString userId{};
    QString basicId{};
    QString displayName{};
    std::optional<QString> pictureUrl{};
    std::optional<QString> chatMode{};       // "chat" and "bot" have labels
    std::optional<QString> markAsReadMode{}; // "auto" and "manual" have labels
    std::optional<QString> premiumId{};

    QJsonObject toJson() const;
    static std::optional<LineBotInfo> fromJson(const QJsonValue &value);

    // The add-friend link of the premium ID when there is one, else of the basic ID.
    std::optional<QUrl> addFriendURL() const;
    QString chatModeLabel() const;
    QString markAsReadLabel() const;

    friend bool operator==(const LineBotInfo &, const LineBotInfo &) = default;
};

} // namespace Ostrel

#pragma once

// A customer's LINE profile, from the profile answer. Decoded strictly: a missing
// "userId" or "displayName" fails.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Ostrel {

struct LineProfile
{
    QString userId{};
    QString displayName{};
    std::optional<QString> pictureUrl{};
    std::optional<QString> statusMessage{};

    QJsonObject toJson() const;
    static std::optional<LineProfile> fromJson(const QJsonValue &value);

    friend bool operator==(const LineProfile &, const LineProfile &) = default;
};

} // namespace Ostrel

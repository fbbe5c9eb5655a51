#pragma once

// The daily digest pushed to the shop's owners over LINE.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Ostrel {

struct DigestSettings
{
    bool enabled = false;
    // Local time of day at which the digest goes out.
    int hour = 21;
    int minute = 0;
    // The day ("yyyy-MM-dd", local time) on which the scheduled digest last went
    // out; empty when it never did. A digest sent by hand leaves it alone.
    QString lastSentDay{};

    QJsonObject toJson() const;
    static std::optional<DigestSettings> fromJson(const QJsonValue &value);

    friend bool operator==(const DigestSettings &, const DigestSettings &) = default;
};

} // namespace Ostrel

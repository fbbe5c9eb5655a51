#pragma once

// What the broadcast audiences and customer lists know of one customer, merged
// from the account database's activity state, profile, note, bookings and
// broadcast deliveries.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel {

struct CustomerSummary
{
    // A customer who carries this tag, exactly, receives no broadcast.
    static inline const QString doNotDisturbTag = QStringLiteral("勿擾");

    QString userId;
    QString displayName; // empty without a stored profile
    QStringList tags;
    bool blacklisted = false; // the staff note's block flag
    std::optional<QDateTime> unfollowedAt; // absent while the customer follows the account
    QDateTime firstSeenAt;
    QDateTime lastActiveAt;
    qint64 bookingCount = 0; // bookings that are not cancelled
    bool hasConfirmedBooking = false;
    std::optional<QDateTime> lastBroadcastAt; // the last delivery of a broadcast

    // Why the customer can receive no broadcast, first rule first: "黑名單",
    // "已封鎖官方帳號", "勿擾"; absent for a reachable customer.
    std::optional<QString> excludedReason() const
    {
        if (blacklisted)
            return QStringLiteral("黑名單");
        if (unfollowedAt)
            return QStringLiteral("已封鎖官方帳號");
        if (tags.contains(doNotDisturbTag))
            return QStringLiteral("勿擾");
        return std::nullopt;
    }

    friend bool operator==(const CustomerSummary &, const CustomerSummary &) = default;
};

} // namespace Ostrel

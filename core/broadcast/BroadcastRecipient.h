#pragma once

// One planned recipient of a list broadcast, as the account database keeps it
// (one row per broadcast and customer).

#include "core/util/EnumStrings.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace Ostrel {

struct BroadcastRecipient
{
    // pending: to be sent; held: set aside, not to be sent now.
    enum class Status { Pending, Sent, Failed, Held };

    QString userId;
    qint64 position = 0; // send order from 0, unique within the broadcast
    Status status = Status::Pending;
    std::optional<QDateTime> sentAt; // only for sent rows
    QString error; // LINE's or the sender's text; empty when none
    QString batchKey; // the retry key of the batch last sent in; empty when none

    friend bool operator==(const BroadcastRecipient &, const BroadcastRecipient &) = default;
};

template<>
struct EnumStrings<BroadcastRecipient::Status>
{
    static constexpr std::array table{
        EnumString{BroadcastRecipient::Status::Pending, u"pending"},
        EnumString{BroadcastRecipient::Status::Sent, u"sent"},
        EnumString{BroadcastRecipient::Status::Failed, u"failed"},
        EnumString{BroadcastRecipient::Status::Held, u"held"},
    };
};

// The recipients list's and export's word for a status.
inline QString label(BroadcastRecipient::Status status)
{
    switch (status) {
    case BroadcastRecipient::Status::Pending:
        return QStringLiteral("等待發送");
    case BroadcastRecipient::Status::Sent:
        return QStringLiteral("已送出");
    case BroadcastRecipient::Status::Failed:
        return QStringLiteral("失敗");
    case BroadcastRecipient::Status::Held:
        return QStringLiteral("還沒發到");
    }
    return {};
}

} // namespace Ostrel

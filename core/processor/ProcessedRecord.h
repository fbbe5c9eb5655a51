#pragma once

// What the message processor publishes after each handled event, through its
// record stream: who wrote, what they sent as the processor understood it, the
// decision, how it reached the customer and when the record was made. The
// application keeps the recent records for the pages.

#include "core/processor/ProcessingOutcome.h"
#include "core/util/EnumStrings.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace Ostrel {

// How a decision reached the customer.
enum class DeliveryRoute {
    Reply,  // with the event's reply token
    Push,   // as a push (too old, no token, or the reply failed)
    Failed, // the push failed; nothing reached the customer
    Other,  // the token was spent by a service that receives the forwarded webhooks
    None,   // nothing was sent
};

template<>
struct EnumStrings<DeliveryRoute>
{
    static constexpr std::array table{
        EnumString{DeliveryRoute::Reply, u"reply"},
        EnumString{DeliveryRoute::Push, u"push"},
        EnumString{DeliveryRoute::Failed, u"failed"},
        EnumString{DeliveryRoute::Other, u"other"},
        EnumString{DeliveryRoute::None, u"none"},
    };
};

struct ProcessedRecord
{
    QString userId{};
    // The trimmed text, a placeholder such as "〔圖片〕", or a label such as "(加入好友)".
    QString question{};
    ProcessingOutcome outcome{};
    DeliveryRoute deliveredVia = DeliveryRoute::None;
    QDateTime date{}; // the moment of publication

    // The route's string value: "reply", "push", "failed", "other" or "none".
    QString deliveredViaText() const { return enumToString(deliveredVia); }

    friend bool operator==(const ProcessedRecord &, const ProcessedRecord &) = default;
};

} // namespace Ostrel

Q_DECLARE_METATYPE(Ostrel::ProcessedRecord)

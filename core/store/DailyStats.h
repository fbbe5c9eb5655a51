#pragma once

#include <QString>

namespace Ostrel {

// Today's figures of one account, each read from the day counter of one kind.
struct DailyStats
{
    qint64 received = 0;   // "received"
    qint64 replied = 0;    // "replied"
    qint64 faqHits = 0;    // "faq"
    qint64 generated = 0;  // "generated"
    qint64 handoffs = 0;   // "handoff"
    qint64 errors = 0;     // "error"
    qint64 urlChanges = 0; // "urlChange"
    qint64 viaReply = 0;   // "viaReply"
    qint64 pushAuto = 0;   // "pushAuto"
    qint64 pushManual = 0; // "pushManual"
    qint64 pushNotify = 0; // "pushNotify"
    qint64 pushBroadcast = 0; // "pushBroadcast"

    qint64 pushTotal() const { return pushAuto + pushManual + pushNotify + pushBroadcast; }

    // The field a counter kind fills; null for kinds that are not among the twelve.
    qint64 *field(const QString &kind);

    friend bool operator==(const DailyStats &, const DailyStats &) = default;
};

} // namespace Ostrel

/*
 * Reads one answer about a day's deliveries into a LineDeliveryStats, matching each JSON member to
 * the field of the same name.
 */
#include "core/line/LineDeliveryStats.h"

#include "core/util/Json.h"

namespace Ostrel {

LineDeliveryStats LineDeliveryStats::parse(const QByteArray &bytes)
{
    const Json::Lenient answer(bytes);
    // A missing or unreadable status becomes "unready", so isReady() is false and the counts are
    // not mistaken for final ones.
    LineDeliveryStats s(answer.string(u"status").value_or(QStringLiteral("unready")));
    // Counts are JSON numbers with any fraction cut off.
    s.apiReply = answer.integer(u"apiReply");
    s.apiPush = answer.integer(u"apiPush");
    s.apiMulticast = answer.integer(u"apiMulticast");
    s.apiBroadcast = answer.integer(u"apiBroadcast");
    s.apiNarrowcast = answer.integer(u"apiNarrowcast");
    s.broadcast = answer.integer(u"broadcast");
    s.targeting = answer.integer(u"targeting");
    s.autoResponse = answer.integer(u"autoResponse");
    s.welcomeResponse = answer.integer(u"welcomeResponse");
    s.chat = answer.integer(u"chat");
    return s;
}

} // namespace Ostrel

/*
 * Reads one day's follower answer field by field, so a count that cannot be read stays absent
 * without discarding the others.
 */
#include "core/line/LineFollowerStats.h"

#include "core/util/Json.h"

namespace Ostrel {

LineFollowerStats LineFollowerStats::parse(const QByteArray &bytes)
{
    const Json::Lenient answer(bytes);
    const QJsonObject &object = answer.object();
    LineFollowerStats stats;
    // Without a status the day counts as not ready, even if the counts are there.
    stats.status = answer.string(u"status").value_or(QStringLiteral("unready"));
    // A number with a fraction is no count here.
    stats.followers = Json::wholeNumber(object.value(QStringLiteral("followers")));
    stats.targetedReaches = Json::wholeNumber(object.value(QStringLiteral("targetedReaches")));
    stats.blocks = Json::wholeNumber(object.value(QStringLiteral("blocks")));
    return stats;
}

} // namespace Ostrel

/*
 * Reads a statistics answer in two steps: the four counts from "overview", then the "clicks" list,
 * merged by link address. The counts are set first, so an unusable list still returns them.
 */
#include "core/line/LineMessageStats.h"

#include "core/util/Json.h"

#include <QHash>
#include <QJsonArray>

namespace Ostrel {

namespace {

void addTo(std::optional<qint64> &total, const Json::Lenient &entry, QStringView key)
{
    // The total stays absent until an entry has a count: 3, none and 4 give 7, while a lone 0
    // gives 0.
    if (const auto count = entry.integer(key))
        total = total.value_or(0) + *count;
}

} // namespace

LineMessageStats LineMessageStats::parse(const QByteArray &bytes)
{
    const Json::Lenient answer(bytes);
    const Json::Lenient overview(answer.child(u"overview"));
    LineMessageStats stats;
    stats.delivered = overview.integer(u"delivered");
    stats.uniqueImpression = overview.integer(u"uniqueImpression");
    stats.uniqueClick = overview.integer(u"uniqueClick");
    stats.uniqueMediaPlayed = overview.integer(u"uniqueMediaPlayed");

    const QJsonArray clicks = answer.array(u"clicks");
    for (const auto &entry : clicks) {
        if (!entry.isObject())
            return stats; // a list with anything but objects reads as empty
    }
    // Maps each address to its position in stats.clicks, which keeps the order of first
    // appearance.
    QHash<QString, qsizetype> index;
    for (const auto &value : clicks) {
        const Json::Lenient entry(value);
        const auto url = entry.string(u"url");
        if (!url)
            continue;
        if (!index.contains(*url)) {
            index.insert(*url, stats.clicks.size());
            stats.clicks.append(Click{*url, std::nullopt, std::nullopt});
        }
        // Taken only after the append above, which may move the list's elements.
        Click &click = stats.clicks[index.value(*url)];
        addTo(click.click, entry, u"click");
        addTo(click.uniqueClick, entry, u"uniqueClick");
    }
    return stats;
}

} // namespace Ostrel

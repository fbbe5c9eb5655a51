/*
 * Derives a group's identity, newest time and distinct wordings from its items on each call,
 * storing none of them.
 */
#include "core/store/GapGroup.h"

#include "core/text/TextTokenizer.h"

#include <QSet>
#include <QTimeZone>

namespace Ostrel {

QString GapGroup::id() const
{
    // The id changes when another item becomes first: key "abc" with first item 7 gives "abc#7".
    return normalized + QLatin1Char('#') + QString::number(items.isEmpty() ? 0 : items.first().id);
}

QDateTime GapGroup::latest() const
{
    QDateTime newest;
    for (const GapItem &item : items) {
        if (!newest.isValid() || item.createdAt > newest)
            newest = item.createdAt;
    }
    // The distant past: the earliest instant QDateTime holds in practice.
    return newest.isValid() ? newest : QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QStringList GapGroup::variants() const
{
    QStringList wordings;
    QSet<QString> seen;
    for (const GapItem &item : items) {
        // The normalized form only decides what is a duplicate; the wording is returned as
        // written.
        const QString key = TextTokenizer::normalized(item.question);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        wordings.append(item.question);
    }
    return wordings;
}

} // namespace Ostrel

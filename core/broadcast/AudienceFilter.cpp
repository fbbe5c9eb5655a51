/*
 * Puts the conditions of a list broadcast into words for the user, and into JSON and back for
 * storage. summary() takes its booking phrase from label(), while toJson() stores the enumerations
 * through their string tables, so display wording can change without touching saved records.
 * toJson() and fromJson() share their key names, and a key renamed in one must be renamed in the
 * other. No customer is looked up or matched here.
 */
#include "core/broadcast/AudienceFilter.h"

#include "core/util/Json.h"

namespace Ostrel {

QString label(TagMatch match)
{
    switch (match) {
    case TagMatch::Any:
        return QStringLiteral("有其中任一個");
    case TagMatch::All:
        return QStringLiteral("全部都有");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new enumerator has no label.
    return {};
}

QString label(BookingCondition condition)
{
    switch (condition) {
    case BookingCondition::Ignore:
        return QStringLiteral("不限");
    case BookingCondition::HasBooked:
        return QStringLiteral("有預約過");
    case BookingCondition::HasConfirmed:
        return QStringLiteral("有已確認的預約");
    case BookingCondition::NeverBooked:
        return QStringLiteral("從來沒預約過");
    }
    return {};
}

QString AudienceFilter::summary() const
{
    // Presence decides, not length: an empty hand-picked list reads "手動挑選 0 位", not as a filter
    // without conditions.
    if (manual)
        return QStringLiteral("手動挑選 ") + QString::number(manual->size()) + QStringLiteral(" 位");
    QStringList pieces;
    if (!tags.isEmpty()) {
        QString piece = QStringLiteral("標籤");
        // Tags VIP and 新客 read "標籤同時有 VIP、新客" when all are needed, and "標籤 VIP、新客" when one is
        // enough.
        piece += tagMatch == TagMatch::All ? QStringLiteral("同時有 ") : QStringLiteral(" ");
        piece += tags.join(u'、');
        pieces.append(piece);
    }
    if (!excludeTags.isEmpty())
        pieces.append(QStringLiteral("沒有 ") + excludeTags.join(u'、'));
    // The day limits are tested for presence, so a stored 0 still shows up as a condition.
    if (activeWithinDays)
        pieces.append(QString::number(*activeWithinDays) + QStringLiteral(" 天內有互動"));
    if (inactiveOverDays)
        pieces.append(QStringLiteral("超過 ") + QString::number(*inactiveOverDays) + QStringLiteral(" 天沒互動"));
    if (booking != BookingCondition::Ignore)
        pieces.append(label(booking));
    if (firstSeenWithinDays)
        pieces.append(QString::number(*firstSeenWithinDays) + QStringLiteral(" 天內認識"));
    if (notBroadcastWithinDays)
        pieces.append(QString::number(*notBroadcastWithinDays) + QStringLiteral(" 天內沒收過群發"));
    if (pieces.isEmpty())
        return QStringLiteral("所有Vorsk認識的顧客");
    return pieces.join(u'・');
}

QJsonObject AudienceFilter::toJson() const
{
    QJsonObject object{
        {QStringLiteral("tags"), Json::stringArray(tags)},
        {QStringLiteral("tagMatch"), enumToString(tagMatch)},
        {QStringLiteral("excludeTags"), Json::stringArray(excludeTags)},
        {QStringLiteral("booking"), enumToString(booking)},
        {QStringLiteral("unchecked"), Json::stringArray(unchecked)},
    };
    Json::insertOptional(object, QStringLiteral("activeWithinDays"), activeWithinDays);
    Json::insertOptional(object, QStringLiteral("inactiveOverDays"), inactiveOverDays);
    Json::insertOptional(object, QStringLiteral("firstSeenWithinDays"), firstSeenWithinDays);
    Json::insertOptional(object, QStringLiteral("notBroadcastWithinDays"), notBroadcastWithinDays);
    // Written only when present, because a missing key and an empty array mean different things on
    // reading: the conditions apply, or nobody is picked.
    if (manual)
        object.insert(QStringLiteral("manual"), Json::stringArray(*manual));
    return object;
}

std::optional<AudienceFilter> AudienceFilter::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    AudienceFilter filter;
    // An absent list becomes an empty one. A present value goes through the reader, which
    // remembers a wrong type until the ok() check below.
    auto strings = [&](QStringView key) { return reader.isAbsent(key) ? QStringList() : reader.strings(key); };
    filter.tags = strings(u"tags");
    filter.tagMatch = reader.optEnumeration<TagMatch>(u"tagMatch").value_or(TagMatch::Any);
    filter.excludeTags = strings(u"excludeTags");
    filter.activeWithinDays = reader.optInteger(u"activeWithinDays");
    filter.inactiveOverDays = reader.optInteger(u"inactiveOverDays");
    filter.booking = reader.optEnumeration<BookingCondition>(u"booking").value_or(BookingCondition::Ignore);
    filter.firstSeenWithinDays = reader.optInteger(u"firstSeenWithinDays");
    filter.notBroadcastWithinDays = reader.optInteger(u"notBroadcastWithinDays");
    if (!reader.isAbsent(u"manual"))
        filter.manual = reader.strings(u"manual");
    filter.unchecked = strings(u"unchecked");
    // One check covers the keys read above, so a half-filled filter never leaves this method.
    if (!reader.ok())
        return std::nullopt;
    return filter;
}

} // namespace Ostrel

#pragma once

// The conditions that pick the customers of a list broadcast from the shop's own
// customer list, stored inside the broadcast as its "filter". All conditions
// hold together; a hand-picked list, when present, replaces every condition but
// the hand-removed ones. BroadcastPlanner::audience applies it.

#include "core/util/EnumStrings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel {

enum class TagMatch { Any, All };
enum class BookingCondition { Ignore, HasBooked, HasConfirmed, NeverBooked };

template<>
struct EnumStrings<TagMatch>
{
    static constexpr std::array table{
        EnumString{TagMatch::Any, u"any"},
        EnumString{TagMatch::All, u"all"},
    };
};

template<>
struct EnumStrings<BookingCondition>
{
    static constexpr std::array table{
        EnumString{BookingCondition::Ignore, u"ignore"},
        EnumString{BookingCondition::HasBooked, u"hasBooked"},
        EnumString{BookingCondition::HasConfirmed, u"hasConfirmed"},
        EnumString{BookingCondition::NeverBooked, u"neverBooked"},
    };
};

QString label(TagMatch match);
QString label(BookingCondition condition);

struct AudienceFilter
{
    QStringList tags{}; // empty: no tag condition
    TagMatch tagMatch = TagMatch::Any;
    QStringList excludeTags{};
    std::optional<int> activeWithinDays{};
    std::optional<int> inactiveOverDays{};
    BookingCondition booking = BookingCondition::Ignore;
    std::optional<int> firstSeenWithinDays{};
    std::optional<int> notBroadcastWithinDays{};
    std::optional<QStringList> manual{}; // present: exactly these user IDs (an empty list: nobody)
    QStringList unchecked{};             // user IDs taken off by hand, always left out

    // One line for the broadcast page and editor.
    QString summary() const;

    QJsonObject toJson() const;
    // Every key may be missing or null; a mistyped value or an unknown
    // enumeration value fails the filter (and the broadcast that holds it).
    static std::optional<AudienceFilter> fromJson(const QJsonValue &value);

    friend bool operator==(const AudienceFilter &, const AudienceFilter &) = default;
};

} // namespace Ostrel

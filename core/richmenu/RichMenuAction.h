#pragma once

// What a rich-menu area or a content-deck button does when the customer taps it.

#include "core/util/EnumStrings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Ostrel {

enum class RichMenuActionKind {
    Message,
    Reply,
    Uri,
    Booking,
    BookingDate,
    MyBookings,
    Quote,
    Handoff,
    SwitchTab,
    PassThrough,
    None,
};

template<>
struct EnumStrings<RichMenuActionKind>
{
    static constexpr std::array table{
        EnumString{RichMenuActionKind::Message, u"message"},
        EnumString{RichMenuActionKind::Reply, u"reply"},
        EnumString{RichMenuActionKind::Uri, u"uri"},
        EnumString{RichMenuActionKind::Booking, u"booking"},
        EnumString{RichMenuActionKind::BookingDate, u"bookingDate"},
        EnumString{RichMenuActionKind::MyBookings, u"myBookings"},
        EnumString{RichMenuActionKind::Quote, u"quote"},
        EnumString{RichMenuActionKind::Handoff, u"handoff"},
        EnumString{RichMenuActionKind::SwitchTab, u"switchTab"},
        EnumString{RichMenuActionKind::PassThrough, u"passThrough"},
        EnumString{RichMenuActionKind::None, u"none"},
    };
};

// The short label of a kind, used when an area or button has no title of its own.
QString label(RichMenuActionKind kind);

struct RichMenuAction
{
    RichMenuActionKind kind = RichMenuActionKind::None;
    QString text{};   // the message text, or the service or subject of a booking or quote
    QString url{};
    QString deckId{}; // the deck a reply answers with; empty means none
    int tabIndex = 0; // the target of a tab switch

    // The database's JSON form: the field names as keys, every key written; reading
    // is strict (every key present with its type).
    QJsonObject toJson() const;
    static std::optional<RichMenuAction> fromJson(const QJsonValue &value);

    friend bool operator==(const RichMenuAction &, const RichMenuAction &) = default;
};

} // namespace Ostrel

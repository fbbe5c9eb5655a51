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

// The short label of a kind: its name in the designer's action picker, and the
// caption of a LINE action whose area or button has no title of its own.
QString label(RichMenuActionKind kind);
// The one-line explanation the designer shows under the picker.
QString help(RichMenuActionKind kind);
// True for the taps LINE carries out on the phone (opening an address, switching
// the menu) and for a mere picture; every other kind sends a message or postback
// that only the running program answers.
bool worksWhenMacOff(RichMenuActionKind kind);

// The choices for a menu area: all eleven kinds in declaration order.
inline constexpr std::array menuKinds = enumValues<RichMenuActionKind>();
// The choices for a content-deck button, in the order the deck editor offers them.
inline constexpr std::array buttonKinds{RichMenuActionKind::Reply,   RichMenuActionKind::Uri,
                                        RichMenuActionKind::Booking, RichMenuActionKind::Quote,
                                        RichMenuActionKind::Message, RichMenuActionKind::Handoff};

// All five fields are always present; the kind decides which of them count, and
// the others keep whatever they hold (switching kinds back and forth in the
// designer loses nothing).
struct RichMenuAction
{
    RichMenuActionKind kind = RichMenuActionKind::None;
    QString text{};   // the words of message, reply, booking, quote and passThrough
    QString url{};    // the address of uri
    QString deckId{}; // the content deck of reply; empty means none
    int tabIndex = 0; // the target tab of switchTab, counted from 0; checked by the validator

    bool isActive() const { return kind != RichMenuActionKind::None; }

    // The database's JSON form: the field names as keys, every key written; reading
    // is strict (every key present with its type, the kind one of its strings).
    QJsonObject toJson() const;
    static std::optional<RichMenuAction> fromJson(const QJsonValue &value);

    friend bool operator==(const RichMenuAction &, const RichMenuAction &) = default;
};

} // namespace Ostrel

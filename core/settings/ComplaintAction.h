#pragma once

// How a message that the intent classifier judges a complaint is handled.

#include "core/util/EnumStrings.h"

#include <QString>

namespace Ostrel {

// In the order in which the settings page lists them.
enum class ComplaintAction { Handoff, Offer, Ignore };

template<>
struct EnumStrings<ComplaintAction>
{
    static constexpr std::array table{
        EnumString{ComplaintAction::Handoff, u"handoff"},
        EnumString{ComplaintAction::Offer, u"offer"},
        EnumString{ComplaintAction::Ignore, u"ignore"},
    };
};

// The text under which the settings page offers the value.
QString complaintActionLabel(ComplaintAction action);

} // namespace Ostrel

#pragma once

#include "core/richmenu/RichMenuAction.h"
#include "core/util/Ids.h"

#include <QString>

namespace Ostrel {

// One button of a content-deck card.
struct ContentButton
{
    QString id = Ids::uuidText();
    QString title{}; // the button label
    RichMenuAction action{};

    friend bool operator==(const ContentButton &, const ContentButton &) = default;
};

} // namespace Ostrel

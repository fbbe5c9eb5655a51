#pragma once

// The desktop's standard named colours (red, orange, ..., the text tones), one
// table with a light and a dark value each, as the accents of the views use them.

#include "app/ui/DynamicColor.h"

namespace OstrelApp {

enum class NamedColor {
    Red,
    Orange,
    Yellow,
    Green,
    Mint,
    Teal,
    Cyan,
    Blue,
    Indigo,
    Purple,
    Pink,
    Brown,
    Gray,
    // Text tones over the surfaces.
    PrimaryText,
    SecondaryText,
    TertiaryText,
};

const DynamicColor &namedColor(NamedColor color);

} // namespace OstrelApp

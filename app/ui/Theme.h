#pragma once

// The surface colours of the interface, each with a light and a dark value, and
// the fixed brand green. Views read them when they paint; nothing keeps the
// resolved value.

#include "app/ui/DynamicColor.h"

namespace OstrelApp::Theme {

// The brand accent: prominent buttons, check marks, FAQ answers; the same in both.
const DynamicColor &line();
// Behind the cards of every page.
const DynamicColor &page();
// Cards, stat tiles and similar panels.
const DynamicColor &card();
// Text fields and editors.
const DynamicColor &field();
// 1 px outlines of cards, tiles, the save bar and fields.
const DynamicColor &border();
// Divider lines inside cards and other hairlines.
const DynamicColor &separator();
// The customer's message bubbles.
const DynamicColor &bubbleCustomer();
// Behind conversation threads and chat-style previews.
const DynamicColor &chatBackground();

} // namespace OstrelApp::Theme

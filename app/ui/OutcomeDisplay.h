#pragma once

// The short label and colour of each processing outcome, the same on every page
// that lists what the assistant did with a message.

#include "app/ui/DynamicColor.h"
#include "core/processor/ProcessingOutcome.h"

namespace OstrelApp {

struct OutcomeDisplay
{
    QString label;
    DynamicColor color;
};

OutcomeDisplay outcomeDisplay(Ostrel::ProcessingOutcome::Kind kind);

} // namespace OstrelApp

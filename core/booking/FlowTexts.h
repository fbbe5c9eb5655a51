#pragma once

// The five sentences in which the booking and the quote dialogue differ.

#include <QString>

namespace Ostrel {

struct FlowTexts
{
    QString cancelled{};     // the customer cancels
    QString summaryHeader{}; // first line of the summary shown for confirmation
    QString confirmPrompt{}; // after the summary, once everything is collected
    QString confirmAgain{};  // after the summary, when the customer changed nothing
    QString gaveUp{};        // the dialogue gives up after repeated misses

    static const FlowTexts &booking();
    static const FlowTexts &quote();

    friend bool operator==(const FlowTexts &, const FlowTexts &) = default;
};

} // namespace Ostrel

#pragma once

#include "core/store/FAQItem.h"

namespace Ostrel {

// An FAQ entry, or a question-answer pair of a document, found for a customer's
// question. For a pair, `faq` is built from the pair and its id is the pair's.
struct FAQMatch
{
    FAQItem faq;
    double confidence = 0; // 0 to 1
    QString matchedQuestion; // the question or alias that gave the score, as stored

    qint64 identifier() const { return faq.id.value_or(0); }

    friend bool operator==(const FAQMatch &, const FAQMatch &) = default;
};

} // namespace Ostrel

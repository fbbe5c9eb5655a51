#pragma once

// What the language model read from one customer message of a booking or quote
// dialogue: a date, a time, answers by question key and whether the customer
// wants to stop. The dialogue never takes it as it comes: filteredByEvidence
// first drops every value that the message itself does not support.

#include "core/booking/BookingFlowStep.h"
#include "core/booking/BookingSettings.h"

#include <QMap>
#include <QString>

#include <optional>

namespace Ostrel {

struct BookingExtracted
{
    std::optional<QString> date{}; // asked for as "yyyy-MM-dd"
    std::optional<QString> time{}; // asked for as "HH:mm"
    // Question key (BookingField::key) to the extracted text; questions without a
    // value have no entry.
    QMap<QString, QString> values{};
    bool wantsCancel = false;

    // Nothing read: used when the model is skipped or fails.
    static BookingExtracted empty() { return {}; }

    // A copy without the values for which the message shows no evidence. A value
    // that answers the pending question (`expecting`; absent on the message that
    // opens a dialogue) passes more easily. Entries under keys of no question pass
    // unchanged, and so does the wish to cancel.
    BookingExtracted filteredByEvidence(const QString &message, const BookingSettings &settings,
                                        const std::optional<BookingFlow::Step> &expecting) const;

    friend bool operator==(const BookingExtracted &, const BookingExtracted &) = default;
};

} // namespace Ostrel

#pragma once

// Ready-to-use content decks built from what the shop already keeps, so a new deck
// does not start empty. Pure: nothing is read or stored here; the deck editor
// opens the result and the user saves it there.

#include "core/booking/BookingSettings.h"
#include "core/richmenu/ContentDeck.h"
#include "core/store/FAQItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace Ostrel::DeckGenerator {

// A paged list of the enabled FAQ entries, question as title and answer as body,
// in the order given; answers the keywords "常見問題" and "FAQ".
ContentDeck fromFAQs(const QList<FAQItem> &faqs, const QString &name);

// A carousel of the first 12 options of the first choice question that has any,
// each card with a "立即預約" button carrying its option into the booking; absent
// when no choice question offers an option. The booking switch is not consulted.
std::optional<ContentDeck> fromBookingOptions(const BookingSettings &settings, const QString &name);

} // namespace Ostrel::DeckGenerator

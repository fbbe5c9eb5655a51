#pragma once

// The placeholder clean-up shared by the booking and the quote message templates.

#include <QString>

namespace Ostrel::BookingFlow {

// Removes every "{…}" of 1 to 20 characters without braces or line feeds: the
// placeholders that no answer filled.
void removeLeftoverPlaceholders(QString &text);

} // namespace Ostrel::BookingFlow

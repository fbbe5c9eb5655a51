#pragma once

// Functions and constants of the quote dialogue around the shared booking state
// machine: when a quote dialogue lapses, whether a message is a side question,
// the entries a dialogue has collected and the completion message.

#include "core/booking/Booking.h"
#include "core/booking/BookingSession.h"
#include "core/booking/QuoteRequest.h"
#include "core/booking/QuoteSettings.h"

#include <QList>
#include <QString>

namespace Ostrel::QuoteFlow {

// A stored quote dialogue silent for longer than this lapses.
inline constexpr qint64 sessionTimeoutSeconds = 1800;

// A question mark (half- or full-width), 嗎, 呢 at the end, or one of a few
// question words.
bool looksLikeQuestion(const QString &message);

// For each quote question in order, its non-empty answer in the dialogue.
QList<Booking::Entry> entries(const BookingSession &session, const QuoteSettings &settings);

// The template filled for the request: "{需求內容}" by the request's content,
// "{name}" by each answer, every other short placeholder removed, trimmed.
QString render(const QString &templateText, const QuoteRequest &request);

} // namespace Ostrel::QuoteFlow

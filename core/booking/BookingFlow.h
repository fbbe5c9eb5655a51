#pragma once

// The slot-filling dialogue shared by bookings and quote requests. One call of
// advance consumes one customer message and returns the updated dialogue state,
// the next step and the reply: the dialogue asks for the date, the time and each
// intake question, re-asks an unusable answer, shows a summary for confirmation,
// lets the customer change one item, and ends confirmed or cancelled. Everything
// here is a pure function of its arguments (the clock is passed in), so the
// caller alone stores the state between messages.

#include "core/booking/Booking.h"
#include "core/booking/BookingExtracted.h"
#include "core/booking/BookingFlowReading.h"
#include "core/booking/BookingFlowStep.h"
#include "core/booking/BookingSession.h"
#include "core/booking/BookingSettings.h"
#include "core/booking/FlowTexts.h"
#include "core/util/Instant.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel::BookingFlow {

struct Result
{
    BookingSession session{};
    Step step{};
    QString reply{}; // empty for Done
    // The dialogue ended because too many answers in a row were unusable.
    bool gaveUp = false;

    friend bool operator==(const Result &, const Result &) = default;
};

// Unusable answers in a row at which the dialogue gives up.
inline constexpr int maxMisses = 3;

// A confirmation starts with one of these (compared in the normalised form).
const QStringList &affirm();
// An optional question answered with exactly one of these is skipped.
const QStringList &skipWords();

// One turn. `extracted` is what the caller accepts as read from this message
// (the model's reading after the evidence filter, with the system's own date and
// time readings); `isOpening` is true only for the message that opened the
// dialogue, which is then given a fresh state.
Result advance(const BookingSession &state, const QString &message, const BookingExtracted &extracted,
               const BookingSettings &settings, const FlowTexts &texts, bool isOpening,
               const QDateTime &now = Instant::now());

// The first thing still to be asked; absent when everything is collected.
std::optional<Step> nextMissing(const BookingSession &state, const BookingSettings &settings);
// The question that the dialogue's last reply asked (the pending question).
std::optional<Step> asking(const BookingSession &state, const BookingSettings &settings);

// The header, the date and time when asked, and every answered question.
QString summary(const BookingSession &state, const BookingSettings &settings, const FlowTexts &texts);
// The item a change-menu answer names: "date", "time" or a question key.
std::optional<QString> matchFieldKey(const QString &answer, const BookingSettings &settings);
// The change menu's items in order; answer "k" picks the k-th.
QStringList editableNames(const BookingSettings &settings);
// The re-ask text after an unusable answer to the question.
QString invalidHint(const BookingField &field);
// The one clause of the message that carries no digit and none of the `used`
// answers, when there is exactly one of 2 to 40 characters.
std::optional<QString> leftoverClause(const QString &message, const QStringList &used);

// The booking of a finished dialogue; absent without a date, or without a time
// while the time is asked.
std::optional<Booking> makeBooking(const BookingSession &state, const BookingSettings &settings,
                                   const QDateTime &now = Instant::now());
// A message template filled in for the booking: "{日期}", "{時間}", "{預約內容}" and
// "{name}" of each answer; placeholders left without a value are removed.
QString render(const QString &templateText, const Booking &booking);

} // namespace Ostrel::BookingFlow

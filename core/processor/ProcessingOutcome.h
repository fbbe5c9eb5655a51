#pragma once

// The decision the message processor took for one webhook event: what is sent to
// the customer (prepared messages, or one text with its quick replies, or
// nothing), why, and what it touched. Built by whichever step decided (routing,
// postbacks, media, the answer chain, the dialogues, owner commands, attendance
// replies) and handed to the delivery step, which sends it and publishes it in a
// ProcessedRecord. The pages, the test console and the screenshot mode read it.

#include "core/line/LineOutgoing.h"
#include "core/line/QuickReply.h"
#include "core/util/EnumStrings.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel {

struct ProcessingOutcome
{
    // The 22 kinds of decision. Their string values are the case names, which is
    // also how the delivery step writes them into its log line.
    enum class Kind {
        Faq,              // an FAQ entry or a document question-answer pair answered
        Generated,        // the model wrote the answer
        Greeting,         // the greeting reply
        Handoff,          // the conversation goes to staff
        ForbiddenOffer,   // forbidden topic or probable complaint: a hand-off is offered
        Declined,         // the customer declined the offered hand-off
        NoAnswer,         // nothing in the shop's knowledge answered
        MyId,             // the customer asked for their own user ID
        Welcome,          // a new friend is welcomed
        Ignored,          // an ignore word, or a stored media message: nothing sent
        HumanMode,        // staff has the conversation, or the customer is blocked
        OffHours,         // the off-hours text
        Error,            // a failed handling (no step produces it; the pages label it)
        Paused,           // automatic replies are off for the account
        BookingStep,      // one step of the booking dialogue
        BookingConfirmed, // the booking dialogue ended with a booking
        BookingCancelled, // the customer left the booking dialogue
        QuoteStep,        // one step of the quote dialogue
        QuoteDone,        // the quote dialogue ended with a request
        QuoteCancelled,   // the customer left the quote dialogue
        OwnerAction,      // an owner's chat command was carried out
        Content,          // a content deck, rich-menu content or a bookings list
    };

    // Fields in this order, so an outcome is written with designated initializers
    // in the order kind, replyText, source, intent, elapsed, notes, quickReplies,
    // bookingId, messages, quoteId; kind, source and elapsed are always given.
    Kind kind = Kind::Ignored;
    // Sent as one text message with `quickReplies` when `messages` is empty;
    // otherwise only what the pages show. Absent or empty with no messages: nothing
    // is sent.
    std::optional<QString> replyText{};
    QString source{};                 // short code of what decided ("follow", "deck:<id>", "faq:12", ...)
    std::optional<QString> intent{};  // the classified intent's label, when the chain classified
    double elapsed = 0;               // seconds the decision took
    QStringList notes{};              // diagnostic lines, in the order added; the last is a hand-off's reason
    QList<QuickReply> quickReplies{}; // attached to the text built from replyText
    std::optional<qint64> bookingId{};
    QList<LineOutgoing> messages{};   // when not empty, exactly what is sent, in order
    std::optional<qint64> quoteId{};

    // The messages a delivery sends: `messages` as they are, else one text with
    // the quick replies when `replyText` is not empty, else none.
    QList<LineOutgoing> outgoing() const;
    // What the conversation stores of a sent outcome: the summaries of `messages`
    // joined by line feeds, else `replyText`.
    QString sentText() const;
    // The last note, or the empty text: the reason of a hand-off and of a gap.
    QString lastNote() const;

    friend bool operator==(const ProcessingOutcome &, const ProcessingOutcome &) = default;
};

template<>
struct EnumStrings<ProcessingOutcome::Kind>
{
    using K = ProcessingOutcome::Kind;
    static constexpr std::array table{
        EnumString{K::Faq, u"faq"},
        EnumString{K::Generated, u"generated"},
        EnumString{K::Greeting, u"greeting"},
        EnumString{K::Handoff, u"handoff"},
        EnumString{K::ForbiddenOffer, u"forbiddenOffer"},
        EnumString{K::Declined, u"declined"},
        EnumString{K::NoAnswer, u"noAnswer"},
        EnumString{K::MyId, u"myId"},
        EnumString{K::Welcome, u"welcome"},
        EnumString{K::Ignored, u"ignored"},
        EnumString{K::HumanMode, u"humanMode"},
        EnumString{K::OffHours, u"offHours"},
        EnumString{K::Error, u"error"},
        EnumString{K::Paused, u"paused"},
        EnumString{K::BookingStep, u"bookingStep"},
        EnumString{K::BookingConfirmed, u"bookingConfirmed"},
        EnumString{K::BookingCancelled, u"bookingCancelled"},
        EnumString{K::QuoteStep, u"quoteStep"},
        EnumString{K::QuoteDone, u"quoteDone"},
        EnumString{K::QuoteCancelled, u"quoteCancelled"},
        EnumString{K::OwnerAction, u"ownerAction"},
        EnumString{K::Content, u"content"},
    };
};

// Kinds hash by their string value.
size_t qHash(ProcessingOutcome::Kind kind, size_t seed = 0) noexcept;

} // namespace Ostrel

Q_DECLARE_METATYPE(Ostrel::ProcessingOutcome)

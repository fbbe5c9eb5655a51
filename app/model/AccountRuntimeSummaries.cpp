// The derived views of one account's mirrors: a row per customer, and the counts
// the switcher, the sidebar badges, the overview and the digest show. Computed on
// every read, never cached.

#include "app/model/AccountRuntime.h"

#include "core/line/InboundMedia.h"

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

// Reduces an account's in-memory messages, notes, quotes, bookings, gaps and handoffs to rows,
// counts and single lookups. The methods are const and read the member lists directly, so a result
// reflects those lists at the moment of the call. Two counts build on a fuller view: the awaiting
// count filters the conversation rows, and the pending booking count filters the upcoming
// bookings, so a changed rule there changes the count too.
QList<AccountRuntime::ConversationSummary> AccountRuntime::conversationSummaries() const
{
    // The newest message of each customer (the mirror is oldest first).
    QHash<QString, qsizetype> newest;
    QStringList order;
    for (qsizetype i = 0; i < m_conversations.size(); ++i) {
        const QString &user = m_conversations[i].userId;
        // A customer enters the order once, while the insert below overwrites the index each time.
        // Messages from A, B, A give the order A, B and the indexes A = 2, B = 1.
        if (!newest.contains(user))
            order.append(user);
        newest.insert(user, i);
    }
    QList<ConversationSummary> rows;
    rows.reserve(order.size());
    for (const QString &user : std::as_const(order)) {
        const ConversationMessage &last = m_conversations[newest.value(user)];
        ConversationSummary row;
        row.accountId = m_account.id;
        row.userId = user;
        const auto name = m_displayNames.constFind(user);
        row.name = name != m_displayNames.constEnd() ? *name : fallbackCustomerName(user);
        row.lastText = last.text;
        row.lastDate = last.createdAt;
        const auto note = m_customerNotes.constFind(user);
        const bool hasNote = note != m_customerNotes.constEnd();
        row.tags = hasNote ? note->tags : QStringList();
        row.blocked = hasNote && note->blocked;
        // Only the newest message decides: any later message in another role clears the flag, as
        // does a block on the customer.
        row.awaitingReply = last.role == ConversationMessage::roleUser && last.source != u"ignored"
                            && !InboundMedia::isMedia(last.source) && !row.blocked;
        // The first matching entry wins, and its end time is copied without comparing it to the
        // clock, so a reader must check whether it has passed.
        for (const auto &[userId, until] : m_humanModes) {
            if (userId == user) {
                row.humanUntil = until;
                break;
            }
        }
        rows.append(std::move(row));
    }
    // Newest conversation first; customers with equal dates keep the order in which they first
    // appeared.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ConversationSummary &a, const ConversationSummary &b) { return a.lastDate > b.lastDate; });
    return rows;
}

int AccountRuntime::awaitingCount() const
{
    const auto rows = conversationSummaries();
    return int(std::count_if(rows.begin(), rows.end(), [](const ConversationSummary &r) { return r.awaitingReply; }));
}

int AccountRuntime::pendingQuoteCount() const
{
    return int(std::count_if(m_quotes.begin(), m_quotes.end(),
                             [](const QuoteRequest &q) { return q.status == QuoteRequest::Status::Pending; }));
}

std::optional<QuoteRequest> AccountRuntime::pendingQuote(const QString &userId) const
{
    for (const QuoteRequest &q : m_quotes) {
        if (q.userId == userId && q.status == QuoteRequest::Status::Pending)
            return q;
    }
    return std::nullopt;
}

int AccountRuntime::bookingCount(const QString &status) const
{
    return int(std::count_if(m_bookings.begin(), m_bookings.end(), [&](const Booking &b) { return b.status == status; }));
}

qsizetype AccountRuntime::openGapCount() const
{
    qsizetype questions = 0;
    // Adds up the questions inside the groups: groups of 3 and 2 give 5, not 2.
    for (const GapGroup &group : m_gaps)
        questions += group.count();
    return questions;
}

QList<Booking> AccountRuntime::upcomingBookings() const
{
    // Day keys of this pattern order correctly as plain strings.
    const QString today = KnowledgeStore::dayKey(QDateTime::currentDateTime());
    QList<Booking> upcoming;
    for (const Booking &b : m_bookings) {
        // Today is included whatever the hour, so a booking from earlier today still counts as
        // upcoming.
        if (b.date >= today && b.status != Booking::statusCancelled)
            upcoming.append(b);
    }
    std::stable_sort(upcoming.begin(), upcoming.end(), [](const Booking &a, const Booking &b) {
        return a.date != b.date ? a.date < b.date : a.time < b.time;
    });
    return upcoming;
}

// Pending bookings dated before today are left out here, whereas bookingCount applies no date
// limit.
int AccountRuntime::pendingBookingCount() const
{
    const auto upcoming = upcomingBookings();
    return int(std::count_if(upcoming.begin(), upcoming.end(),
                             [](const Booking &b) { return b.status == Booking::statusPending; }));
}

// Returns a copy of the first match in list order; being in the list is the only test of openness.
std::optional<HandoffRequest> AccountRuntime::openHandoff(const QString &userId) const
{
    for (const HandoffRequest &request : m_handoffRequests) {
        if (request.userId == userId)
            return request;
    }
    return std::nullopt;
}

bool AccountRuntime::staffReplied(const HandoffRequest &request) const
{
    return std::any_of(m_conversations.begin(), m_conversations.end(), [&](const ConversationMessage &m) {
        // A staff message stamped at the same instant as the request counts as a reply.
        return m.userId == request.userId && m.role == ConversationMessage::roleStaff && m.createdAt >= request.createdAt;
    });
}

CustomerNote AccountRuntime::note(const QString &userId) const
{
    const auto it = m_customerNotes.constFind(userId);
    if (it != m_customerNotes.constEnd())
        return *it;
    // The empty note is only returned, not added to the mirror.
    return CustomerNote::empty(userId, QDateTime::currentDateTimeUtc());
}

} // namespace OstrelApp

#pragma once

// The planning core of list broadcasts: which customers a filter selects at a
// moment, in which order they are sent, and, when the quota cannot cover them
// all, who is sent now and who is held for a later resume. Pure functions of
// their arguments: the time, the time zone and the random generator come from
// the caller, so every answer can be reproduced.

#include "core/broadcast/AudienceFilter.h"
#include "core/broadcast/Broadcast.h"
#include "core/broadcast/BroadcastRecipient.h"
#include "core/broadcast/CustomerSummary.h"

#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace Ostrel::BroadcastPlanner {

inline constexpr double secondsPerDay = 86400.0;

struct Split
{
    QStringList send; // delivered now, in send order
    QStringList hold; // kept for a later resume, in send order

    friend bool operator==(const Split &, const Split &) = default;
};

// The customers the filter selects at `now`, latest activity first (equal times
// by ascending user ID). A customer with an exclusion reason is never selected.
QList<CustomerSummary> audience(const QList<CustomerSummary> &customers, const AudienceFilter &filter,
                                const QDateTime &now);

// The same customers in send order (a stable sort; equal times by ascending user
// ID). Only TagFirst reads the priority tag.
QList<CustomerSummary> ordered(const QList<CustomerSummary> &customers, SendOrder order, const QString &priorityTag);

// The ordered customers' IDs cut against `capacity` (absent: no limit). Absent
// when the capacity is short and the policy is Abort: nothing is to be sent now.
// Random draws the ones sent now from `random`, which advances it.
std::optional<Split> split(const QList<CustomerSummary> &customers, std::optional<qint64> capacity,
                           ShortagePolicy policy, SendOrder order, const QString &priorityTag,
                           QRandomGenerator &random);
std::optional<Split> split(const QList<CustomerSummary> &customers, std::optional<qint64> capacity,
                           ShortagePolicy policy, SendOrder order, const QString &priorityTag);

// The batches of a broadcast whose last request went out under a retry key and
// got no answer: the rows still pending or held that carry a key, grouped by
// it, each in position order, the batches by the position of their first row.
// LINE may have taken such a batch; only the same request under the same key
// tells, so each is sent again whole or not at all.
QList<QStringList> keyedBatches(const QList<BroadcastRecipient> &rows);

// split() for candidates among whom are keyed batches (keyedBatches): a batch
// is never cut, since LINE answers one request under its key with a 409 for
// all its users or takes it for all. The batches are charged to the capacity
// first, in their order, each going now whole while it fits and else held
// whole; the other candidates split what is left by the policy. Batch users who
// are not candidates any more are left out of their batch. Abort: absent when
// the candidates do not all fit.
std::optional<Split> splitKeepingBatches(const QList<CustomerSummary> &customers, const QList<QStringList> &batches,
                                         std::optional<qint64> capacity, ShortagePolicy policy, SendOrder order,
                                         const QString &priorityTag, QRandomGenerator &random);
std::optional<Split> splitKeepingBatches(const QList<CustomerSummary> &customers, const QList<QStringList> &batches,
                                         std::optional<qint64> capacity, ShortagePolicy policy, SendOrder order,
                                         const QString &priorityTag);

// A list broadcast's plan in one step: how many customers the filter selects,
// and the split of them, exactly as split(audience(…), …) gives it, without
// making the audience's list.
struct Plan
{
    qint64 candidates = 0;
    std::optional<Split> split{};

    friend bool operator==(const Plan &, const Plan &) = default;
};
Plan plan(const QList<CustomerSummary> &customers, const AudienceFilter &filter, const QDateTime &now,
          std::optional<qint64> capacity, ShortagePolicy policy, SendOrder order, const QString &priorityTag,
          QRandomGenerator &random);
Plan plan(const QList<CustomerSummary> &customers, const AudienceFilter &filter, const QDateTime &now,
          std::optional<qint64> capacity, ShortagePolicy policy, SendOrder order, const QString &priorityTag);

// 21:00 to 08:59 in the given zone: the hours in which callers warn before a
// broadcast goes out. The planner itself never looks at the hour.
bool isQuietHour(const QDateTime &time, const QTimeZone &zone);

} // namespace Ostrel::BroadcastPlanner

/*
 * Turns a customer list into a send plan: selectIndices filters it, orderIndices sorts what is
 * left, and splitIndices cuts the sorted run into those sent now and those held. The helpers pass
 * indices into the caller's list, so filtering and sorting copy no summaries. plan() runs all
 * three steps, while audience(), ordered() and split() run parts of the same path. When stored
 * rows carry retry keys, keyedBatches() rebuilds their groups, and splitKeepingBatches() charges
 * those to the capacity before handing the other customers to split(). Nothing is kept between
 * calls, though the Random policy advances the generator it is given.
 */
#include "core/broadcast/BroadcastPlanner.h"

#include "core/broadcast/RetryKey.h"
#include "core/util/Text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <vector>

namespace Ostrel::BroadcastPlanner {

namespace {

// Customer tag lists are short; a hash set pays for itself only for long ones.
constexpr qsizetype tagSetThreshold = 8;

// An invalid time counts as the epoch, 0 ms. Beside customers with later times, one without a
// valid activity time is thus last under RecentFirst, first under DormantFirst, and long inactive
// to the day filters.
qint64 msecs(const QDateTime &time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// Seconds from `time` to now, in floating point; negative for a time after now.
double secondsSince(qint64 nowMs, const QDateTime &time)
{
    // The subtraction is done in whole milliseconds and only the difference becomes floating
    // point, so times 1500 ms apart give 1.5.
    return double(nowMs - msecs(time)) / 1000.0;
}

// Sort keys, read once per customer: a comparison then costs two integers and,
// for equal times only, the user IDs.
struct Keyed
{
    qint64 key;  // ascending
    int group;   // ascending, before the key (TagFirst)
    int index;   // into the input list
};

// Indices of `customers` (of those in `subset` when given) in send order.
std::vector<int> orderIndices(const QList<CustomerSummary> &customers, const std::vector<int> *subset,
                              SendOrder order, const QString &priorityTag)
{
    std::vector<Keyed> keyed;
    const size_t count = subset ? subset->size() : size_t(customers.size());
    keyed.reserve(count);
    // Only the priority tag is trimmed; the customers' tags are compared as they stand.
    const QString tag = Text::trimmedSpaces(priorityTag);
    for (size_t n = 0; n < count; ++n) {
        // With a subset, n merely walks the subset and i is still an index into the full list,
        // which is what the callers need back.
        const int i = subset ? (*subset)[n] : int(n);
        const CustomerSummary &c = customers[i];
        Keyed k{0, 0, i};
        switch (order) {
        case SendOrder::RecentFirst:
            // Negated so that the ascending sort puts the latest first: times 2000 and 5000 become
            // -2000 and -5000, and -5000 sorts ahead.
            k.key = -msecs(c.lastActiveAt);
            break;
        case SendOrder::DormantFirst:
            k.key = msecs(c.lastActiveAt);
            break;
        case SendOrder::OldestFirst:
            k.key = msecs(c.firstSeenAt);
            break;
        case SendOrder::TagFirst:
            k.key = -msecs(c.lastActiveAt);
            // Carriers of the tag form group 0 and go before the others; inside each group the key
            // above still sorts by latest activity.
            k.group = c.tags.contains(tag) ? 0 : 1;
            break;
        }
        keyed.push_back(k);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed &a, const Keyed &b) {
        if (a.group != b.group)
            return a.group < b.group;
        if (a.key != b.key)
            return a.key < b.key;
        // User IDs decide between equal keys, so the order does not depend on how the input was
        // arranged. Only entries with the same ID too fall back on the stable sort and keep their
        // input order.
        return QStringView(customers[a.index].userId).compare(customers[b.index].userId) < 0;
    });
    std::vector<int> indices;
    indices.reserve(keyed.size());
    for (const Keyed &k : keyed)
        indices.push_back(k.index);
    return indices;
}

// The indices must come from this same list, since they are used unchecked; the result follows
// their order, not the list's.
QList<CustomerSummary> pick(const QList<CustomerSummary> &customers, const std::vector<int> &indices)
{
    QList<CustomerSummary> result;
    result.reserve(qsizetype(indices.size()));
    for (int i : indices)
        result.append(customers[i]);
    return result;
}

// The IDs are copied in send order, which jumps about the customer list: asking
// a few customers ahead for the string's header hides most of the memory wait
// of taking a reference to it (the header shares the characters' allocation).
constexpr qint64 prefetchDistance = 8;

// Only a hint to the processor, with no effect on the result. The bound stops it at the tail: with
// 20 planned, p = 11 asks for entry 19 and p = 12 asks for nothing.
void prefetchId(const QList<CustomerSummary> &customers, const std::vector<int> &planned, qint64 p)
{
    if (p + prefetchDistance < qint64(planned.size()))
        __builtin_prefetch(customers[planned[size_t(p + prefetchDistance)]].userId.constData());
}

// A null set means the tag list was short and is searched directly; both ways give the same
// answer.
bool hasTag(const QStringList &tags, const QSet<QString> *set, const QString &tag)
{
    return set ? set->contains(tag) : tags.contains(tag);
}

} // namespace

namespace {

// The indices of the customers the filter selects, in input order.
std::vector<int> selectIndices(const QList<CustomerSummary> &customers, const AudienceFilter &filter,
                               const QDateTime &now)
{
    const QSet<QString> unchecked(filter.unchecked.cbegin(), filter.unchecked.cend());
    // Absent and empty differ here: an empty manual list selects nobody, while an absent one
    // leaves the choice to the conditions below.
    std::optional<QSet<QString>> manual;
    if (filter.manual)
        manual.emplace(filter.manual->cbegin(), filter.manual->cend());
    const qint64 nowMs = msecs(now);
    const auto days = [](int d) { return double(d) * secondsPerDay; };

    std::vector<int> kept;
    kept.reserve(size_t(customers.size()));
    // Declared outside the loop because `set` points to it; it is refilled for each customer with
    // a long tag list and is stale for the others, who keep a null pointer.
    QSet<QString> tagSet;
    for (int i = 0; i < customers.size(); ++i) {
        const CustomerSummary &c = customers[i];
        // These exclusions come before the manual list, so picking a customer by hand cannot
        // override them.
        if (c.blacklisted || c.unfollowedAt || c.tags.contains(CustomerSummary::doNotDisturbTag))
            continue;
        if (!unchecked.isEmpty() && unchecked.contains(c.userId))
            continue;
        // A manual list replaces the tag, activity, booking and date conditions altogether; only
        // the exclusions and the unchecked IDs above still apply.
        if (manual) {
            if (manual->contains(c.userId))
                kept.push_back(i);
            continue;
        }
        if (!filter.tags.isEmpty()) {
            const QSet<QString> *set = nullptr;
            // Eight tags are searched in the list, nine are put in a set first.
            if (c.tags.size() > tagSetThreshold) {
                tagSet = QSet<QString>(c.tags.cbegin(), c.tags.cend());
                set = &tagSet;
            }
            const auto carries = [&](const QString &tag) { return hasTag(c.tags, set, tag); };
            const bool passes = filter.tagMatch == TagMatch::All
                                    ? std::all_of(filter.tags.cbegin(), filter.tags.cend(), carries)
                                    : std::any_of(filter.tags.cbegin(), filter.tags.cend(), carries);
            if (!passes)
                continue;
        }
        if (std::any_of(filter.excludeTags.cbegin(), filter.excludeTags.cend(),
                        [&](const QString &tag) { return c.tags.contains(tag); }))
            continue;
        // The limit itself counts as active: with 30 days, exactly 2592000 seconds passes here and
        // fails the inactive test below, so the two conditions never select the same customer for
        // the same number of days. A time after now gives a negative age and counts as active.
        if (filter.activeWithinDays && !(secondsSince(nowMs, c.lastActiveAt) <= days(*filter.activeWithinDays)))
            continue;
        if (filter.inactiveOverDays && !(secondsSince(nowMs, c.lastActiveAt) > days(*filter.inactiveOverDays)))
            continue;
        switch (filter.booking) {
        case BookingCondition::Ignore:
            break;
        case BookingCondition::HasBooked:
            if (c.bookingCount == 0)
                continue;
            break;
        case BookingCondition::HasConfirmed:
            if (!c.hasConfirmedBooking)
                continue;
            break;
        case BookingCondition::NeverBooked:
            if (c.bookingCount > 0)
                continue;
            break;
        }
        if (filter.firstSeenWithinDays
            && !(secondsSince(nowMs, c.firstSeenAt) <= days(*filter.firstSeenWithinDays)))
            continue;
        // A customer who never got a broadcast has no last time and passes.
        if (filter.notBroadcastWithinDays && c.lastBroadcastAt
            && !(secondsSince(nowMs, *c.lastBroadcastAt) > days(*filter.notBroadcastWithinDays)))
            continue;
        kept.push_back(i);
    }

    return kept;
}

// The split of the customers (of those in `subset` when given, in input order).
std::optional<Split> splitIndices(const QList<CustomerSummary> &customers, const std::vector<int> *subset,
                                  std::optional<qint64> capacity, ShortagePolicy policy, SendOrder order,
                                  const QString &priorityTag, QRandomGenerator &random)
{
    const std::vector<int> planned = orderIndices(customers, subset, order, priorityTag);
    const qint64 n = qint64(planned.size());
    Split result;
    // Enough capacity settles it before the policy is looked at, so Abort also yields a full split
    // here and Random draws nothing from the generator.
    if (!capacity || *capacity >= n) {
        result.send.reserve(n);
        for (qint64 p = 0; p < n; ++p) {
            prefetchId(customers, planned, p);
            result.send.append(customers[planned[size_t(p)]].userId);
        }
        return result;
    }
    // A negative capacity counts as none, so k stays within 0 to n - 1 and the sizes reserved
    // below are never negative.
    const qint64 k = std::max<qint64>(0, *capacity);
    switch (policy) {
    case ShortagePolicy::Abort:
        return std::nullopt;
    case ShortagePolicy::Ordered:
        // The planned order is cut at k: with 5 planned and a capacity of 2, positions 0 and 1 are
        // sent and 2 to 4 are held.
        result.send.reserve(k);
        result.hold.reserve(n - k);
        for (qint64 p = 0; p < n; ++p) {
            prefetchId(customers, planned, p);
            (p < k ? result.send : result.hold).append(customers[planned[size_t(p)]].userId);
        }
        return result;
    case ShortagePolicy::Random: {
        // Fisher–Yates over the planned positions; the first k of the shuffle are
        // sent, each list keeping the planned order.
        std::vector<qint64> shuffled(static_cast<size_t>(n));
        std::iota(shuffled.begin(), shuffled.end(), qint64(0));
        // The bound is exclusive, hence the + 1: position i may be swapped with itself. Leaving
        // that out would shut out some orders and make the draw uneven.
        for (qint64 i = n - 1; i > 0; --i)
            std::swap(shuffled[size_t(i)], shuffled[size_t(random.bounded(quint64(i) + 1))]);
        // Marking the drawn positions, rather than reading the shuffle itself, lets the loop below
        // walk in planned order. If positions 4 and 1 of 5 are drawn, the send list is 1, 4 and
        // the hold list 0, 2, 3.
        std::vector<bool> chosen(static_cast<size_t>(n), false);
        for (qint64 i = 0; i < k; ++i)
            chosen[size_t(shuffled[size_t(i)])] = true;
        result.send.reserve(k);
        result.hold.reserve(n - k);
        for (qint64 p = 0; p < n; ++p) {
            prefetchId(customers, planned, p);
            (chosen[size_t(p)] ? result.send : result.hold).append(customers[planned[size_t(p)]].userId);
        }
        return result;
    }
    }
    // Reached only with a policy value other than the three handled above.
    return std::nullopt;
}

} // namespace

QList<CustomerSummary> audience(const QList<CustomerSummary> &customers, const AudienceFilter &filter,
                                const QDateTime &now)
{
    // Latest activity first, equal times by ascending user ID: the RecentFirst
    // order of the kept customers.
    const std::vector<int> kept = selectIndices(customers, filter, now);
    return pick(customers, orderIndices(customers, &kept, SendOrder::RecentFirst, {}));
}

QList<CustomerSummary> ordered(const QList<CustomerSummary> &customers, SendOrder order, const QString &priorityTag)
{
    return pick(customers, orderIndices(customers, nullptr, order, priorityTag));
}

std::optional<Split> split(const QList<CustomerSummary> &customers, std::optional<qint64> capacity,
                           ShortagePolicy policy, SendOrder order, const QString &priorityTag,
                           QRandomGenerator &random)
{
    return splitIndices(customers, nullptr, capacity, policy, order, priorityTag, random);
}

Plan plan(const QList<CustomerSummary> &customers, const AudienceFilter &filter, const QDateTime &now,
          std::optional<qint64> capacity, ShortagePolicy policy, SendOrder order, const QString &priorityTag,
          QRandomGenerator &random)
{
    // Ordering the selected customers by the send order straight from the input
    // gives the order of ordering their audience: both sorts are stable with
    // ties by user ID, and the audience keeps equal IDs in input order. The
    // audience's own list is never made, so no summary is copied.
    const std::vector<int> kept = selectIndices(customers, filter, now);
    // The count is taken before the split, so a caller learns how many were selected even when
    // Abort leaves the split absent.
    return {qint64(kept.size()), splitIndices(customers, &kept, capacity, policy, order, priorityTag, random)};
}

Plan plan(const QList<CustomerSummary> &customers, const AudienceFilter &filter, const QDateTime &now,
          std::optional<qint64> capacity, ShortagePolicy policy, SendOrder order, const QString &priorityTag)
{
    // The global generator is seeded by Qt, so a Random split made this way cannot be repeated;
    // pass a generator for that.
    return plan(customers, filter, now, capacity, policy, order, priorityTag, *QRandomGenerator::global());
}

std::optional<Split> split(const QList<CustomerSummary> &customers, std::optional<qint64> capacity,
                           ShortagePolicy policy, SendOrder order, const QString &priorityTag)
{
    return split(customers, capacity, policy, order, priorityTag, *QRandomGenerator::global());
}

// Rows already sent or failed are left out, as are those whose key text does not parse. The rows
// may come in whatever order, for they are sorted here.
QList<QStringList> keyedBatches(const QList<BroadcastRecipient> &rows)
{
    QList<BroadcastRecipient> keyed;
    for (const BroadcastRecipient &row : rows) {
        if ((row.status == BroadcastRecipient::Status::Pending || row.status == BroadcastRecipient::Status::Held)
            && !RetryKey::fromText(row.batchKey).isNull())
            keyed.append(row);
    }
    // Sorting before grouping gives both orders at once: members by position, and batches by their
    // first member. Keys A, B, A at positions 0, 1, 2 give the batches (0, 2) and (1).
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const BroadcastRecipient &a, const BroadcastRecipient &b) { return a.position < b.position; });
    QList<QStringList> batches;
    QHash<QString, qsizetype> index; // key -> place in batches
    for (const BroadcastRecipient &row : std::as_const(keyed)) {
        const auto it = index.constFind(row.batchKey);
        if (it == index.constEnd()) {
            index.insert(row.batchKey, batches.size());
            batches.append(QStringList{row.userId});
        } else {
            batches[*it].append(row.userId);
        }
    }
    return batches;
}

std::optional<Split> splitKeepingBatches(const QList<CustomerSummary> &customers, const QList<QStringList> &batches,
                                         std::optional<qint64> capacity, ShortagePolicy policy, SendOrder order,
                                         const QString &priorityTag, QRandomGenerator &random)
{
    // A set, so a user listed twice among the customers counts once in the Abort test below.
    QSet<QString> candidates;
    for (const CustomerSummary &c : customers)
        candidates.insert(c.userId);
    QSet<QString> batched;
    QList<QStringList> kept;
    for (const QStringList &batch : batches) {
        QStringList members;
        for (const QString &userId : batch) {
            // A user named in two batches stays with the first, so nobody is planned twice through
            // the batches.
            if (candidates.contains(userId) && !batched.contains(userId)) {
                members.append(userId);
                batched.insert(userId);
            }
        }
        if (!members.isEmpty())
            kept.append(members);
    }
    if (kept.isEmpty())
        return split(customers, capacity, policy, order, priorityTag, random);
    // Abort is decided on all candidates together, before a batch is placed. Past this point the
    // batches fit under Abort, as their members are distinct candidates.
    if (capacity && policy == ShortagePolicy::Abort && qint64(candidates.size()) > *capacity)
        return std::nullopt;

    QList<CustomerSummary> rest;
    for (const CustomerSummary &c : customers) {
        if (!batched.contains(c.userId))
            rest.append(c);
    }
    Split result;
    // Without a capacity this starts at 0 and runs negative below, but is then never read as a
    // limit.
    qint64 left = capacity ? std::max<qint64>(0, *capacity) : 0;
    for (const QStringList &members : std::as_const(kept)) {
        // A batch that does not fit does not end the loop, and a later, smaller one may still go.
        // With a capacity of 5 and batches of 3, 4 and 2, the first leaves 2, the second is held,
        // and the third takes the rest.
        if (!capacity || qint64(members.size()) <= left) {
            result.send.append(members);
            left -= members.size();
        } else {
            result.hold.append(members);
        }
    }
    // What the batches left over is the whole capacity of the others; at 0, Ordered and Random
    // hold all of them.
    const std::optional<Split> others =
        split(rest, capacity ? std::optional<qint64>(left) : std::nullopt, policy, order, priorityTag, random);
    if (!others)
        return std::nullopt;
    // Batch members come first in both lists, ahead of the send order of the others.
    result.send.append(others->send);
    result.hold.append(others->hold);
    return result;
}

std::optional<Split> splitKeepingBatches(const QList<CustomerSummary> &customers, const QList<QStringList> &batches,
                                         std::optional<qint64> capacity, ShortagePolicy policy, SendOrder order,
                                         const QString &priorityTag)
{
    return splitKeepingBatches(customers, batches, capacity, policy, order, priorityTag, *QRandomGenerator::global());
}

bool isQuietHour(const QDateTime &time, const QTimeZone &zone)
{
    // The hour is read after converting to the zone, so the same instant can be quiet in one zone
    // and not in another.
    const int hour = time.toTimeZone(zone).time().hour();
    // The range wraps past midnight, hence the "or": 21:00 and 08:59 are quiet, 20:59 and 09:00
    // are not.
    return hour < 9 || hour >= 21;
}

} // namespace Ostrel::BroadcastPlanner

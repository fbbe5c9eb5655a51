#pragma once

// The questions every broadcast editor and every start ask before a message goes
// out: how many messages of the month are free, how many people a broadcast
// reaches, whether the quota covers them (and for a list broadcast who is sent
// now and who is held), and which texts the user must fix first. They read one
// account's state as the account runtime holds it, passed in whole, and ask no
// one; the application model gathers that state and talks to LINE.

#include "core/broadcast/Broadcast.h"
#include "core/broadcast/BroadcastPlanner.h"
#include "core/broadcast/CustomerSummary.h"
#include "core/broadcast/QuotaBudget.h"
#include "core/line/LineDemographics.h"
#include "core/line/LineFollowerStats.h"
#include "core/line/LineQuota.h"
#include "core/richmenu/ContentDeck.h"
#include "core/settings/BroadcastSettings.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

namespace Ostrel {

// What the checks read of an account.
struct BroadcastContext
{
    std::optional<LineQuota> quota{};
    BroadcastSettings settings{}; // as edited, saved or not
    QList<CustomerSummary> customers{};
    std::optional<LineFollowerStats> followerStats{};
    std::optional<LineDemographics> demographics{};
    QList<ContentDeck> contentDecks{};
    // The account's sends under way, by broadcast id: the messages each will
    // still take (a list send's pending rows, an all-friends or attribute
    // send's target count). A check subtracts those of the other broadcasts.
    QHash<QString, qint64> running{};
};

// The quota check of one broadcast.
struct BroadcastCheck
{
    // All friends: the estimated friends (absent when nothing is known); list:
    // the candidates; attributes: the estimated reach.
    std::optional<qint64> need{};
    std::optional<QuotaBudget> budget{}; // absent while the quota is unknown
    bool enough = false;
    // List only; absent there when the quota is short and the policy is abort.
    std::optional<BroadcastPlanner::Split> split{};
    // Attributes only, when short: 0 under abort, else the free messages.
    std::optional<qint64> cap{};

    friend bool operator==(const BroadcastCheck &, const BroadcastCheck &) = default;
};

namespace BroadcastChecks {

inline constexpr int maxTextGraphemes = 5000;
// LINE narrows to attributes only with this many reachable friends, and
// intersects with an uploaded audience only of at least this many.
inline constexpr qint64 minAttributeReach = 100;
inline constexpr qint64 minTaggedAudience = 50;

// Committing every running send but `excluding`'s.
std::optional<QuotaBudget> quotaBudget(const BroadcastContext &context, const QString &excluding = {});
// Customers without an exclusion reason.
qint64 reachableCustomerCount(const BroadcastContext &context);
// The larger of LINE's targeted reaches and the reachable customers; absent when
// neither is known or both are nothing.
std::optional<qint64> estimatedFriendCount(const BroadcastContext &context);
qint64 estimatedAttributeCount(const Broadcast &broadcast, const BroadcastContext &context);
// Reachable customers, in list order, who carry at least one of the tags.
QList<CustomerSummary> taggedCustomers(const QStringList &tags, const BroadcastContext &context);
// The deck the content names, if it still exists.
std::optional<ContentDeck> deck(const Broadcast &broadcast, const BroadcastContext &context);

// `candidates`: a list broadcast's audience when the caller already has it;
// otherwise it is selected from the context's customers at `now`. With
// candidates, `keyedBatches` (BroadcastPlanner::keyedBatches of the stored rows)
// are kept whole by the split.
BroadcastCheck check(const Broadcast &broadcast, const BroadcastContext &context, const QDateTime &now,
                     const std::optional<QList<CustomerSummary>> &candidates = std::nullopt,
                     const QList<QStringList> &keyedBatches = {});
// The texts the user must fix first, in a fixed order; empty when none.
QStringList issues(const Broadcast &broadcast, const BroadcastContext &context);

} // namespace BroadcastChecks

} // namespace Ostrel

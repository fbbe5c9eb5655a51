/*
 * Works out, before a broadcast goes out, how many people it needs, how much quota is left for it
 * and what in it stops the send. check() joins the quota budget with a head count that depends on
 * the target, and leaves the split of a customer list to BroadcastPlanner. issues() is separate
 * from quota and returns sentences for the user. The functions only read the context they are
 * given, so their answers are as current as that snapshot.
 */
#include "core/broadcast/BroadcastChecks.h"

#include "core/util/Text.h"

#include <algorithm>

namespace Ostrel::BroadcastChecks {

std::optional<QuotaBudget> quotaBudget(const BroadcastContext &context, const QString &excluding)
{
    // An unknown quota gives no budget at all, which is different from a budget with nothing left.
    if (!context.quota)
        return std::nullopt;
    QuotaBudget budget = QuotaBudget::from(*context.quota, context.settings);
    for (auto it = context.running.cbegin(); it != context.running.cend(); ++it) {
        // Other running broadcasts reserve their share, while the excluded one must not count
        // against itself. A negative entry counts as 0 and frees no quota: with A at 30, B at -5
        // and C at 20, excluding C commits 30 more.
        if (it.key() != excluding)
            budget.committed += std::max<qint64>(0, it.value());
    }
    return budget;
}

qint64 reachableCustomerCount(const BroadcastContext &context)
{
    return std::count_if(context.customers.cbegin(), context.customers.cend(),
                         [](const CustomerSummary &c) { return !c.excludedReason(); });
}

std::optional<qint64> estimatedFriendCount(const BroadcastContext &context)
{
    const qint64 reachable = reachableCustomerCount(context);
    // The larger figure wins, since the reported reach may be below what the customer list shows:
    // 80 reported and 95 reachable customers give 95.
    if (context.followerStats && context.followerStats->targetedReaches)
        return std::max(*context.followerStats->targetedReaches, reachable);
    // No reachable customer and no reported reach means the number is unknown, not zero.
    if (reachable == 0)
        return std::nullopt;
    return reachable;
}

QList<CustomerSummary> taggedCustomers(const QStringList &tags, const BroadcastContext &context)
{
    QList<CustomerSummary> found;
    // No tags finds nobody, not everybody. Callers test for an empty tag list first.
    if (tags.isEmpty())
        return found;
    for (const CustomerSummary &c : context.customers) {
        if (c.excludedReason())
            continue;
        // One shared tag is enough, and a customer carrying several of them is still added once.
        if (std::any_of(tags.cbegin(), tags.cend(), [&](const QString &tag) { return c.tags.contains(tag); }))
            found.append(c);
    }
    return found;
}

qint64 estimatedAttributeCount(const Broadcast &broadcast, const BroadcastContext &context)
{
    qint64 base = 0;
    // Tags set the base when there are any, because LINE then picks only within that audience.
    // Otherwise the reported reach is used as it stands, without raising it to the customer count,
    // and an unknown friend count becomes 0.
    if (!broadcast.attributes.tags.isEmpty())
        base = taggedCustomers(broadcast.attributes.tags, context).size();
    else if (context.followerStats && context.followerStats->targetedReaches)
        base = *context.followerStats->targetedReaches;
    else
        base = estimatedFriendCount(context).value_or(0);
    return broadcast.attributes.estimate(base, context.demographics);
}

std::optional<ContentDeck> deck(const Broadcast &broadcast, const BroadcastContext &context)
{
    // An unset deck and a deleted one both give nothing, so a caller that must tell them apart
    // checks deckId as well.
    if (broadcast.content.deckId.isEmpty())
        return std::nullopt;
    for (const ContentDeck &d : context.contentDecks) {
        if (d.id == broadcast.content.deckId)
            return d;
    }
    return std::nullopt;
}

BroadcastCheck check(const Broadcast &broadcast, const BroadcastContext &context, const QDateTime &now,
                     const std::optional<QList<CustomerSummary>> &candidates, const QList<QStringList> &keyedBatches)
{
    BroadcastCheck result;
    result.budget = quotaBudget(context, broadcast.id);
    // Overage lifts the limit only on a plan that allows it, so a plan change
    // that takes overage away limits a broadcast that asked for it.
    const std::optional<qint64> capacity = QuotaBudget::capacity(result.budget, broadcast.allowOverage);
    const bool unlimited = !capacity;
    // The 0 is only a filler when there is no limit, so each comparison below has to test
    // unlimited first.
    const qint64 available = capacity.value_or(0);

    switch (broadcast.target) {
    case BroadcastTarget::AllFriends:
        result.need = estimatedFriendCount(context);
        // An unknown friend count passes as enough. There is no split or cap here, because this
        // target goes to all friends or not at all.
        result.enough = unlimited || !result.need || available >= *result.need;
        break;
    case BroadcastTarget::List:
        // With a ready list, the batches that already have a key are handed to the split too. The
        // other branch ignores keyedBatches.
        if (candidates) {
            result.need = candidates->size();
            result.split = BroadcastPlanner::splitKeepingBatches(*candidates, keyedBatches, capacity, broadcast.shortage,
                                                                 broadcast.order, broadcast.priorityTag);
        } else {
            // The split of the audience, without making the audience's list.
            BroadcastPlanner::Plan plan = BroadcastPlanner::plan(context.customers, broadcast.filter, now, capacity,
                                                                 broadcast.shortage, broadcast.order,
                                                                 broadcast.priorityTag);
            result.need = plan.candidates;
            result.split = std::move(plan.split);
        }
        // Both branches above have set need, so it can be read without a test.
        result.enough = unlimited || available >= *result.need;
        break;
    case BroadcastTarget::Attributes:
        result.need = estimatedAttributeCount(broadcast, context);
        if (unlimited || available >= *result.need) {
            result.enough = true;
        } else {
            result.enough = false;
            // LINE picks the recipients, so Ordered and Random act alike and only limit the
            // number. With 500 needed and 300 available the cap is 300, or 0 under Abort.
            result.cap = broadcast.shortage == ShortagePolicy::Abort ? 0 : available;
        }
        break;
    }
    return result;
}

QStringList issues(const Broadcast &broadcast, const BroadcastContext &context)
{
    // The checks add to one list without returning early, so the user sees the problems together.
    // An empty list means none was found.
    QStringList found;
    const BroadcastContent &content = broadcast.content;
    if (content.isEmpty())
        found.append(QStringLiteral("請輸入要發送的文字，或選一組回覆內容"));
    // Measures the text as typed, before trimming and before a name replaces the placeholder.
    if (Text::graphemeCount(content.text) > maxTextGraphemes)
        found.append(QStringLiteral("文字最多 5000 字"));
    if (!content.deckId.isEmpty() && !deck(broadcast, context))
        found.append(QStringLiteral("選的回覆內容已經被刪除，請重新選"));
    switch (broadcast.target) {
    case BroadcastTarget::Attributes: {
        if (content.usesName())
            found.append(QStringLiteral(
                "依好友屬性發送時不能用「{顧客名稱}」，因為收件人由 LINE 挑選，Vorsk不知道是誰。"));
        if (broadcast.attributes.isEmpty())
            found.append(QStringLiteral("請至少選一個條件。不限條件的話請改用「全部好友」。"));
        found.append(broadcast.attributes.problems());
        // Applies only when the reach is known; a missing figure does not block the broadcast.
        if (context.followerStats && context.followerStats->targetedReaches
            && *context.followerStats->targetedReaches < minAttributeReach)
            found.append(QStringLiteral("收得到訊息的好友要至少 100 位，LINE 才能依好友屬性發送（目前 ")
                         + QString::number(*context.followerStats->targetedReaches) + QStringLiteral(" 位）。"));
        if (!broadcast.attributes.tags.isEmpty()) {
            const qint64 tagged = taggedCustomers(broadcast.attributes.tags, context).size();
            // The limit is also written out in the sentence below, as is the one for the reach
            // above, so changing a constant means changing its text.
            if (tagged < minTaggedAudience)
                found.append(QStringLiteral("有這些標籤的顧客只有 ") + QString::number(tagged)
                             + QStringLiteral(" 位。和好友屬性取交集時，LINE 規定名單至少 50 位。"));
        }
        break;
    }
    case BroadcastTarget::AllFriends:
        if (content.usesName())
            found.append(QStringLiteral(
                "發給全部好友時不能用「{顧客名稱}」，因為Vorsk不知道每一位好友是誰。請拿掉，或改用Vorsk名單"));
        break;
    // The placeholder is allowed here, because the recipients are known customers.
    case BroadcastTarget::List:
        break;
    }
    return found;
}

} // namespace Ostrel::BroadcastChecks

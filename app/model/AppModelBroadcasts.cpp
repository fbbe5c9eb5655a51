// The checks a broadcast passes before it goes out, on one account's runtime
// state. The arithmetic lives in core/broadcast; here the state is gathered and
// LINE is asked where the checks need it.

#include "app/model/AppModel.h"

namespace OstrelApp {

using namespace Ostrel;

namespace {

constexpr qint64 secondsPerDay = 86400;

} // namespace

BroadcastContext AppModel::broadcastContext(AccountRuntime *rt) const
{
    const AccountRuntime &runtime = rt ? *rt : current();
    BroadcastContext context;
    context.quota = runtime.quota();
    context.settings = runtime.settings().broadcast;
    context.customers = runtime.customers();
    context.followerStats = runtime.followerStats();
    context.demographics = runtime.demographics();
    context.contentDecks = runtime.contentDecks();
    // What the sends under way will still take: LINE counts a message only
    // once it is delivered, so these are not in the quota's used count yet.
    // Read from the runtime's own state, never from the database: a list
    // send's progress (what it has not handled yet), else what the start
    // committed, else the published record of a send followed from an earlier
    // process.
    for (const QString &id : runtime.activeBroadcastIds()) {
        if (const auto progress = runtime.broadcastProgress().constFind(id);
            progress != runtime.broadcastProgress().constEnd()) {
            context.running.insert(id, std::max<qint64>(progress->total - progress->done, 0));
            continue;
        }
        if (const auto committed = runtime.broadcastCommitments().constFind(id);
            committed != runtime.broadcastCommitments().constEnd()) {
            context.running.insert(id, *committed);
            continue;
        }
        for (const Broadcast &b : runtime.broadcasts()) {
            if (b.id == id && b.status == BroadcastStatus::Sending && b.target != BroadcastTarget::List)
                context.running.insert(id, b.targetCount);
        }
    }
    return context;
}

std::optional<QuotaBudget> AppModel::quotaBudget(AccountRuntime *rt) const
{
    return BroadcastChecks::quotaBudget(broadcastContext(rt));
}

QCoro::Task<bool> AppModel::refreshBroadcastContext(AccountRuntime *rt)
{
    QPointer<AccountRuntime> runtime(rt ? rt : &current());
    runtime->reloadBroadcasts();
    if (!runtime->hasCredentials() || isSnapshotMode())
        co_return runtime->quota().has_value();

    QPointer<AppModel> self(this);
    const std::shared_ptr<LineClient> line = runtime->line();
    const auto quota = co_await line->quota();
    if (!self || !runtime)
        co_return false;
    if (quota)
        runtime->setQuota(*quota);
    // Whatever the quota call did: yesterday's friend statistics, kept only
    // when LINE has them ready.
    const auto stats = co_await line->followerStats(broadcastNow().addSecs(-secondsPerDay));
    if (self && runtime && stats && stats->isReady())
        runtime->setFollowerStats(*stats);
    co_return quota.hasValue();
}

qint64 AppModel::reachableCustomerCount(AccountRuntime *rt) const
{
    return BroadcastChecks::reachableCustomerCount(broadcastContext(rt));
}

std::optional<qint64> AppModel::estimatedFriendCount(AccountRuntime *rt) const
{
    return BroadcastChecks::estimatedFriendCount(broadcastContext(rt));
}

qint64 AppModel::estimatedAttributeCount(const Broadcast &broadcast, AccountRuntime *rt) const
{
    return BroadcastChecks::estimatedAttributeCount(broadcast, broadcastContext(rt));
}

QList<CustomerSummary> AppModel::taggedCustomers(const QStringList &tags, AccountRuntime *rt) const
{
    return BroadcastChecks::taggedCustomers(tags, broadcastContext(rt));
}

BroadcastCheck AppModel::checkBroadcast(const Broadcast &broadcast, AccountRuntime *rt,
                                        const std::optional<QList<CustomerSummary>> &candidates) const
{
    return BroadcastChecks::check(broadcast, broadcastContext(rt), broadcastNow(), candidates);
}

QStringList AppModel::broadcastIssues(const Broadcast &broadcast, AccountRuntime *rt) const
{
    return BroadcastChecks::issues(broadcast, broadcastContext(rt));
}

QCoro::Task<std::optional<QString>> AppModel::validateBroadcast(Broadcast broadcast, AccountRuntime *rt)
{
    AccountRuntime &runtime = rt ? *rt : current();
    const BroadcastContext context = broadcastContext(&runtime);
    const QStringList issues = BroadcastChecks::issues(broadcast, context);
    if (!issues.isEmpty())
        co_return issues.join(u'\n');
    if (!runtime.hasCredentials())
        co_return QStringLiteral("尚未設定 LINE 憑證");
    const QList<LineOutgoing> messages =
        broadcast.content.messages(BroadcastChecks::deck(broadcast, context), QStringLiteral("顧客"));
    const std::shared_ptr<LineClient> line = runtime.line();
    co_return co_await line->validateBroadcastMessages(messages, broadcast.target == BroadcastTarget::AllFriends,
                                                       broadcast.target == BroadcastTarget::Attributes);
}

} // namespace OstrelApp

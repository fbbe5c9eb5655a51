// The account's insights (friends, demographics, deliveries, quota) and a
// broadcast's statistics as LINE reports them.

#include "app/model/AppModel.h"
#include "app/model/AppModelBroadcastShared.h"

#include "core/errors/ErrorText.h"

#include <array>

namespace OstrelApp {

using namespace Ostrel;
using namespace BroadcastOps;
using Stop = BroadcastSender::Stop;

namespace {

constexpr qint64 secondsPerDay = 86400;

} // namespace

QCoro::Task<> AppModel::refreshInsights(AccountRuntime *given, bool force)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(given ? given : &current());
    if (!rt->hasSecret() || !rt->hasToken() || isSnapshotMode())
        co_return;
    const QDateTime now = broadcastNow();
    const QString today = KnowledgeStore::dayKey(now);
    if (!force && rt->insightsDay() == today)
        co_return;
    // Taken before the first wait, so that an overlapping automatic refresh
    // does not ask LINE a second time; given back when a step fails for a
    // passing reason (no connection, LINE's own trouble, too many requests),
    // so that the next showing of a card tries again instead of waiting for
    // tomorrow. A refusal would only be repeated: it waits for the button.
    const QString previousDay = rt->insightsDay();
    rt->setInsightsDay(today);
    rt->beginInsightsRefresh();
    const std::shared_ptr<LineClient> line = rt->line();
    std::optional<LineFailure> failed;
    const auto note = [&failed](const LineFailure &error) {
        if (!failed)
            failed = error;
    };

    const auto bot = co_await line->botInfo();
    if (!alive(self, rt))
        co_return;
    if (bot)
        rt->setBotInfo(bot.value());
    else
        note(bot.error());
    static constexpr std::array historyDays{1, 8, 31};
    for (const int days : historyDays) {
        const QDateTime date = now.addSecs(-qint64(days) * secondsPerDay);
        const LineResult<LineFollowerStats> stats = co_await line->followerStats(date);
        if (!alive(self, rt))
            co_return;
        if (!stats)
            note(stats.error());
        if (stats && stats->isReady()) {
            QHash<int, LineFollowerStats> history = rt->followerHistory();
            history.insert(days, stats.value());
            rt->setFollowerHistory(history);
            if (days == 1)
                rt->setFollowerStats(stats.value());
        }
    }
    const LineResult<LineDemographics> demographics = co_await line->demographics();
    if (!alive(self, rt))
        co_return;
    if (demographics)
        rt->setDemographics(demographics.value());
    else
        note(demographics.error());
    const QDateTime yesterday = now.addSecs(-secondsPerDay);
    const LineResult<LineDeliveryStats> deliveries = co_await line->messageDeliveries(yesterday);
    if (!alive(self, rt))
        co_return;
    if (deliveries)
        rt->setDeliveryYesterday(deliveries.value());
    else
        note(deliveries.error());
    const LineResult<LineQuota> quota = co_await line->quota();
    if (!alive(self, rt))
        co_return;
    if (quota)
        rt->setQuota(quota.value());
    else
        note(quota.error());

    if (failed) {
        m_log.warning(category, QStringLiteral("「") + rt->account().name + QStringLiteral("」的 LINE 統計讀取失敗：")
                                    + failed->errorDescription());
        const LineAPIError *api = failed->apiError();
        const bool passing = api && (api->isNetworkError() || api->statusCode >= 500 || api->statusCode == 429);
        if (passing && rt->insightsDay() == today)
            rt->setInsightsDay(previousDay);
        rt->setInsightsFailure(ErrorText::insights(*failed));
    } else {
        rt->setInsightsFailure(std::nullopt);
    }
    rt->endInsightsRefresh();
}

QCoro::Task<std::optional<QString>> AppModel::refreshBroadcastStats(Broadcast b, AccountRuntime *given)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(given ? given : &current());
    if (!b.hasStats())
        co_return QStringLiteral("這筆群發是 0.9.0 以前發的，LINE 沒有它的統計。");
    if (isSnapshotMode())
        co_return std::nullopt;
    const std::shared_ptr<LineClient> line = rt->line();
    LineResult<LineMessageStats> stats = unexpected(LineAPIError{});
    if (!b.lineRequestId.isEmpty()) {
        stats = co_await line->messageEvent(b.lineRequestId);
    } else {
        const QDateTime from = b.startedAt.value_or(b.createdAt);
        stats = co_await line->unitStats(b.statsUnit, from, QDateTime::currentDateTimeUtc());
    }
    if (!alive(self, rt))
        co_return QStringLiteral("帳號已經移除");
    if (!stats) {
        m_log.warning(category, QStringLiteral("讀不到統計：") + stats.error().errorDescription());
        co_return QStringLiteral("讀不到統計：") + ErrorText::insights(stats.error());
    }
    QHash<QString, LineMessageStats> all = rt->broadcastStats();
    all.insert(b.id, stats.value());
    rt->setBroadcastStats(all);
    co_return std::nullopt;
}

std::optional<qint64> AppModel::followerChange(const AccountRuntime &rt, int since) const
{
    const auto yesterday = rt.followerHistory().constFind(1);
    const auto earlier = rt.followerHistory().constFind(since);
    if (yesterday == rt.followerHistory().constEnd() || earlier == rt.followerHistory().constEnd()
        || !yesterday->followers || !earlier->followers)
        return std::nullopt;
    return *yesterday->followers - *earlier->followers;
}

} // namespace OstrelApp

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
    rt->setInsightsDay(today);
    const std::shared_ptr<LineClient> line = rt->line();

    const auto bot = co_await line->botInfo();
    if (!alive(self, rt))
        co_return;
    if (bot)
        rt->setBotInfo(bot.value());
    static constexpr std::array historyDays{1, 8, 31};
    for (const int days : historyDays) {
        const QDateTime date = now.addSecs(-qint64(days) * secondsPerDay);
        const LineResult<LineFollowerStats> stats = co_await line->followerStats(date);
        if (!alive(self, rt))
            co_return;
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
    const QDateTime yesterday = now.addSecs(-secondsPerDay);
    const LineResult<LineDeliveryStats> deliveries = co_await line->messageDeliveries(yesterday);
    if (!alive(self, rt))
        co_return;
    if (deliveries)
        rt->setDeliveryYesterday(deliveries.value());
    const LineResult<LineQuota> quota = co_await line->quota();
    if (!alive(self, rt))
        co_return;
    if (quota)
        rt->setQuota(quota.value());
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
        co_return QStringLiteral("讀不到統計：") + ErrorText::line(stats.error());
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

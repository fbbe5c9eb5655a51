// The daily digest pushed to the shop owners: the day's counts, how replies were
// produced, the month's quota, what waits for staff and one tip.

#include "app/model/AppModel.h"
#include "core/store/UsageMetric.h"
#include "core/util/Text.h"

#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cmath>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString digestCategory = QStringLiteral("digest");
constexpr int listedEntries = 5;
// After a day's digest failed for every owner, the next try waits this long,
// doubling with each failure of the day up to the longest wait.
constexpr qint64 firstRetrySeconds = 60;
constexpr qint64 longestRetrySeconds = 3600;

// The namespace of the digests' retry keys: the key of one day's digest to one
// owner is the same at every try, so LINE takes it once (a try whose answer was
// lost and is sent again gets 409).
const QUuid digestKeyNamespace = QUuid(QStringLiteral("{5b0c4f1e-2d7a-4b8e-9c3f-6a1d2e4f8b90}"));

QUuid digestRetryKey(const QString &accountId, const QString &day, const QString &owner)
{
    return QUuid::createUuidV5(digestKeyNamespace, accountId + u'\n' + day + u'\n' + owner);
}

// A refusal that a later try of the same day cannot change: a bad request (an
// owner id LINE does not know), a forbidden push, or the month's quota used up.
bool refusedForTheDay(const LineAPIError &error)
{
    return error.statusCode == 400 || error.statusCode == 403 || error.isQuotaExceeded();
}

QString count(const std::optional<double> &value)
{
    return QString::number(qint64(value.value_or(0)));
}

QString totalOf(const UsageReport &report, const QString &kind)
{
    return QString::number(report.totals.value(kind, 0));
}

const QStringList dayTips = {
    QStringLiteral("第一天：試著用手機對官方帳號問一個常見問題，看看 AI 怎麼回。回得不好，在Vorsk的對話頁按 👎 就能直接改成 FAQ。"),
    QStringLiteral("小技巧：在「回覆規則」開「預約收單」，顧客說「我要預約」時 AI 會自己問日期、時間、人數。"),
    QStringLiteral("小技巧：「快速回覆按鈕」可以放「營業時間」「怎麼去」，顧客點一下就問，不用打字。"),
    QStringLiteral("小技巧：對常客加標籤或備忘（例如對堅果過敏），AI 回覆時會參考，但不會說出來。"),
    QStringLiteral("小技巧：「使用量」頁可以看每一則回覆是 FAQ、AI 生成還是轉人工，找出最常被問的問題。"),
    QStringLiteral("小技巧：如果電腦會被闔上或閒置，記得打開「保持喚醒」，不然睡著了就不會回。"),
    QStringLiteral("一週了！到「系統」頁按「匯出備份」把設定和知識庫存一份，換電腦時直接還原。"),
};

} // namespace

QCoro::Task<> AppModel::runDigestIfDue()
{
    const QDateTime now = m_jobClock->now();
    const QString today = KnowledgeStore::dayKey(now);
    const int hour = now.time().hour();
    const int minute = now.time().minute();
    QPointer<AppModel> self(this);

    QList<QPointer<AccountRuntime>> accounts;
    for (AccountRuntime *rt : std::as_const(m_runtimes))
        accounts.append(rt);
    for (const QPointer<AccountRuntime> &rt : accounts) {
        if (!rt)
            continue;
        const DigestSettings digest = rt->settings().digest;
        if (!digest.enabled || !rt->hasCredentials() || digest.lastSentDay == today)
            continue;
        if (hour < digest.hour || (hour == digest.hour && minute < digest.minute))
            continue;
        const QString id = rt->accountId();
        if (const auto retry = m_digestRetries.constFind(id); retry != m_digestRetries.constEnd() && retry->day == today) {
            if (retry->givenUp || now < retry->notBefore)
                continue;
        }
        co_await sendDigest(rt.data(), true);
        if (!self)
            co_return;
    }
}

QCoro::Task<std::optional<QString>> AppModel::sendDigest(AccountRuntime *runtime, bool markSent)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime);
    if (!rt)
        co_return std::nullopt;
    QStringList owners = rt->settings().notifyUserIdList();
    if (owners.isEmpty())
        co_return QStringLiteral("尚未設定通知對象");

    const QDateTime started = m_jobClock->now();
    const QString day = KnowledgeStore::dayKey(started);
    const QString accountId = rt->accountId();
    QCoro::Task<std::optional<QString>> composing = digestText(accountId, UsagePeriod::Today);
    const std::optional<QString> composed = co_await composing;
    if (!self || !rt || !composed)
        co_return std::nullopt;
    const QString text = *composed;
    // The owners as they are once the figures are in.
    owners = rt->settings().notifyUserIdList();
    if (owners.isEmpty())
        co_return QStringLiteral("尚未設定通知對象");
    const std::shared_ptr<LineClient> line = rt->line();
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    const QString name = rt->account().name;
    std::optional<QString> lastFailure;
    int pushed = 0;
    bool everyRefusalHoldsForTheDay = true;
    for (const QString &owner : owners) {
        // Named arguments: g++ 12 mishandles braced temporaries inside co_await.
        const QStringList texts{text};
        const QList<QuickReply> noButtons;
        // The scheduled digest keeps one key per day and owner; a test send is a
        // message of its own each time.
        const QUuid key = markSent ? digestRetryKey(accountId, day, owner) : QUuid::createUuid();
        const auto sent = co_await line->push(owner, texts, noButtons, key);
        if (!self)
            co_return std::nullopt;
        if (sent) {
            ++pushed;
            if (rt) {
                // Counted on the account's writer, off the GUI thread.
                QFuture<void> counting =
                    QtConcurrent::run(&writer(accountId), [store, at = QDateTime::currentDateTime()] {
                        store->increment(QStringLiteral("pushNotify"), 1, at);
                    });
                co_await counting;
                if (gone(self))
                    co_return std::nullopt;
            }
        } else if (sent.error().isAlreadyAccepted()) {
            // An earlier try of this day's digest reached the owner; its answer was lost.
            ++pushed;
        } else {
            lastFailure = sent.error().errorDescription();
            everyRefusalHoldsForTheDay = everyRefusalHoldsForTheDay && refusedForTheDay(sent.error());
        }
    }

    // The day counts as done only when an owner got the digest: when every push
    // failed, a later tick of the same day tries again, each time after a longer
    // wait, and not at all after a refusal that holds for the whole day.
    const QString prefix = u'[' + name + u']';
    if (markSent && pushed > 0) {
        m_digestRetries.remove(accountId);
        if (rt) {
            // The tick ends once the file has the day, off the GUI thread.
            QFuture<void> marking = applyField(*rt, [day](AppSettings &s) { s.digest.lastSentDay = day; });
            co_await marking;
            if (gone(self))
                co_return std::nullopt;
        }
    } else if (markSent) {
        DigestRetry &retry = m_digestRetries[accountId];
        if (retry.day != day)
            retry = DigestRetry{day, 0, QDateTime(), false};
        ++retry.failures;
        const qint64 wait = std::min(longestRetrySeconds, firstRetrySeconds << std::min(retry.failures - 1, 12));
        retry.notBefore = m_jobClock->now().addSecs(wait);
        retry.givenUp = everyRefusalHoldsForTheDay;
    }

    if (pushed == 0) {
        QString warning = prefix + QStringLiteral(" 每日摘要送出失敗：") + lastFailure.value_or(QString());
        if (markSent) {
            const DigestRetry &retry = m_digestRetries[accountId];
            warning += retry.givenUp ? QStringLiteral("（今天不再重試）")
                                  : QStringLiteral("（%1 分鐘後再試）").arg(started.secsTo(retry.notBefore) / 60);
        }
        m_log.warning(digestCategory, warning);
    } else if (lastFailure)
        m_log.info(digestCategory, prefix + QStringLiteral(" 已送出每日摘要（部分失敗：") + *lastFailure + u'）');
    else
        m_log.info(digestCategory, prefix + QStringLiteral(" 已送出每日摘要"));
    co_return lastFailure;
}

QCoro::Task<std::optional<QString>> AppModel::digestText(QString accountId, UsagePeriod period)
{
    QPointer<AppModel> self(this);
    QCoro::Task<std::optional<DatabaseExpected<UsageReport>>> reading =
        loadUsageReport(period, QStringList{accountId}, m_jobClock->now());
    const std::optional<DatabaseExpected<UsageReport>> read = co_await reading;
    if (!self || !read)
        co_return std::nullopt;
    const AccountRuntime *rt = runtime(accountId);
    if (!rt)
        co_return std::nullopt;
    co_return digestText(*rt, period, *read);
}

QString AppModel::digestText(const AccountRuntime &rt, UsagePeriod period, const DatabaseExpected<UsageReport> &read) const
{
    QStringList lines;
    lines << QStringLiteral("【") + rt.account().name + QStringLiteral("・") + label(period) + QStringLiteral("摘要】");
    if (read) {
        const UsageReport &report = *read;
        lines << QStringLiteral("收到 ") + count(report.total(UsageMetric::Received)) + QStringLiteral(" 則，回覆 ")
                     + count(report.total(UsageMetric::Replied)) + QStringLiteral(" 則");
        lines << QStringLiteral("FAQ 直答 ") + totalOf(report, QStringLiteral("faq")) + QStringLiteral("・AI 生成 ")
                     + totalOf(report, QStringLiteral("generated")) + QStringLiteral("・查無資料 ")
                     + totalOf(report, QStringLiteral("noAnswer")) + QStringLiteral("・轉人工 ")
                     + totalOf(report, QStringLiteral("handoff"));
        if (const std::optional<double> rate = report.automationRate())
            lines << QStringLiteral("自動處理率 ") + QString::number(qint64(std::round(*rate * 100))) + u'%';
        if (const std::optional<double> seconds = report.total(UsageMetric::ResponseTime))
            lines << QStringLiteral("平均回應 %1 秒").arg(*seconds, 0, 'f', 1);
    } else {
        // Zeros would tell the owner of a quiet day nobody had.
        lines << QStringLiteral("使用量讀不到：") + read.error().message;
    }
    if (const std::optional<LineQuota> &quota = rt.quota(); quota && quota->limit)
        lines << QStringLiteral("本月訊息額度 ") + QString::number(quota->used) + QStringLiteral(" / ")
                     + QString::number(*quota->limit);
    const int pendingBookings = rt.pendingBookingCount();
    if (pendingBookings > 0)
        lines << QStringLiteral("待確認預約 ") + QString::number(pendingBookings) + QStringLiteral(" 筆");
    if (const int quotes = rt.pendingQuoteCount(); quotes > 0)
        lines << QStringLiteral("待報價詢價單 ") + QString::number(quotes) + QStringLiteral(" 張");
    const qsizetype gaps = rt.openGapCount();
    if (gaps > 0)
        lines << QStringLiteral("待補問題 ") + QString::number(gaps) + QStringLiteral(" 題");

    const QList<HandoffRequest> &handoffs = rt.handoffRequests();
    if (!handoffs.isEmpty()) {
        lines << QStringLiteral("待處理轉人工 ") + QString::number(handoffs.size()) + QStringLiteral(" 位：");
        for (qsizetype i = 0; i < std::min<qsizetype>(handoffs.size(), listedEntries); ++i) {
            const HandoffRequest &request = handoffs[i];
            lines << QStringLiteral("・") + rt.customerName(request.userId) + QStringLiteral("（") + request.reasonLabel()
                         + QStringLiteral("）：") + Text::prefixGraphemes(request.question, 24);
        }
        if (handoffs.size() > listedEntries)
            lines << QStringLiteral("…還有 ") + QString::number(handoffs.size() - listedEntries) + QStringLiteral(" 位");
    }

    QList<AccountRuntime::ConversationSummary> awaiting;
    for (const AccountRuntime::ConversationSummary &summary : rt.conversationSummaries()) {
        if (summary.awaitingReply)
            awaiting.append(summary);
    }
    if (awaiting.isEmpty()) {
        lines << QStringLiteral("目前沒有等待回覆的顧客 ✅");
    } else {
        lines << QStringLiteral("等待回覆 ") + QString::number(awaiting.size()) + QStringLiteral(" 位：");
        for (qsizetype i = 0; i < std::min<qsizetype>(awaiting.size(), listedEntries); ++i)
            lines << QStringLiteral("・") + awaiting[i].name + QStringLiteral("：")
                         + Text::prefixGraphemes(awaiting[i].lastText, 30);
        if (awaiting.size() > listedEntries)
            lines << QStringLiteral("…還有 ") + QString::number(awaiting.size() - listedEntries) + QStringLiteral(" 位");
    }

    if (const std::optional<QString> tip = dailyTip(rt, int(gaps), pendingBookings)) {
        lines << QString();
        lines << QStringLiteral("💡 ") + *tip;
    }
    return lines.join(u'\n');
}

std::optional<QString> AppModel::dailyTip(const AccountRuntime &rt, int gaps, int pending) const
{
    if (gaps >= 3)
        return QStringLiteral("今天有 ") + QString::number(gaps)
               + QStringLiteral(" 題 AI 答不出來。打開Vorsk →「知識庫 › 待補問題」，花兩分鐘按「轉成 FAQ」補上，明天就會自己回。");
    if (pending >= 1)
        return QStringLiteral("有 ") + QString::number(pending)
               + QStringLiteral(" 筆預約等你確認。在 LINE 通知按「接受預約」，或到Vorsk的「預約」頁處理。");
    if (rt.awaitingCount() > 0)
        return QStringLiteral("有顧客在等回覆。打開Vorsk →「客服對話」，橘點就是還沒回的。");
    if (const std::optional<QDateTime> installed = m_savedGlobal.installedAt) {
        const QDateTime now = m_jobClock->now();
        // Whole days elapsed since the installation.
        const qint64 days = installed->secsTo(now) / 86400;
        if (*installed <= now && days < dayTips.size())
            return dayTips[int(days)];
    }
    return std::nullopt;
}

} // namespace OstrelApp

/*
 * Turns broadcast records and quota checks into the texts and colours that the broadcast views
 * show. plannedCount(), available() and overageApplies() reduce a check to a few figures, and the
 * confirmation message, the summary rows and the button label are all built on them, so the
 * numbers agree between these places. The schedule functions work on a time zone and a current
 * time passed in by the caller, and never read the clock themselves. Nothing is stored between
 * calls.
 */
#include "app/pages/Broadcast/BroadcastText.h"

#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"
#include "app/ui/DateTimeFormat.h"
#include "core/broadcast/BroadcastPlanner.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>

#include <algorithm>

namespace OstrelApp::BroadcastText {

using namespace Ostrel;

namespace {

QString n(qint64 value)
{
    return QString::number(value);
}

// Free functions have no QObject class to supply a translation context, so it is named here.
// Translations are looked up under exactly this name, and the source text is returned when there
// is none.
QString tr(const char *text)
{
    return QCoreApplication::translate("BroadcastText", text);
}

} // namespace

QString statusLabel(BroadcastStatus status)
{
    switch (status) {
    case BroadcastStatus::Draft:
        return tr("草稿");
    case BroadcastStatus::Scheduled:
        return tr("已排程");
    case BroadcastStatus::Sending:
        return tr("發送中");
    case BroadcastStatus::Done:
        return tr("已完成");
    case BroadcastStatus::Partial:
        return tr("部分送出");
    case BroadcastStatus::Unconfirmed:
        return tr("待確認");
    }
    // Reached only by a value that matches no case. The switch has no default label, so a compiler
    // that checks enum switches can point out a status added later.
    return {};
}

DynamicColor statusColor(BroadcastStatus status)
{
    switch (status) {
    case BroadcastStatus::Draft:
        return namedColor(NamedColor::Gray);
    case BroadcastStatus::Scheduled:
        return namedColor(NamedColor::Blue);
    case BroadcastStatus::Sending:
    case BroadcastStatus::Partial:
        return namedColor(NamedColor::Orange);
    case BroadcastStatus::Done:
        return Theme::line();
    case BroadcastStatus::Unconfirmed:
        return namedColor(NamedColor::Red);
    }
    return namedColor(NamedColor::Gray);
}

DynamicColor recipientColor(BroadcastRecipient::Status status)
{
    switch (status) {
    case BroadcastRecipient::Status::Pending:
        return namedColor(NamedColor::Gray);
    case BroadcastRecipient::Status::Sent:
        return Theme::line();
    case BroadcastRecipient::Status::Failed:
        return namedColor(NamedColor::Red);
    case BroadcastRecipient::Status::Held:
        return namedColor(NamedColor::Orange);
    }
    return namedColor(NamedColor::Gray);
}

QString dateTime(const QDateTime &at)
{
    return DateTimeFormat::dateTime(at);
}

// A broadcast to all friends without a deck, done with 120 sent, gives "全部好友・已送出 120 位". Parts
// that do not apply are left out entirely, so no stray separator appears.
QString detail(const Broadcast &b, const QList<ContentDeck> &decks)
{
    QStringList parts;
    switch (b.target) {
    case BroadcastTarget::AllFriends:
        parts << tr("全部好友");
        break;
    case BroadcastTarget::List:
        parts << tr("Vorsk名單：") + b.filter.summary();
        break;
    case BroadcastTarget::Attributes:
        parts << tr("依好友屬性：") + b.attributes.summary();
        break;
    }
    if (!b.content.deckId.isEmpty()) {
        const auto deck = std::find_if(decks.cbegin(), decks.cend(),
                                       [&](const ContentDeck &d) { return d.id == b.content.deckId; });
        // An ID that matches none of the given decks adds no part, so the row still reads well
        // without the deck's name.
        if (deck != decks.cend())
            parts << tr("附「") + deck->name + tr("」");
    }
    switch (b.status) {
    case BroadcastStatus::Draft:
    case BroadcastStatus::Unconfirmed:
        break;
    case BroadcastStatus::Scheduled:
        if (b.scheduledAt)
            parts << tr("排定 ") + dateTime(*b.scheduledAt);
        break;
    case BroadcastStatus::Sending:
        // For an attribute send LINE picks the recipients, so the count is worded as approximate,
        // and while the audience is being prepared no count is given. The other targets state the
        // count as it is.
        if (b.target == BroadcastTarget::Attributes) {
            if (b.narrowcastPhase == QStringLiteral("audience"))
                parts << tr("LINE 正在準備名單（可能要幾個小時，好了會自動發送）");
            else
                parts << tr("LINE 發送中，大約 ") + n(b.targetCount) + tr(" 位");
        } else {
            parts << tr("對象 ") + n(b.targetCount) + tr(" 位");
        }
        break;
    case BroadcastStatus::Done:
        parts << tr("已送出 ") + n(b.sentCount) + tr(" 位");
        break;
    case BroadcastStatus::Partial:
        parts << tr("已送出 ") + n(b.sentCount) + tr(" 位");
        // Zero counts are skipped: 80 sent, 20 unsent and 0 failed mention only the first two.
        if (b.unsentCount > 0)
            parts << tr("還沒發到 ") + n(b.unsentCount) + tr(" 位");
        if (b.failedCount > 0)
            parts << tr("失敗 ") + n(b.failedCount) + tr(" 位");
        break;
    }
    return parts.join(u'・');
}

// The first figure present wins, so a split is used even when a cap is set too. Without either, a
// need of 800 gives 800 if the quota is enough and 0 if not; a need that is unknown also counts as
// 0.
qint64 plannedCount(const BroadcastCheck &check)
{
    if (check.split)
        return check.split->send.size();
    if (check.cap)
        return *check.cap;
    if (check.enough)
        return check.need.value_or(0);
    return 0;
}

std::optional<qint64> available(const BroadcastCheck &check)
{
    if (!check.budget || !check.budget->limit)
        return std::nullopt;
    return check.budget->available();
}

bool overageApplies(const Broadcast &b, const BroadcastCheck &check)
{
    return QuotaBudget::overageApplies(check.budget, b.allowOverage);
}

QDateTime nextMorning(const QDateTime &from, const QTimeZone &zone)
{
    const QDateTime local = from.toTimeZone(zone);
    QDateTime morning(local.date(), QTime(10, 0), zone);
    // A 10:00 that does not exist that day is replaced by `from`, which fails the strict
    // comparison below and so moves on to the next day.
    if (!morning.isValid())
        morning = from;
    if (morning > from)
        return morning;
    const QDateTime next(local.date().addDays(1), QTime(10, 0), zone);
    return next.isValid() ? next : morning;
}

// The checks run from the input to the instant: a valid date and time, then a time that exists in
// the zone, then one later than `now`. The past check comes last because a skipped time has no
// instant of its own to compare.
ScheduleTime scheduleInstant(QDate date, QTime time, const QTimeZone &zone, const QDateTime &now)
{
    if (!date.isValid() || !time.isValid())
        return {std::nullopt, tr("請選擇排程的日期和時間")};
    // Seconds are dropped, so 14:30:45 means 14:30:00. If it is already 14:30:10, that choice
    // counts as past and is refused.
    const QTime minute(time.hour(), time.minute());
    const QDateTime at(date, minute, zone);
    // A time the zone skips comes back as another wall-clock time (or not at
    // all): the clocks jump over it that day, so no instant has it.
    if (!at.isValid() || at.date() != date || at.time() != minute) {
        return {std::nullopt, tr("這一天的 ") + minute.toString(QStringLiteral("HH:mm"))
                                  + tr(" 因為日光節約時間調整並不存在，請換一個時間。")};
    }
    if (at <= now)
        return {std::nullopt, pastTimeText};
    // Returned in UTC: the same instant, no longer tied to the zone it was picked in.
    return {at.toUTC(), {}};
}

bool isQuietHour(const QDateTime &at, const QTimeZone &zone)
{
    return BroadcastPlanner::isQuietHour(at, zone);
}

// Builds one line per fact, in a fixed order: the audience and its cost, what remains or the
// overage, the timing, and last that a send cannot be taken back.
QString confirmMessage(const Broadcast &b, const BroadcastCheck &check, bool sendLater, const QDateTime &scheduleAt,
                       const QDateTime &now, const QTimeZone &zone)
{
    QStringList lines;
    const qint64 planned = plannedCount(check);
    const std::optional<qint64> free = available(check);
    // The same condition as in available(): without a budget or a limit there is no remaining
    // figure to state.
    const bool limited = check.budget && check.budget->limit;
    switch (b.target) {
    case BroadcastTarget::Attributes:
        // A ceiling is named only when the limit really binds. With no limit, or with overage in
        // force, the text says "不限" instead.
        lines << tr("交給 LINE 依好友屬性發送，大約符合 ") + n(check.need.value_or(0)) + tr(" 位，最多用掉 ")
                     + (limited && !overageApplies(b, check) ? n(free.value_or(0)) : tr("不限"))
                     + tr(" 則。實際人數發完才知道。");
        if (!b.attributes.tags.isEmpty())
            lines << tr("有選標籤：名單要先上傳給 LINE 準備，可能要等幾個小時才會發出。");
        break;
    case BroadcastTarget::List:
        lines << tr("這次發給 ") + n(planned) + tr(" 位，會用掉 ") + n(planned) + tr(" 則。");
        if (check.split && !check.split->hold.isEmpty())
            lines << tr("還有 ") + n(check.split->hold.size()) + tr(" 位這次發不到，名單會留著，之後可以續發。");
        break;
    case BroadcastTarget::AllFriends:
        // An unknown number of friends is written as "?", since a 0 would read as a real count.
        lines << tr("發給全部好友，大約 ") + (check.need ? n(*check.need) : QStringLiteral("?"))
                     + tr(" 位，會用掉大約同樣的則數。");
        break;
    }
    // With 500 free and 300 planned this says 200; a plan above the free figure gives 0 and not a
    // negative number. This line and the overage line below exclude each other.
    if (limited && !overageApplies(b, check))
        lines << tr("發完後，可用於群發的還剩大約 ") + n(std::max<qint64>(0, free.value_or(0) - planned)) + tr(" 則。");
    if (overageApplies(b, check))
        lines << tr("已允許超過每月則數，超過的部分 LINE 會另外計費。");
    if (sendLater) {
        // The quiet-hour line is for immediate sends, since `now` says nothing about a later
        // moment. A scheduled send gets its time and the reminder to keep the computer running
        // instead.
        lines << tr("排定時間：") + dateTime(scheduleAt) + tr("。到時候這台電腦要開著、Vorsk要在執行才會發。");
    } else if (isQuietHour(now, zone)) {
        lines << tr("現在是晚上 9 點到早上 9 點之間，可能會打擾到顧客。");
    }
    lines << tr("送出後無法收回。");
    return lines.join(u'\n');
}

// Each target has its own rows for audience, amount sent and messages used; the remaining quota or
// the overage follows for all of them under the same conditions as in confirmMessage().
QList<Row> summaryRows(const Broadcast &b, const BroadcastCheck &check)
{
    QList<Row> rows;
    const qint64 planned = plannedCount(check);
    const std::optional<qint64> free = available(check);
    const bool limited = check.budget && check.budget->limit;
    const QString unknown = QStringLiteral("？");
    switch (b.target) {
    case BroadcastTarget::List: {
        rows << Row{tr("對象"), tr("Vorsk名單：") + b.filter.summary()};
        QString value = n(planned) + tr(" 位");
        // With 500 to send and 120 held back, the value reads "500 位，另有 120 位留到續發" followed by the
        // shortage policy in brackets.
        if (check.split && !check.split->hold.isEmpty())
            value += tr("，另有 ") + n(check.split->hold.size()) + tr(" 位留到續發（") + label(b.shortage) + tr("）");
        rows << Row{tr("這次發送"), value};
        rows << Row{tr("會用掉"), n(planned) + tr(" 則")};
        break;
    }
    case BroadcastTarget::Attributes: {
        rows << Row{tr("對象"), tr("依好友屬性：") + b.attributes.summary()};
        QString value = tr("大約 ") + n(check.need.value_or(0)) + tr(" 位，由 LINE 挑選");
        // When the quota falls short, the policy decides the wording: Abort sends nothing at all,
        // and the other policies let LINE pick until the quota is used up.
        if (!check.enough)
            value += b.shortage != ShortagePolicy::Abort ? tr("（隨機挑到額度用完）") : tr("（超過額度就整批不發）");
        rows << Row{tr("這次發送"), value};
        QString most = tr("不限");
        // The smaller of need and free quota: 300 needed with 500 free gives 300, 800 needed gives
        // 500. An unknown need leaves the free quota as the bound.
        if (limited && !overageApplies(b, check))
            most = n(check.need ? std::min(*check.need, free.value_or(0)) : free.value_or(0)) + tr(" 則");
        rows << Row{tr("最多用掉"), most};
        break;
    }
    case BroadcastTarget::AllFriends: {
        const QString need = check.need ? n(*check.need) : unknown;
        rows << Row{tr("對象"), tr("全部好友（大約 ") + need + tr(" 位）")};
        rows << Row{tr("這次發送"), tr("全部")};
        rows << Row{tr("會用掉"), tr("大約 ") + need + tr(" 則")};
        break;
    }
    }
    if (limited && !overageApplies(b, check))
        rows << Row{tr("發完後可用於群發"), tr("大約 ") + n(std::max<qint64>(0, free.value_or(0) - planned)) + tr(" 則")};
    if (overageApplies(b, check))
        rows << Row{tr("超過每月則數"), tr("已允許，超過的部分另外計費")};
    return rows;
}

QString sendButtonText(const Broadcast &b, const BroadcastCheck &check, bool sendLater)
{
    // Scheduling comes first, so the button then carries no count, whatever the target.
    if (sendLater)
        return tr("排程");
    if (b.target == BroadcastTarget::Attributes)
        return tr("交給 LINE 發送（大約 ") + n(check.need.value_or(0)) + tr(" 位）");
    return tr("發送給 ") + n(plannedCount(check)) + tr(" 位");
}

QStringList tagChoices(const QList<CustomerSummary> &customers)
{
    QHash<QString, int> counts;
    QStringList order;
    for (const CustomerSummary &c : customers) {
        for (const QString &tag : c.tags) {
            // Blank tags are dropped, but the others are counted exactly as written, so two tags
            // that differ only in spaces stay separate.
            if (tag == CustomerSummary::doNotDisturbTag || tag.trimmed().isEmpty())
                continue;
            if (!counts.contains(tag))
                order << tag;
            ++counts[tag];
        }
    }
    // The sort must be stable to keep ties in first-seen order. With B seen first and used twice,
    // A twice and C three times, the result is C, B, A.
    std::stable_sort(order.begin(), order.end(),
                     [&](const QString &x, const QString &y) { return counts.value(x) > counts.value(y); });
    return order;
}

QString customerName(const QString &displayName, const QString &userId)
{
    if (!displayName.isEmpty())
        return displayName;
    // An ID of fewer than six characters is shown whole.
    return tr("顧客 …") + userId.right(6);
}

QString resumeMessage(const Broadcast &b)
{
    // Failed recipients are counted with those not yet reached: 30 unsent and 5 failed are
    // announced as 35.
    return tr("還有 ") + n(b.unsentCount + b.failedCount) + tr(" 位沒收到。已經送出的人不會重複收到。") + u'\n'
        + tr("送出前會重新檢查額度；額度不夠時照這筆群發原本選的方式處理（") + label(b.shortage) + tr("）。") + u'\n'
        + tr("請先確認內容還沒過期，例如優惠截止日。");
}

} // namespace OstrelApp::BroadcastText

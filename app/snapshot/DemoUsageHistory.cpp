/*
 * Turns a traffic level into usage counters and adds them to a store. Both loops work out a base
 * from the hour's weight and the scale, and addSample() derives an hour's counters from it. One
 * generator runs through the recent days and then the earlier months, so adding or skipping a
 * sample changes the numbers of all that follow.
 */
#include "app/snapshot/DemoUsageHistory.h"

#include "app/snapshot/DemoRandom.h"

#include <algorithm>

namespace OstrelApp::SnapshotRenderer {

namespace {

// One hour's counters from a base traffic level, in the store's kinds.
void addSample(Ostrel::KnowledgeStore &store, DemoRandom &random, qint64 base, const QDateTime &at)
{
    // All seven numbers are drawn up front, so a sample uses up the same count whichever branches
    // below apply.
    const qint64 r1 = random.next();
    const qint64 r2 = random.next();
    const qint64 r3 = random.next();
    const qint64 r4 = random.next();
    const qint64 r5 = random.next();
    const qint64 r6 = random.next();
    const qint64 r7 = random.next();

    // A weekday noon at scale 100 has base 800, which gives r1 % 5 + 8, or 8 to 12 messages.
    const qint64 received = r1 % (base / 200 + 1) + base / 100;
    const qint64 faq = received * 10 / 25 + (r2 & 1);
    const qint64 generated = received * 30 / 100 + (r3 & 1);
    const qint64 greeting = received / 10;
    const qint64 handoff = r4 % 10 < 3 ? 1 : 0;
    const qint64 pushAuto = r5 % 10 < 2 ? 1 : 0;
    const qint64 pushManual = handoff == 1 ? (r6 & 1) + 1 : 0;
    const qint64 pushNotify = handoff == 1 ? 2 : 0;
    const qint64 answered = faq + generated + greeting + handoff;
    // Rounding extras can push the answers past the messages: 10 received may give 5 + 4 + 1 + 1 =
    // 11. The difference is then held at zero.
    const qint64 noAnswer = std::max<qint64>(received - answered, 0) / 2;
    const qint64 replied = answered + noAnswer;
    // One reply of the hour went out as a push; with nothing replied the hour
    // ends one below zero, which the store adds like any other amount.
    const qint64 viaReply = replied - 1;
    // A total, at 1800 to 3299 ms per reply.
    const qint64 elapsedMs = replied * (r7 % 1500 + 1800);

    const std::pair<const char16_t *, qint64> counters[] = {
        {u"received", received},     {u"replied", replied},       {u"faq", faq},
        {u"generated", generated},   {u"greeting", greeting},     {u"handoff", handoff},
        {u"noAnswer", noAnswer},     {u"viaReply", viaReply},     {u"pushAuto", pushAuto},
        {u"pushManual", pushManual}, {u"pushNotify", pushNotify}, {u"elapsedMs", elapsedMs},
        {u"elapsedCount", replied},
    };
    for (const auto &[kind, amount] : counters)
        store.increment(QString::fromUtf16(kind), amount, at);
}

} // namespace

// Future hours are skipped, so the result depends on the time of day.
void seedUsageHistory(Ostrel::KnowledgeStore &store, int scale, const QDateTime &now)
{
    DemoRandom random;
    const QDate today = now.date();

    for (int d = 0; d < recentDays; ++d) {
        const QDate day = today.addDays(-d);
        // Saturday and Sunday.
        const int weekend = day.dayOfWeek() >= 6 ? 2 : 1;
        const QDateTime start = day.startOfDay(now.timeZone());
        for (int h = 7; h <= 23; ++h) {
            const QDateTime at = start.addSecs(qint64(h) * 3600);
            if (at > now)
                continue;
            // Uses the clock's hour, not h: on a 23-hour day, h = 23 is already midnight, with
            // weight 0.
            const qint64 base = qint64(hourWeights[size_t(at.time().hour())]) * weekend * scale;
            // Guarantees at least one message, since base / 100 is then 1 or more.
            if (base >= 100)
                addSample(store, random, base, at);
        }
    }

    for (int m = 2; m <= 12; ++m) {
        const QDate month = today.addMonths(-m);
        // Between 3 and 6: month 2 gives 5, month 4 gives 3.
        const int repetitions = m % 4 + 3;
        for (const int dayOfMonth : sampledDaysOfMonth) {
            const QDate day(month.year(), month.month(), dayOfMonth);
            if (!day.isValid())
                continue;
            const QDateTime noon(day, QTime(12, 0), now.timeZone());
            if (!noon.isValid())
                continue;
            for (int i = 0; i < repetitions; ++i) {
                // Counted at the weekend level whatever the weekday.
                const qint64 base = qint64(hourWeights[size_t(noon.time().hour())]) * 2 * scale;
                if (base >= 100)
                    addSample(store, random, base, noon);
            }
        }
    }
}

} // namespace OstrelApp::SnapshotRenderer

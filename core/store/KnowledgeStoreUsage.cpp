// Usage counters per day and per hour, today's figures, the log of tunnel host
// changes and the usage reports built from the counters.

#include "core/store/KnowledgeStore.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <utility>

namespace Ostrel {

namespace {

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString dayText(const QDate &date)
{
    return QStringLiteral("%1-%2-%3").arg(date.year(), 4, 10, QLatin1Char('0')).arg(twoDigits(date.month()),
                                                                                    twoDigits(date.day()));
}

QString monthKey(const QDateTime &instant, const QTimeZone &zone)
{
    return KnowledgeStore::dayKey(instant, zone).left(7);
}

// Weekday characters by Qt's day of the week, 1 (Monday) to 7 (Sunday).
QString weekdayCharacter(int dayOfWeek)
{
    static const char16_t characters[] = u"一二三四五六日";
    return QString(QChar(characters[std::clamp(dayOfWeek, 1, 7) - 1]));
}

QDateTime startOfDay(const QDate &date, const QTimeZone &zone)
{
    return date.startOfDay(zone);
}

void addInto(QMap<QString, qint64> &totals, const QMap<QString, qint64> &counts)
{
    for (auto it = counts.begin(); it != counts.end(); ++it)
        totals[it.key()] += it.value();
}

constexpr qint64 msecsPerHour = 3600 * 1000;

// The hour key of the counters, kept for the rest of that local hour: every
// event bumps them, and turning each instant into local time and its key into
// text cost more than gathering the counts. Kept per thread (the store counts
// from any thread); an hour whose offset from UTC changes within it is not
// kept, and neither is a key of another zone than the kept one.
QString countedHourKey(const QDateTime &instant, const QTimeZone &zone)
{
    struct Kept
    {
        QTimeZone zone;
        qint64 fromMs = 0;
        qint64 untilMs = 0; // excluded; 0 when nothing is kept
        QString key;
    };
    thread_local Kept kept;
    const qint64 at = instant.toMSecsSinceEpoch();
    if (at >= kept.fromMs && at < kept.untilMs && kept.zone == zone)
        return kept.key;
    const QDateTime local = instant.toTimeZone(zone);
    const QTime time = local.time();
    QString key = dayText(local.date()) + QLatin1Char(' ') + twoDigits(time.hour());
    const qint64 from = at - ((time.minute() * 60 + time.second()) * 1000 + time.msec());
    const int offset = local.offsetFromUtc();
    const auto offsetAt = [&zone](qint64 ms) {
        return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    };
    if (offsetAt(from) == offset && offsetAt(from + msecsPerHour - 1) == offset) {
        kept.zone = zone;
        kept.fromMs = from;
        kept.untilMs = from + msecsPerHour;
        kept.key = key;
    }
    return key;
}

} // namespace

QString KnowledgeStore::dayKey(const QDateTime &instant, const QTimeZone &zone)
{
    return dayText(instant.toTimeZone(zone).date());
}

QString KnowledgeStore::hourKey(const QDateTime &instant, const QTimeZone &zone)
{
    const QDateTime local = instant.toTimeZone(zone);
    return dayText(local.date()) + QLatin1Char(' ') + twoDigits(local.time().hour());
}

void KnowledgeStore::increment(const QString &kind, qint64 by, const QDateTime &on)
{
    increment(QList<std::pair<QString, qint64>>{{kind, by}}, on);
}

void KnowledgeStore::increment(const QList<std::pair<QString, qint64>> &counts, const QDateTime &on)
{
    if (std::all_of(counts.begin(), counts.end(), [](const auto &count) { return count.second == 0; }))
        return;
    const QString hour = countedHourKey(on, usageZone());
    // Where units share a transaction (an account's processor), the counts of
    // the group's events are added up in memory and written once, by the
    // group's commit, with the writes they go with.
    const bool gathered = m_dbQueue->gatherIntoGroup([&] {
        QMap<QString, qint64> &pending = m_pendingCounts[hour];
        for (const auto &[kind, by] : counts) {
            if (by != 0)
                pending[kind] += by;
        }
    });
    if (gathered)
        return;
    // One unit: the day and hour tables never disagree by a partial write.
    QList<std::pair<QString, qint64>> nonZero;
    nonZero.reserve(counts.size());
    for (const auto &count : counts) {
        if (count.second != 0)
            nonZero.append(count);
    }
    const auto counted = m_dbQueue->write([&](SqlConnection &db) { writeCounts(db, hour, nonZero); });
    Q_UNUSED(counted) // dropped: the counters miss this event
}

namespace {

// Rows of counts per statement at most (three parameters each, well inside
// SQLite's limit on parameters).
constexpr qsizetype countsPerStatement = 100;

// The upsert of `rows` counts into a counter table, kept per thread and row
// count so that the statement is found by the address of its text.
QString countsStatement(bool hours, qsizetype rows)
{
    thread_local QHash<qsizetype, QString> texts[2];
    QString &text = texts[hours ? 1 : 0][rows];
    if (text.isEmpty()) {
        const QString key = hours ? QStringLiteral("hour") : QStringLiteral("day");
        text = u"INSERT INTO " + (hours ? QStringLiteral("stat_hour") : QStringLiteral("stat_event")) + u'(' + key
            + u", kind, count) VALUES (?, ?, ?)";
        for (qsizetype i = 1; i < rows; ++i)
            text += QStringLiteral(", (?, ?, ?)");
        text += u"\nON CONFLICT(" + key + u", kind) DO UPDATE SET count = count + excluded.count";
    }
    return text;
}

} // namespace

void KnowledgeStore::writeCounts(SqlConnection &db, const QString &hour,
                                 const QList<std::pair<QString, qint64>> &counts)
{
    // One statement per table for all the kinds of the hour: a group's commit
    // writes every kind its events counted (six for an answered question), and
    // a statement for each cost more than its row. Rows of the same kind add
    // up as they would one statement after another.
    const QString day = hour.left(10);
    for (qsizetype from = 0; from < counts.size(); from += countsPerStatement) {
        const qsizetype rows = std::min(countsPerStatement, counts.size() - from);
        for (const bool hours : {false, true}) {
            SqlStatement upsert = db.prepare(countsStatement(hours, rows));
            for (qsizetype i = from; i < from + rows; ++i)
                upsert.bindAll(hours ? hour : day, counts.at(i).first, counts.at(i).second);
            upsert.run();
        }
    }
}

void KnowledgeStore::writePendingCounts(SqlConnection &db)
{
    // Taken whatever happens: a failed write drops them, as it drops an
    // event's counts written at once.
    const auto pending = std::exchange(m_pendingCounts, {});
    for (auto hour = pending.begin(); hour != pending.end(); ++hour) {
        QList<std::pair<QString, qint64>> counts;
        counts.reserve(hour->size());
        for (auto kind = hour->begin(); kind != hour->end(); ++kind)
            counts.append({kind.key(), kind.value()});
        writeCounts(db, hour.key(), counts);
    }
}

void KnowledgeStore::includePendingCounts()
{
    // Another thread's read commits the group (and so writes them) first; the
    // grouping thread's own read needs them written into its group.
    if (m_dbQueue->groupsOnThisThread())
        (void)m_dbQueue->write([this](SqlConnection &db) { writePendingCounts(db); });
}

QTimeZone KnowledgeStore::usageZone()
{
    // Asking Qt for the system's zone reads the file system every time; the
    // answer is kept, and asked for again when TZ changes and at least once a
    // second (a change of the system's zone file).
    struct Kept
    {
        bool valid = false;
        QByteArray tz;
        QTimeZone zone;
        std::chrono::steady_clock::time_point askedAt;
    };
    thread_local Kept kept;
    const QByteArray tz = qgetenv("TZ");
    const auto now = std::chrono::steady_clock::now();
    if (!kept.valid || tz != kept.tz || now - kept.askedAt >= std::chrono::seconds(1)) {
        kept.zone = QTimeZone::systemTimeZone();
        kept.tz = tz;
        kept.askedAt = now;
        kept.valid = true;
    }
    return kept.zone;
}

DatabaseExpected<DailyStats> KnowledgeStore::todayStats()
{
    includePendingCounts();
    const QString day = today();
    auto rows = m_dbQueue->read([&](SqlConnection &db) {
        QList<std::pair<QString, qint64>> found;
        SqlStatement select = db.prepare(QStringLiteral("SELECT kind, count FROM stat_event WHERE day = ?"));
        select.bind(day);
        while (select.step())
            found.append({select.text(0), select.int64(1)});
        return found;
    });
    // A failed read is no day of zeros: the caller keeps what it showed.
    if (!rows)
        return unexpected(rows.error());
    DailyStats stats;
    for (const auto &[kind, count] : *rows) {
        if (qint64 *field = stats.field(kind))
            *field = count;
    }
    return stats;
}

DatabaseExpected<QMap<QString, QMap<QString, qint64>>> KnowledgeStore::usageCounts(UsageGranularity granularity,
                                                                                   const QString &fromKey,
                                                                                   const QString &toKey)
{
    includePendingCounts();
    QString sql;
    switch (granularity) {
    case UsageGranularity::Hour:
        sql = QStringLiteral("SELECT hour AS k, kind, count AS c FROM stat_hour WHERE hour >= ? AND hour < ?");
        break;
    case UsageGranularity::Day:
        sql = QStringLiteral("SELECT day AS k, kind, count AS c FROM stat_event WHERE day >= ? AND day < ?");
        break;
    case UsageGranularity::Month:
        sql = QStringLiteral("SELECT substr(day, 1, 7) AS k, kind, SUM(count) AS c FROM stat_event "
                             "WHERE substr(day, 1, 7) >= ? AND substr(day, 1, 7) < ? GROUP BY 1, 2");
        break;
    }
    return m_dbQueue->read([&](SqlConnection &db) {
        QMap<QString, QMap<QString, qint64>> folded;
        SqlStatement select = db.prepare(sql);
        select.bindAll(fromKey, toKey);
        while (select.step())
            folded[select.text(0)][select.text(1)] += select.int64(2);
        return folded;
    });
}

void KnowledgeStore::recordURLChange(const QString &hostname)
{
    const QDateTime at = now();
    const auto logged = m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT INTO url_change(hostname, at) VALUES (?, ?)")).bindAll(hostname, at).run();
    });
    Q_UNUSED(logged) // counted all the same
    increment(QStringLiteral("urlChange"), 1, at);
}

DatabaseExpected<UsageReport> KnowledgeStore::usageReport(UsagePeriod period, const QDateTime &now,
                                                          const QTimeZone &zone)
{
    const QDateTime local = now.toTimeZone(zone);
    const QDate date = local.date();

    UsageReport report;
    report.period = period;
    QDateTime start;
    QDateTime end;
    QDateTime comparisonStart;
    QDateTime comparisonEnd;
    QList<QDateTime> starts;

    switch (period) {
    case UsagePeriod::Today: {
        start = startOfDay(date, zone);
        end = startOfDay(date.addDays(1), zone);
        for (int h = 0; h < 24; ++h)
            starts.append(start.addSecs(qint64(h) * 3600));
        comparisonStart = startOfDay(date.addDays(-1), zone);
        const QDateTime dayBefore = local.addDays(-1);
        comparisonEnd =
            QDateTime(dayBefore.date(), QTime(dayBefore.time().hour(), 0), zone).addSecs(3600);
        break;
    }
    case UsagePeriod::Week: {
        const QDate monday = date.addDays(1 - date.dayOfWeek());
        start = startOfDay(monday, zone);
        end = startOfDay(monday.addDays(7), zone);
        for (int i = 0; i < 7; ++i)
            starts.append(startOfDay(monday.addDays(i), zone));
        comparisonStart = startOfDay(monday.addDays(-7), zone);
        comparisonEnd = startOfDay(date.addDays(-7).addDays(1), zone);
        break;
    }
    case UsagePeriod::Month: {
        const QDate first(date.year(), date.month(), 1);
        start = startOfDay(first, zone);
        end = startOfDay(first.addMonths(1), zone);
        for (int i = 0; i < date.daysInMonth(); ++i)
            starts.append(startOfDay(first.addDays(i), zone));
        const QDate previousFirst = first.addMonths(-1);
        comparisonStart = startOfDay(previousFirst, zone);
        // A shorter previous month is compared whole.
        comparisonEnd =
            startOfDay(previousFirst.addDays(std::min(date.day(), previousFirst.daysInMonth())), zone);
        break;
    }
    case UsagePeriod::Year: {
        const QDate first(date.year(), 1, 1);
        start = startOfDay(first, zone);
        end = startOfDay(first.addYears(1), zone);
        for (int i = 0; i < 12; ++i)
            starts.append(startOfDay(first.addMonths(i), zone));
        comparisonStart = startOfDay(first.addYears(-1), zone);
        comparisonEnd = startOfDay(date.addYears(-1).addDays(1), zone);
        break;
    }
    }

    for (qsizetype i = 0; i < starts.size(); ++i) {
        UsageBucket bucket;
        bucket.start = starts.at(i);
        bucket.isFuture = bucket.start > now;
        const QDateTime bucketLocal = bucket.start.toTimeZone(zone);
        const QDate day = bucketLocal.date();
        switch (period) {
        case UsagePeriod::Today: {
            const int h = int(i);
            bucket.key = hourKey(bucket.start, zone);
            bucket.label = QString::number(h);
            bucket.fullLabel = twoDigits(h) + QStringLiteral(":00–") + twoDigits((h + 1) % 24) + QStringLiteral(":00");
            break;
        }
        case UsagePeriod::Week:
            bucket.key = dayKey(bucket.start, zone);
            bucket.label = QStringLiteral("週") + weekdayCharacter(int(i) + 1);
            bucket.fullLabel = QString::number(day.month()) + QLatin1Char('/') + QString::number(day.day())
                + QStringLiteral("（") + weekdayCharacter(int(i) + 1) + QStringLiteral("）");
            break;
        case UsagePeriod::Month:
            bucket.key = dayKey(bucket.start, zone);
            bucket.label = QString::number(day.day());
            bucket.fullLabel = QString::number(day.month()) + QLatin1Char('/') + QString::number(day.day())
                + QStringLiteral("（") + weekdayCharacter(day.dayOfWeek()) + QStringLiteral("）");
            break;
        case UsagePeriod::Year:
            bucket.key = monthKey(bucket.start, zone);
            bucket.label = QString::number(day.month()) + QStringLiteral("月");
            bucket.fullLabel = QString::number(day.year()) + QStringLiteral(" 年 ") + QString::number(day.month())
                + QStringLiteral(" 月");
            break;
        }
        report.buckets.append(std::move(bucket));
    }

    const UsageGranularity granularity = bucketGranularity(period);
    const auto keyOf = [&](const QDateTime &instant, UsageGranularity size) {
        switch (size) {
        case UsageGranularity::Hour:
            return hourKey(instant, zone);
        case UsageGranularity::Day:
            return dayKey(instant, zone);
        case UsageGranularity::Month:
            return monthKey(instant, zone);
        }
        return QString();
    };
    const auto counts = usageCounts(granularity, keyOf(start, granularity), keyOf(end, granularity));
    if (!counts)
        return unexpected(counts.error());
    for (UsageBucket &bucket : report.buckets) {
        bucket.counts = counts->value(bucket.key);
        addInto(report.totals, bucket.counts);
    }

    // The comparison of the year is summed from day counters too, so that it can
    // end within a month.
    const UsageGranularity comparison =
        period == UsagePeriod::Today ? UsageGranularity::Hour : UsageGranularity::Day;
    const auto previous =
        usageCounts(comparison, keyOf(comparisonStart, comparison), keyOf(comparisonEnd, comparison));
    if (!previous)
        return unexpected(previous.error());
    for (auto it = previous->begin(); it != previous->end(); ++it)
        addInto(report.previousTotals, it.value());
    return report;
}

} // namespace Ostrel

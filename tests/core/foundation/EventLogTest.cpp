/*
 * Checks a log that keeps its newest entries in memory, signals them to subscribers and has a
 * worker append them to one file per day. Most tests open a log of their own on a temporary
 * folder, and call flush() before reading a file, since the worker writes after log() has
 * returned. After close() the callers' threads write instead. The process-wide log is covered by
 * running a separate program that ends right after logging and then reading what it left on disk.
 */
#include "core/foundation/EventLog.h"

#include "core/foundation/AppPaths.h"

#include "Coro.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

#include <utime.h>

using namespace Ostrel;
using TestSupport::TempHome;

namespace {

class EventLogTest : public TempHome
{
protected:
    // The base class goes first, because path() needs the temporary home. The folder is made here
    // because the log does not create it.
    void SetUp() override
    {
        TempHome::SetUp();
        logs = path(QStringLiteral("logs"));
        QDir().mkpath(logs);
    }

    // Back-dates a file, since pruning goes by modification time. The function returns void
    // because ASSERT_EQ leaves it with a bare return; a failure here therefore ends the helper,
    // not the calling test.
    static void setModified(const QString &file, qint64 secondsAgo)
    {
        const auto when = QDateTime::currentSecsSinceEpoch() - secondsAgo;
        utimbuf times{time_t(when), time_t(when)};
        ASSERT_EQ(::utime(QFile::encodeName(file).constData(), &times), 0);
    }

    QString logs;
};

// The messages run from 0 to 500, one more than the log keeps, so "0" is dropped and "1" becomes
// the oldest.
TEST_F(EventLogTest, KeepsTheNewest500InOrder)
{
    EventLog log(logs);
    for (int i = 0; i < 501; ++i)
        log.info(QStringLiteral("app"), QString::number(i));
    const auto entries = log.recentEntries();
    ASSERT_EQ(entries.size(), 500);
    EXPECT_EQ(entries.first().message, QStringLiteral("1"));
    EXPECT_EQ(entries.last().message, QStringLiteral("500"));
    log.flush();
}

// A line break inside a message goes into the file as it is, so one entry can take several lines
// and only its first has the time, level and category.
TEST_F(EventLogTest, DayFileLinesAndAppending)
{
    EventLog log(logs);
    log.warning(QStringLiteral("line"), QStringLiteral("第一行\n續行"));
    log.debug(QStringLiteral("ai"), QStringLiteral("second"));
    log.flush();
    const auto entries = log.recentEntries();
    ASSERT_EQ(entries.size(), 2);
    // The name comes from the entry's own date and not from the clock, which may have passed
    // midnight since.
    const QString file = logs + u'/' + EventLog::dayFileName(entries[0].date);
    const QString text = QString::fromUtf8(readFile(file));
    const QStringList lines = text.split(u'\n');
    // Two lines for the first entry, one for the second, and an empty part after the last newline.
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d\d \[WARNING\] \[line\] 第一行$)"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("續行")) << "continuation has no prefix";
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" [DEBUG] [ai] second")));
    EXPECT_EQ(lines[3], QString());
}

// Entries logged at once from several threads all reach the day file, in the
// order the log took them (the order of its newest entries): through the worker,
// and once the log is closed, on the callers' threads before log() returns.
TEST_F(EventLogTest, EntriesOfSeveralThreadsReachTheFileInTheOrderLogged)
{
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        const QString folder = logs + (closed ? u"/closed" : u"/open");
        QDir().mkpath(folder);
        EventLog log(folder);
        if (closed) {
            // Gives the worker something to write before close(), so the direct writes that follow
            // have to continue a file that is already in use.
            log.info(QStringLiteral("t0"), QStringLiteral("before"));
            log.close();
        }
        constexpr int threads = 4;
        constexpr int perThread = 100;
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            // The log is shared by reference, but t is copied, since the loop changes it while the
            // threads run.
            writers.emplace_back([&log, t] {
                for (int i = 0; i < perThread; ++i)
                    log.info(QStringLiteral("t") + QString::number(t), QString::number(i));
            });
        }
        for (auto &writer : writers)
            writer.join();
        if (!closed)
            log.flush();
        // At most 4 * 100 + 1 = 401 entries, under the 500 that are kept, so none has been dropped
        // and the list can be compared with the file in full.
        QList<LogEntry> entries = log.recentEntries();
        QStringList expected;
        // Collects the day files in the order they were first used, so that a run across midnight
        // is still compared completely.
        QStringList days;
        for (const LogEntry &entry : std::as_const(entries)) {
            expected.append(u"[INFO] [" + entry.category + u"] " + entry.message);
            if (!days.contains(EventLog::dayFileName(entry.date)))
                days.append(EventLog::dayFileName(entry.date));
        }
        QStringList written;
        for (const QString &day : std::as_const(days)) {
            const QStringList lines =
                QString::fromUtf8(readFile(folder + u'/' + day)).split(u'\n', Qt::SkipEmptyParts);
            for (const QString &line : lines)
                written.append(line.mid(line.indexOf(u' ') + 1)); // after the time of day
        }
        EXPECT_EQ(written, expected);
        if (closed) {
            // Taken out only after the comparison, because "before" is in the file too. What is
            // left must be the threads' entries alone.
            ASSERT_EQ(entries.takeFirst().message, QStringLiteral("before"));
        }
        ASSERT_EQ(entries.size(), threads * perThread);
        std::vector<int> next(threads, 0);
        for (const LogEntry &entry : std::as_const(entries)) {
            // The category "t2" gives thread 2. Its messages must count up from 0 without a gap,
            // while entries of different threads may interleave in any order.
            const int t = entry.category.mid(1).toInt();
            EXPECT_EQ(entry.message.toInt(), next[t]++) << "each thread's entries in its own order";
        }
    }
}

// The process-wide log is closed by the application object's destructor: a
// program that logs and returns from main() at once, while the worker is still
// gathering, neither loses an entry nor crashes in exit().
TEST_F(EventLogTest, EntriesLoggedJustBeforeTheProgramEndsReachTheFile)
{
    constexpr int runs = 5;
    constexpr int entries = 200;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        QProcess probe;
        // The child process inherits this one's environment, and with it the temporary home, so
        // its log ends up in the folder read below.
        probe.start(QStringLiteral(LOG_AT_EXIT_PROBE), {QString::number(run), QString::number(entries)});
        ASSERT_TRUE(probe.waitForFinished(30000));
        // A crash during exit shows up here as an abnormal end, even when the entries themselves
        // were written.
        ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().toStdString();
        EXPECT_EQ(probe.exitCode(), 0);
    }
    QStringList written;
    const QDir folder(AppPaths::logsDirectory());
    // The files are named by year, month and day, so sorting by name puts them in order of time.
    for (const QString &day : folder.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        for (const QString &line : QString::fromUtf8(readFile(folder.filePath(day))).split(u'\n', Qt::SkipEmptyParts)) {
            // Keeps the probe's own lines and drops everything up to the message; 8 is the length
            // of "[probe] " with its space.
            if (line.contains(QStringLiteral("[probe]")))
                written.append(line.mid(line.indexOf(QStringLiteral("[probe] ")) + 8));
        }
    }
    QStringList expected;
    // The runs follow one another, so their entries do not mix: 200 numbered ones and then "last",
    // five times over, 1005 in all.
    for (int run = 0; run < runs; ++run) {
        for (int i = 0; i < entries; ++i)
            expected.append(QStringLiteral("%1.%2").arg(run).arg(i));
        expected.append(QStringLiteral("%1.last").arg(run));
    }
    EXPECT_EQ(written, expected);
}

// The last millisecond of a day: rounding it up to a whole second would move both the time and the
// file name to the next day.
TEST_F(EventLogTest, LineAndFileNameComeFromTheEntrysOwnDate)
{
    const QDateTime beforeMidnight(QDate(2026, 3, 4), QTime(23, 59, 59, 999), Qt::LocalTime);
    const LogEntry entry = LogEntry::make(LogLevel::Error, QStringLiteral("tunnel"), QStringLiteral("x"), beforeMidnight);
    EXPECT_EQ(EventLog::dayFileName(entry.date), QStringLiteral("2026-03-04.log"));
    EXPECT_EQ(EventLog::formatLine(entry), QByteArray("23:59:59.999 [ERROR] [tunnel] x\n"));
}

// The log takes each entry's date as an instant; its day file and its line
// give it in local time, here eight hours ahead of UTC, where half past four
// in the afternoon UTC is already the next day.
TEST_F(EventLogTest, DayFileAndLineGiveTheInstantInLocalTime)
{
    // Whether the variable was set is remembered apart from its value, because an unset zone and
    // an empty one do not mean the same.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray zone = qgetenv("TZ");
    // The sign in a POSIX zone counts the other way round: CST-8 is eight hours ahead of UTC.
    // tzset() makes the C library read the new value.
    qputenv("TZ", "CST-8");
    tzset();
    // Puts the zone back even when an assertion leaves the test early. The log below is declared
    // later and so destroyed first, while the changed zone still holds.
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
    });

    // 16:30 UTC plus eight hours is 00:30 on the 5th, so both the file name and the time differ
    // from the UTC ones.
    const QDateTime afternoonUtc(QDate(2026, 3, 4), QTime(16, 30, 0, 250), Qt::UTC);
    const LogEntry late = LogEntry::make(LogLevel::Info, QStringLiteral("app"), QStringLiteral("x"), afternoonUtc);
    EXPECT_EQ(EventLog::dayFileName(late.date), QStringLiteral("2026-03-05.log"));
    EXPECT_EQ(EventLog::formatLine(late), QByteArray("00:30:00.250 [INFO] [app] x\n"));

    EventLog log(logs);
    // The entry takes its date inside info(), so the test can only bound it from both sides.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    log.info(QStringLiteral("app"), QStringLiteral("now"));
    const QDateTime after = QDateTime::currentDateTimeUtc();
    log.flush();
    const LogEntry entry = log.recentEntries().value(0);
    EXPECT_LE(before, entry.date);
    EXPECT_GE(after, entry.date);
    // Uses a fixed offset of eight hours and not the local zone, so the expected text does not
    // rest on the conversion being tested.
    const QDateTime local = entry.date.toOffsetFromUtc(8 * 3600);
    const QString file = logs + u'/' + local.toString(QStringLiteral("yyyy-MM-dd")) + u".log";
    EXPECT_EQ(QString::fromUtf8(readFile(file)), local.toString(QStringLiteral("HH:mm:ss.zzz")) + u" [INFO] [app] now\n");
}

// The ten entries logged before connecting are not replayed. Destroying the receiver ends its
// connection, so "11" reaches the second list alone and the lambda is not called after its
// receiver has gone.
TEST_F(EventLogTest, SubscribersSeeOnlyLaterEntriesAndEndWithTheirReceiver)
{
    EventLog log(logs);
    for (int i = 0; i < 10; ++i)
        log.info(QStringLiteral("app"), QString::number(i));
    QList<QString> first;
    QList<QString> second;
    auto firstReceiver = std::make_unique<QObject>();
    QObject secondReceiver;
    QObject::connect(&log, &EventLog::entryLogged, firstReceiver.get(),
                     [&](const LogEntry &e) { first.append(e.message); });
    QObject::connect(&log, &EventLog::entryLogged, &secondReceiver,
                     [&](const LogEntry &e) { second.append(e.message); });
    log.info(QStringLiteral("app"), QStringLiteral("10"));
    firstReceiver.reset();
    log.info(QStringLiteral("app"), QStringLiteral("11"));
    EXPECT_EQ(first, QList<QString>{QStringLiteral("10")});
    EXPECT_EQ(second, (QList<QString>{QStringLiteral("10"), QStringLiteral("11")}));
    log.flush();
}

// The receiver lives on the test's thread, so entries logged by the worker are delivered only when
// this thread handles its events. wait() does not do that; waitUntil() gives them the chance to
// arrive.
TEST_F(EventLogTest, SubscriberOnAnotherThreadReceivesQueuedInOrder)
{
    EventLog log(logs);
    QList<QString> received;
    QObject receiver;
    QObject::connect(&log, &EventLog::entryLogged, &receiver, [&](const LogEntry &e) { received.append(e.message); });
    QThread *worker = QThread::create([&] {
        for (int i = 0; i < 20; ++i)
            log.info(QStringLiteral("queue"), QString::number(i));
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return received.size() == 20; }));
    for (int i = 0; i < received.size(); ++i)
        EXPECT_EQ(received[i], QString::number(i));
    log.flush();
}

// The ages of 29 and 31 days lie on either side of the limit. The file named 2099 is old by date
// and goes, the one named 2020 with a recent date stays, and a file without the log extension is
// left alone at any age.
TEST_F(EventLogTest, PrunesByModificationDateOnly)
{
    const QString old = logs + u"/2020-01-01.log";
    const QString recent = logs + u"/2020-01-02.log";
    const QString otherExtension = logs + u"/notes.txt";
    const QString newNameOldDate = logs + u"/2099-01-01.log";
    for (const auto &f : {old, recent, otherExtension, newNameOldDate})
        writeFile(f, "x\n");
    setModified(old, 31 * 86400);
    setModified(recent, 29 * 86400);
    setModified(otherExtension, 31 * 86400);
    setModified(newNameOldDate, 31 * 86400);
    {
        // Opening the log is enough to start the pruning, without an entry being logged; flush()
        // waits until it is done.
        EventLog log(logs);
        log.flush();
    }
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(recent)) << "an old name with a recent date stays";
    EXPECT_TRUE(QFile::exists(otherExtension));
    EXPECT_FALSE(QFile::exists(newNameOldDate)) << "age is judged by modification date, not by name";
}

// A folder that is not there costs the day file, but the entry is still kept in memory and
// signalled.
TEST_F(EventLogTest, MissingFolderLosesOnlyTheFileCopy)
{
    EventLog log(path(QStringLiteral("gone")));
    QList<QString> received;
    QObject receiver;
    QObject::connect(&log, &EventLog::entryLogged, &receiver, [&](const LogEntry &e) { received.append(e.message); });
    log.error(QStringLiteral("app"), QStringLiteral("still here"));
    log.flush();
    EXPECT_EQ(log.recentEntries().size(), 1);
    EXPECT_EQ(received.size(), 1);
    EXPECT_FALSE(QDir(path(QStringLiteral("gone"))).exists()) << "the log never creates its folder";
}

// The 123 milliseconds show that the fraction of a second survives the round trip. A level outside
// the known set makes the whole entry unreadable and is not replaced by some other level.
TEST(LogEntryJson, RoundTripAndClosedLevels)
{
    const LogEntry entry = LogEntry::make(LogLevel::Warning, QStringLiteral("health"), QStringLiteral("m"),
                                          QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC));
    const auto decoded = LogEntry::fromJson(entry.toJson());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, entry);
    QJsonObject bad = entry.toJson();
    bad.insert(QStringLiteral("level"), QStringLiteral("fatal"));
    EXPECT_FALSE(LogEntry::fromJson(bad));
    EXPECT_LT(LogLevel::Debug, LogLevel::Error);
}

} // namespace

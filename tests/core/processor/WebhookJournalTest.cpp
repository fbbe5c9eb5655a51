// The durable intake: what is appended survives the process, leaves only when
// completed, keeps its order and its progress marks, and takes a repeated event
// once.

#include "core/processor/WebhookJournal.h"

#include "Coro.h"
#include "FileLayerShim.h"
#include "FileQuery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <chrono>
#include <thread>
#include <vector>

using namespace Ostrel;
using TestSupport::FileLayerShim;
using TestSupport::ShimFile;

namespace {

LineEvent text(const QString &id, const QString &words)
{
    LineEvent event = LineEvent::make(QStringLiteral("message"), id, QStringLiteral("token-") + id);
    event.source = LineEvent::Source{QStringLiteral("user"), QStringLiteral("U1"), std::nullopt, std::nullopt};
    LineEvent::Message message;
    message.id = QStringLiteral("m-") + id;
    message.type = QStringLiteral("text");
    message.text = words;
    event.message = message;
    return event;
}

class WebhookJournalTest : public ::testing::Test
{
protected:
    std::shared_ptr<WebhookJournal> open()
    {
        auto opened = WebhookJournal::open(path());
        EXPECT_TRUE(opened.hasValue());
        return opened ? *opened : nullptr;
    }
    QString path() const { return m_dir.filePath(QStringLiteral("intake.sqlite")); }

    QTemporaryDir m_dir;
};

TEST_F(WebhookJournalTest, WhatWasAppendedIsReadBackInOrderAfterAReopen)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'760'000'000'123, Qt::UTC);
    {
        auto journal = open();
        const auto appended = journal->append({text(QStringLiteral("a"), QStringLiteral("一")),
                                               text(QStringLiteral("b"), QStringLiteral("二"))},
                                              at);
        ASSERT_TRUE(appended.hasValue());
        ASSERT_EQ(appended->size(), 2);
        EXPECT_LT(appended->at(0).seq, appended->at(1).seq);
        EXPECT_EQ(journal->waiting(), 2);
    } // as good as a crash right after: the append had returned, so it is on disk

    auto journal = open();
    EXPECT_EQ(journal->waiting(), 2);
    const auto read = journal->next(0, 10);
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read->size(), 2);
    EXPECT_EQ(read->at(0).event.webhookEventId, QStringLiteral("a"));
    EXPECT_EQ(read->at(0).event.message->text, QStringLiteral("一"));
    EXPECT_EQ(read->at(0).event.replyToken, QStringLiteral("token-a"));
    EXPECT_EQ(read->at(1).event.webhookEventId, QStringLiteral("b"));
    EXPECT_EQ(read->at(0).receivedAt, at);
    EXPECT_EQ(read->at(1).receivedAt, at);
    EXPECT_EQ(read->at(0).stage, WebhookJournal::Stage::Received);

    // Reading on from the last one seen gives nothing more.
    const auto after = journal->next(read->at(1).seq, 10);
    ASSERT_TRUE(after.hasValue());
    EXPECT_TRUE(after->isEmpty());
}

TEST_F(WebhookJournalTest, CompletedEventsLeaveAndMarksSurviveAReopen)
{
    qint64 first = 0;
    qint64 second = 0;
    {
        auto journal = open();
        const auto appended = journal->append({text(QStringLiteral("a"), QStringLiteral("一")),
                                               text(QStringLiteral("b"), QStringLiteral("二"))},
                                              QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(appended.hasValue());
        first = appended->at(0).seq;
        second = appended->at(1).seq;
        journal->complete(first);
        journal->advance(second, WebhookJournal::Stage::Stored);
        // A mark never goes back.
        journal->advance(second, WebhookJournal::Stage::Counted);
        ASSERT_TRUE(journal->flush().hasValue());
        EXPECT_EQ(journal->waiting(), 1);
    }
    auto journal = open();
    const auto read = journal->next(0, 10);
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ(read->at(0).seq, second);
    EXPECT_EQ(read->at(0).stage, WebhookJournal::Stage::Stored);

    // Numbers are never given out again, even once the journal is empty: a
    // reader that remembers the last one it took never skips a new event.
    journal->complete(second);
    const auto appended = journal->append({text(QStringLiteral("c"), QStringLiteral("三"))}, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(appended.hasValue());
    EXPECT_GT(appended->at(0).seq, second);
}

TEST_F(WebhookJournalTest, AnEventAlreadyWaitingIsNotWrittenTwice)
{
    std::atomic<int> calls{0}; // before the journal: its close may still call the prerequisite
    auto opened = WebhookJournal::open(path(), std::chrono::hours(1)); // removals wait for a flush
    ASSERT_TRUE(opened.hasValue());
    auto journal = *opened;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(journal->append({text(QStringLiteral("a"), QStringLiteral("一"))}, now).hasValue());
    LineEvent noId = text(QStringLiteral("x"), QStringLiteral("無編號"));
    noId.webhookEventId.reset();
    const auto again = journal->append({text(QStringLiteral("a"), QStringLiteral("一")), noId, noId}, now);
    ASSERT_TRUE(again.hasValue());
    ASSERT_EQ(again->size(), 3);
    EXPECT_EQ(again->at(0).seq, 0);
    EXPECT_TRUE(again->at(0).repeated);
    // Events without an identifier are never taken for repetitions.
    EXPECT_NE(again->at(1).seq, 0);
    EXPECT_NE(again->at(2).seq, 0);
    EXPECT_EQ(journal->waiting(), 3);

    // Once handled and gone, the identifier may come again (the processor's own
    // record of handled events drops it then), also while the removal is held:
    // the new one takes the old one's place, after the prerequisite.
    journal->setPrerequisite([&]() -> DatabaseResult {
        ++calls;
        return {};
    });
    const auto read = journal->next(0, 10);
    ASSERT_TRUE(read.hasValue());
    const qint64 handled = read->at(0).seq;
    journal->complete(handled);
    const auto later = journal->append({text(QStringLiteral("a"), QStringLiteral("一"))}, now);
    ASSERT_TRUE(later.hasValue());
    EXPECT_NE(later->at(0).seq, 0);
    EXPECT_FALSE(later->at(0).repeated);
    EXPECT_EQ(calls.load(), 1) << "the old one's removal reached the disk after its prerequisite";
    EXPECT_EQ(journal->waiting(), 3);
    const auto after = journal->next(0, 10);
    ASSERT_TRUE(after.hasValue());
    ASSERT_EQ(after->size(), 3);
    EXPECT_NE(after->at(0).seq, handled);
    EXPECT_EQ(after->at(2).seq, later->at(0).seq);
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_EQ(journal->waiting(), 3);
}

TEST_F(WebhookJournalTest, ConcurrentAppendsAreAllKeptInEachWritersOrder)
{
    auto journal = open();
    constexpr int writers = 8;
    constexpr int perWriter = 40;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < perWriter; ++i) {
                const QString id = QStringLiteral("w%1-%2").arg(w).arg(i, 3, 10, QLatin1Char('0'));
                const auto appended = journal->append({text(id, id)}, QDateTime::currentDateTimeUtc());
                EXPECT_TRUE(appended.hasValue());
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(journal->waiting(), writers * perWriter);

    const auto read = journal->next(0, writers * perWriter + 1);
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read->size(), writers * perWriter);
    QHash<QString, QString> lastOf;
    for (const auto &entry : *read) {
        const QString id = *entry.event.webhookEventId;
        const QString writer = id.section(u'-', 0, 0);
        EXPECT_LT(lastOf.value(writer), id) << "writer " << writer.toStdString() << " out of order";
        lastOf.insert(writer, id);
    }
}

TEST_F(WebhookJournalTest, TheFileIsPrivateAndAnUnreadableRowDoesNotBlockTheRest)
{
    auto journal = open();
    ASSERT_TRUE(journal->append({text(QStringLiteral("a"), QStringLiteral("一")),
                                 text(QStringLiteral("b"), QStringLiteral("二"))},
                                QDateTime::currentDateTimeUtc())
                    .hasValue());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    journal.reset();

    // Damage the first row from outside.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE events SET event = 'not json' WHERE eventId = 'a'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    journal = open();
    const auto read = journal->next(0, 10);
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ(read->at(0).event.webhookEventId, QStringLiteral("b"));
    EXPECT_EQ(journal->waiting(), 1);
}

TEST_F(WebhookJournalTest, AJournalThatCannotBeCreatedSaysSo)
{
    const auto opened = WebhookJournal::open(m_dir.filePath(QStringLiteral("missing/folder/intake.sqlite")));
    EXPECT_FALSE(opened.hasValue());
}

// What the journal file itself says of an event now: its stage, or -1 when it
// is not there (read through a connection of its own, as after a crash).
int stageOnFile(const QString &file, qint64 seq)
{
    sqlite3 *db = nullptr;
    int stage = -2;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT stage FROM events WHERE seq = ?", -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(statement, 1, seq);
            stage = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return stage;
}

// A one-shot signal between threads, waited for with a generous bound, so that
// a fault shows as a failed expectation rather than a hung test.
class Latch
{
public:
    void open()
    {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    bool wait(std::chrono::milliseconds bound = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, bound, [this] { return m_open; });
    }
    bool isOpen()
    {
        std::lock_guard lock(m_lock);
        return m_open;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// The marks' prerequisite calls, in turn: the first three held until
// released, the fourth failing, any later one met at once.
class PrerequisitePlan
{
public:
    struct Call
    {
        bool hold = false;
        bool fail = false;
        Latch entered;
        Latch release;
    };

    PrerequisitePlan()
    {
        m_calls[0].hold = m_calls[1].hold = m_calls[2].hold = true;
        m_calls[3].fail = true;
    }
    Call &operator[](std::size_t i) { return m_calls.at(i); }

    // One call of the prerequisite, as the plan has it.
    DatabaseResult meet()
    {
        const std::size_t n = std::size_t(m_count++);
        if (n >= m_calls.size())
            return {};
        Call &call = m_calls[n];
        call.entered.open();
        if (call.hold)
            call.release.wait();
        if (call.fail)
            return unexpected(DatabaseError{10, QStringLiteral("the disk said no")});
        return {};
    }

private:
    std::array<Call, 4> m_calls;
    std::atomic<int> m_count{0};
};

// An append that does not wait is told once, on the writer thread, when its
// commit is on disk: by then the file holds the events. A commit that fails
// tells so, and nothing of its body is on the file.
TEST_F(WebhookJournalTest, AnAppendThatDoesNotWaitIsToldOnceItsCommitIsOnDisk)
{
    auto journal = open();
    struct Told
    {
        std::atomic<int> times{0};
        std::optional<DatabaseExpected<QList<WebhookJournal::Appended>>> answer;
        int stageOnFileThen = -2;
        Latch latch;
    };
    const auto appendAndWait = [&](Told &told, QList<LineEvent> events) {
        journal->appendThen(events, QDateTime::currentDateTimeUtc(),
                            [&](DatabaseExpected<QList<WebhookJournal::Appended>> answer) {
                                if (answer && !answer->isEmpty())
                                    told.stageOnFileThen = stageOnFile(path(), answer->at(0).seq);
                                told.answer = std::move(answer);
                                ++told.times;
                                told.latch.open();
                            });
        ASSERT_TRUE(told.latch.wait());
    };

    Told first;
    appendAndWait(first, {text(QStringLiteral("a"), QStringLiteral("一")), text(QStringLiteral("b"), QStringLiteral("二"))});
    ASSERT_TRUE(first.answer && first.answer->hasValue());
    ASSERT_EQ((*first.answer)->size(), 2);
    EXPECT_NE((*first.answer)->at(0).seq, 0);
    EXPECT_EQ(first.stageOnFileThen, int(WebhookJournal::Stage::Received)) << "on the file when told";
    EXPECT_EQ(journal->waiting(), 2);

    // A repetition is told as one, in the order of the body.
    Told again;
    appendAndWait(again, {text(QStringLiteral("c"), QStringLiteral("三")), text(QStringLiteral("a"), QStringLiteral("一"))});
    ASSERT_TRUE(again.answer && again.answer->hasValue());
    ASSERT_EQ((*again.answer)->size(), 2);
    EXPECT_FALSE((*again.answer)->at(0).repeated);
    EXPECT_TRUE((*again.answer)->at(1).repeated);
    EXPECT_EQ(journal->waiting(), 3);

    // The file refuses one event of the next body (from outside, as a full or
    // broken disk would): the whole body is refused, none of it written.
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.eventId = 'bad' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    Told refused;
    appendAndWait(refused, {text(QStringLiteral("d"), QStringLiteral("四")), text(QStringLiteral("bad"), QStringLiteral("壞"))});
    ASSERT_TRUE(refused.answer);
    EXPECT_FALSE(refused.answer->hasValue());
    EXPECT_EQ(journal->waiting(), 3);
    journal.reset();
    EXPECT_EQ(first.times.load() + again.times.load() + refused.times.load(), 3) << "each told exactly once";

    journal = open();
    const auto read = journal->next(0, 10);
    ASSERT_TRUE(read.hasValue());
    QStringList ids;
    for (const auto &entry : *read)
        ids.append(*entry.event.webhookEventId);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

// A mark stands for writes elsewhere (the account database) that must reach the
// disk first: the prerequisite runs before every commit with a mark, a removal
// or a flush, never for appends and reads alone, and when it fails, nothing of
// that commit is written.
TEST_F(WebhookJournalTest, AMarkReachesTheFileOnlyAfterItsPrerequisite)
{
    // Before the journal: its close may still call the prerequisite.
    std::atomic<int> calls{0};
    std::atomic<bool> failing{false};
    std::atomic<int> seenStage{-2};
    std::atomic<qint64> watched{0};
    auto journal = open();
    journal->setPrerequisite([&]() -> DatabaseResult {
        ++calls;
        if (const qint64 seq = watched.load())
            seenStage = stageOnFile(path(), seq);
        if (failing.load())
            return unexpected(DatabaseError{10, QStringLiteral("the disk said no")});
        return {};
    });

    const auto appended = journal->append({text(QStringLiteral("a"), QStringLiteral("一")),
                                           text(QStringLiteral("b"), QStringLiteral("二"))},
                                          QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(appended.hasValue());
    ASSERT_TRUE(journal->next(0, 10).hasValue());
    EXPECT_EQ(calls.load(), 0) << "appends and reads need nothing else on disk";
    const qint64 a = appended->at(0).seq;
    const qint64 b = appended->at(1).seq;

    watched = a;
    journal->advance(a, WebhookJournal::Stage::Stored);
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_GE(calls.load(), 1);
    EXPECT_EQ(seenStage.load(), int(WebhookJournal::Stage::Received)) << "the prerequisite ran before the mark's commit";
    EXPECT_EQ(stageOnFile(path(), a), int(WebhookJournal::Stage::Stored));

    // A prerequisite that fails keeps the mark and the removal off the file, and
    // the flush that waited for them says so.
    failing = true;
    journal->advance(b, WebhookJournal::Stage::Replying);
    journal->complete(a);
    EXPECT_FALSE(journal->flush().hasValue());
    EXPECT_EQ(stageOnFile(path(), b), int(WebhookJournal::Stage::Received));
    EXPECT_EQ(stageOnFile(path(), a), int(WebhookJournal::Stage::Stored));

    // The failed commit's marks stay held: the next commit writes them.
    failing = false;
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_EQ(stageOnFile(path(), a), -1);
    EXPECT_EQ(stageOnFile(path(), b), int(WebhookJournal::Stage::Replying));
}

// The appends that come in beside a flush are committed, and their callers
// told, before the marks' prerequisite runs: a webhook's answer never waits for
// the account database's sync, nor fails with it. The marks still reach the
// file only after it, and stay held when it fails.
TEST_F(WebhookJournalTest, AppendsBesideAFlushNeitherWaitForNorFailWithTheMarksPrerequisite)
{
    PrerequisitePlan plan; // before the journal, whose writer uses it
    struct Told
    {
        std::optional<bool> ok;
        int stageOfMarkedThen = -2;
        int stageOfAppendedThen = -2;
        Latch latch;
    };
    Told b, c, f2, f4;

    auto opened = WebhookJournal::open(path(), std::chrono::hours(1)); // only flushes write marks
    ASSERT_TRUE(opened.hasValue());
    auto journal = *opened;
    const auto appended = journal->append({text(QStringLiteral("a"), QStringLiteral("一"))}, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(appended.hasValue());
    const qint64 a = appended->at(0).seq;
    journal->setPrerequisite([&] { return plan.meet(); });
    std::atomic<qint64> bSeq{0};
    const auto appendThen = [&](Told &told, const QString &id, qint64 marked) {
        journal->appendThen({text(id, id)}, QDateTime::currentDateTimeUtc(),
                            [&told, marked, &bSeq, this, id](DatabaseExpected<QList<WebhookJournal::Appended>> answer) {
                                told.ok = answer.hasValue();
                                if (answer) {
                                    told.stageOfAppendedThen = stageOnFile(path(), answer->at(0).seq);
                                    if (id == u"b")
                                        bSeq = answer->at(0).seq;
                                }
                                told.stageOfMarkedThen = stageOnFile(path(), marked);
                                told.latch.open();
                            });
    };
    const auto flushThen = [&](Told &told) {
        journal->flushThen([&told](DatabaseResult result) {
            told.ok = result.hasValue();
            told.latch.open();
        });
    };

    // The writer is held in a flush's prerequisite while a mark, an append and
    // another flush come in: the append and the flush go into one batch.
    journal->flushThen([](DatabaseResult) {});
    ASSERT_TRUE(plan[0].entered.wait());
    journal->advance(a, WebhookJournal::Stage::Stored);
    appendThen(b, QStringLiteral("b"), a);
    flushThen(f2);
    plan[0].release.open();
    // The batch's prerequisite is held now, and the append is told all the same.
    EXPECT_TRUE(b.latch.wait(std::chrono::seconds(10))) << "the append waited for the marks' prerequisite";
    EXPECT_EQ(b.ok, std::optional<bool>(true));
    EXPECT_EQ(b.stageOfAppendedThen, int(WebhookJournal::Stage::Received)) << "on the file when told";
    EXPECT_EQ(b.stageOfMarkedThen, int(WebhookJournal::Stage::Received)) << "the mark waits for its prerequisite";
    EXPECT_FALSE(f2.latch.isOpen());
    plan[1].release.open();
    ASSERT_TRUE(f2.latch.wait());
    EXPECT_EQ(f2.ok, std::optional<bool>(true));
    EXPECT_EQ(stageOnFile(path(), a), int(WebhookJournal::Stage::Stored));

    // The same with a prerequisite that fails: the append is taken, the flush
    // fails, and the mark stays held for the next flush.
    journal->flushThen([](DatabaseResult) {});
    ASSERT_TRUE(plan[2].entered.wait());
    journal->advance(bSeq.load(), WebhookJournal::Stage::Replying);
    appendThen(c, QStringLiteral("c"), bSeq.load());
    flushThen(f4);
    plan[2].release.open();
    ASSERT_TRUE(c.latch.wait());
    ASSERT_TRUE(f4.latch.wait());
    EXPECT_EQ(c.ok, std::optional<bool>(true)) << "refused because the marks' prerequisite failed";
    EXPECT_EQ(c.stageOfAppendedThen, int(WebhookJournal::Stage::Received));
    EXPECT_EQ(f4.ok, std::optional<bool>(false));
    EXPECT_EQ(stageOnFile(path(), bSeq.load()), int(WebhookJournal::Stage::Received));
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_EQ(stageOnFile(path(), bSeq.load()), int(WebhookJournal::Stage::Replying));
    EXPECT_EQ(journal->waiting(), 3);

    journal.reset();
    journal = open();
    const auto read = journal->next(0, 10);
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read->size(), 3);
    EXPECT_EQ(read->at(0).stage, WebhookJournal::Stage::Stored);
    EXPECT_EQ(read->at(1).stage, WebhookJournal::Stage::Replying);
    EXPECT_EQ(read->at(2).event.webhookEventId, QStringLiteral("c"));
    EXPECT_EQ(read->at(2).stage, WebhookJournal::Stage::Received);
}

// Rounds of the marks follow one another: the flushes and marks that come while
// a round's prerequisite runs go to the next round, whose prerequisite begins
// as soon as that one has ended. A round takes only marks made before its
// prerequisite began, so the account database's writes a mark stands for
// (numbered here, as the prerequisite would find them) are covered by a
// prerequisite that has ended before the mark is on the file, and a flush is
// answered only then; a round whose prerequisite fails writes nothing, fails
// its flushes, and its marks go with the next.
TEST_F(WebhookJournalTest, AFlushAskedDuringARoundIsAnsweredOnlyOnceItsOwnWritesAreCovered)
{
    PrerequisitePlan plan;
    // The account database's writes made so far, and the most of them that a
    // prerequisite which has ended covered (what it found made when it began).
    std::atomic<int> made{0};
    std::atomic<int> covered{0};
    std::mutex marksLock;
    std::vector<std::pair<qint64, int>> marks; // seq, the write it stands for
    std::atomic<int> uncovered{0};            // marks seen on the file before their cover
    std::atomic<bool> marksChecked{false};
    const auto checkFile = [&] {
        std::lock_guard lock(marksLock);
        for (const auto &[seq, write] : marks) {
            if (stageOnFile(path(), seq) > int(WebhookJournal::Stage::Received) && write > covered.load())
                ++uncovered;
        }
        marksChecked = true;
    };

    auto opened = WebhookJournal::open(path(), std::chrono::hours(1)); // only flushes write marks
    ASSERT_TRUE(opened.hasValue());
    auto journal = *opened;
    QList<LineEvent> events;
    for (const char *id : {"a", "b", "c", "d", "e"})
        events.append(text(QString::fromLatin1(id), QStringLiteral("字")));
    const auto appended = journal->append(events, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(appended.hasValue());
    journal->setPrerequisite([&]() -> DatabaseResult {
        const int found = made.load();
        checkFile();
        if (DatabaseResult met = plan.meet(); !met)
            return met;
        int was = covered.load();
        while (was < found && !covered.compare_exchange_weak(was, found)) {
        }
        return {};
    });
    struct Told
    {
        std::optional<bool> ok;
        int coveredThen = -1;
        int stageThen = -2;
        Latch latch;
    };
    std::array<Told, 5> told;
    // One lane's step: its write to the account database, its mark, its flush.
    const auto step = [&](int lane, WebhookJournal::Stage stage) {
        const qint64 seq = appended->at(lane).seq;
        const int write = ++made;
        {
            std::lock_guard lock(marksLock);
            marks.emplace_back(seq, write);
        }
        journal->advance(seq, stage);
        Told &mine = told[std::size_t(lane)];
        journal->flushThen([&, seq](DatabaseResult result) {
            mine.ok = result.hasValue();
            mine.coveredThen = covered.load();
            mine.stageThen = stageOnFile(path(), seq);
            checkFile();
            mine.latch.open();
        });
    };

    step(0, WebhookJournal::Stage::Replying);
    ASSERT_TRUE(plan[0].entered.wait());
    // Two lanes come while the first round's prerequisite runs.
    step(1, WebhookJournal::Stage::Replying);
    step(2, WebhookJournal::Stage::Pushing);
    plan[0].release.open();
    ASSERT_TRUE(told[0].latch.wait());
    EXPECT_EQ(told[0].ok, std::optional<bool>(true));
    EXPECT_GE(told[0].coveredThen, 1);
    EXPECT_EQ(told[0].stageThen, int(WebhookJournal::Stage::Replying));
    // The next round began without a flush of its own.
    ASSERT_TRUE(plan[1].entered.wait());
    // A lane that comes while the second round's prerequisite runs is not
    // taken into it: its write is not covered by it.
    step(3, WebhookJournal::Stage::Replying);
    EXPECT_FALSE(told[1].latch.isOpen());
    EXPECT_FALSE(told[2].latch.isOpen());
    plan[1].release.open();
    ASSERT_TRUE(told[1].latch.wait());
    ASSERT_TRUE(told[2].latch.wait());
    for (const std::size_t lane : {std::size_t(1), std::size_t(2)}) {
        EXPECT_EQ(told[lane].ok, std::optional<bool>(true)) << lane;
        EXPECT_GE(told[lane].coveredThen, 3) << lane;
    }
    EXPECT_EQ(told[2].stageThen, int(WebhookJournal::Stage::Pushing));
    ASSERT_TRUE(plan[2].entered.wait());
    EXPECT_EQ(stageOnFile(path(), appended->at(3).seq), int(WebhookJournal::Stage::Received))
        << "a mark made after its round's prerequisite began went with that round";
    // The fourth lane's round goes through; the fifth's fails.
    plan[2].release.open();
    ASSERT_TRUE(told[3].latch.wait());
    EXPECT_EQ(told[3].ok, std::optional<bool>(true));
    EXPECT_GE(told[3].coveredThen, 4);
    step(4, WebhookJournal::Stage::Replying);
    ASSERT_TRUE(told[4].latch.wait());
    EXPECT_EQ(told[4].ok, std::optional<bool>(false)) << "its round's prerequisite failed";
    EXPECT_EQ(stageOnFile(path(), appended->at(4).seq), int(WebhookJournal::Stage::Received));
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_EQ(stageOnFile(path(), appended->at(4).seq), int(WebhookJournal::Stage::Replying))
        << "the failed round's mark went with the next";
    checkFile();
    EXPECT_TRUE(marksChecked.load());
    EXPECT_EQ(uncovered.load(), 0) << "a mark reached the file before a prerequisite covering its write had ended";
    journal.reset();
}

// Marks and removals are held until a flush takes them along: a reader sees them
// at once, an append does not write them (nor wait for the account database),
// one flush writes them all after one prerequisite, and closing the journal
// writes what is still held, so a fresh reader after a quit finds them.
TEST_F(WebhookJournalTest, HeldMarksAreSeenAtOnceAndReachTheFileWithAFlushOrTheClose)
{
    const auto noLinger = std::chrono::hours(1); // only flushes and the close write them
    std::atomic<int> calls{0};
    qint64 a = 0, b = 0, c = 0, d = 0;
    {
        auto opened = WebhookJournal::open(path(), noLinger);
        ASSERT_TRUE(opened.hasValue());
        auto journal = *opened;
        journal->setPrerequisite([&]() -> DatabaseResult {
            ++calls;
            return {};
        });
        const auto appended = journal->append({text(QStringLiteral("a"), QStringLiteral("一")),
                                               text(QStringLiteral("b"), QStringLiteral("二")),
                                               text(QStringLiteral("c"), QStringLiteral("三"))},
                                              QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(appended.hasValue());
        a = appended->at(0).seq;
        b = appended->at(1).seq;
        c = appended->at(2).seq;
        journal->advance(a, WebhookJournal::Stage::Counted);
        journal->advance(a, WebhookJournal::Stage::Stored);
        journal->advance(a, WebhookJournal::Stage::Counted); // never back
        journal->advance(b, WebhookJournal::Stage::Replying);
        journal->complete(c);

        const auto read = journal->next(0, 10);
        ASSERT_TRUE(read.hasValue());
        ASSERT_EQ(read->size(), 2) << "a held removal counts for the reader";
        EXPECT_EQ(read->at(0).seq, a);
        EXPECT_EQ(read->at(0).stage, WebhookJournal::Stage::Stored);
        EXPECT_EQ(read->at(1).seq, b);
        EXPECT_EQ(read->at(1).stage, WebhookJournal::Stage::Replying);

        const auto more = journal->append({text(QStringLiteral("d"), QStringLiteral("四"))}, QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(more.hasValue());
        d = more->at(0).seq;
        EXPECT_EQ(calls.load(), 0) << "appends and reads wait for nothing else";
        EXPECT_EQ(stageOnFile(path(), a), int(WebhookJournal::Stage::Received));
        EXPECT_EQ(stageOnFile(path(), b), int(WebhookJournal::Stage::Received));
        EXPECT_EQ(stageOnFile(path(), c), int(WebhookJournal::Stage::Received));

        ASSERT_TRUE(journal->flush().hasValue());
        EXPECT_EQ(calls.load(), 1) << "one flush, one prerequisite for all of them";
        EXPECT_EQ(stageOnFile(path(), a), int(WebhookJournal::Stage::Stored));
        EXPECT_EQ(stageOnFile(path(), b), int(WebhookJournal::Stage::Replying));
        EXPECT_EQ(stageOnFile(path(), c), -1);
        EXPECT_EQ(journal->waiting(), 3);

        // Made after the flush: they wait for the next one, or for the close.
        journal->advance(d, WebhookJournal::Stage::Counted);
        journal->complete(b);
        EXPECT_EQ(stageOnFile(path(), d), int(WebhookJournal::Stage::Received));
        EXPECT_EQ(stageOnFile(path(), b), int(WebhookJournal::Stage::Replying));
    } // closed without a flush, as at a quit

    EXPECT_EQ(calls.load(), 2) << "the close wrote them after their prerequisite";
    EXPECT_EQ(stageOnFile(path(), d), int(WebhookJournal::Stage::Counted));
    EXPECT_EQ(stageOnFile(path(), b), -1);
    auto journal = open();
    EXPECT_EQ(journal->waiting(), 2);
    const auto read = journal->next(0, 10);
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read->size(), 2);
    EXPECT_EQ(read->at(0).seq, a);
    EXPECT_EQ(read->at(0).stage, WebhookJournal::Stage::Stored);
    EXPECT_EQ(read->at(1).seq, d);
    EXPECT_EQ(read->at(1).stage, WebhookJournal::Stage::Counted);
}

// A held mark that no flush takes along is written by itself after a while, so
// that an event waiting long for its answer (the model) keeps its steps.
TEST_F(WebhookJournalTest, AHeldMarkThatNoFlushTakesIsWrittenByItself)
{
    std::atomic<int> calls{0}; // before the journal: its close may still call the prerequisite
    auto journal = open();
    journal->setPrerequisite([&]() -> DatabaseResult {
        ++calls;
        return {};
    });
    const auto appended = journal->append({text(QStringLiteral("a"), QStringLiteral("一"))}, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(appended.hasValue());
    const qint64 a = appended->at(0).seq;
    journal->advance(a, WebhookJournal::Stage::Stored);
    // Waits for the write itself, up to far longer than the linger.
    for (int i = 0; i < 2000 && stageOnFile(path(), a) != int(WebhookJournal::Stage::Stored); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stageOnFile(path(), a), int(WebhookJournal::Stage::Stored));
    EXPECT_GE(calls.load(), 1) << "after the prerequisite, as with a flush";
}

// How many events the journal file itself holds now (read through a
// connection of its own), or -2 when it cannot be read.
qint64 rowsOnFile(const QString &file)
{
    return TestSupport::fileCount(file, "SELECT COUNT(*) FROM events");
}

// Waits, with a generous bound, for what another thread is about to do.
bool eventually(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The journal's syncs of its log, in turn: each planned one may be held until
// released and may fail; every sync is a real one of the file unless it fails.
class SyncPlan
{
public:
    struct Call
    {
        bool hold = false;
        int error = 0;
        Latch entered;
        Latch release;
    };

    explicit SyncPlan(std::size_t planned)
    {
        for (std::size_t i = 0; i < planned; ++i)
            m_calls.push_back(std::make_unique<Call>());
    }
    Call &operator[](std::size_t i) { return *m_calls.at(i); }
    int count() const { return m_count.load(); }

    WebhookJournal::LogSync sync()
    {
        return [this](int fd) -> int {
            const std::size_t n = std::size_t(m_count++);
            if (n < m_calls.size()) {
                Call &call = *m_calls[n];
                call.entered.open();
                if (call.hold)
                    call.release.wait();
                if (call.error != 0)
                    return call.error;
            }
            return ::fdatasync(fd) == 0 ? 0 : errno;
        };
    }

private:
    std::vector<std::unique_ptr<Call>> m_calls;
    std::atomic<int> m_count{0};
};

// What one caller of the journal was told.
struct Told
{
    std::atomic<int> times{0};
    std::optional<bool> ok;
    QString error;
    QList<WebhookJournal::Appended> appended;
    std::function<void()> then; // run when told, before the latch opens
    Latch latch;
};

void appendThen(WebhookJournal &journal, Told &told, const QStringList &ids)
{
    QList<LineEvent> events;
    for (const QString &id : ids)
        events.append(text(id, id));
    journal.appendThen(events, QDateTime::currentDateTimeUtc(),
                       [&told](DatabaseExpected<QList<WebhookJournal::Appended>> answer) {
                           told.ok = answer.hasValue();
                           if (answer)
                               told.appended = *answer;
                           else
                               told.error = answer.error().message;
                           if (told.then)
                               told.then();
                           ++told.times;
                           told.latch.open();
                       });
}

QStringList idsOf(const DatabaseExpected<QList<WebhookJournal::Entry>> &read)
{
    QStringList ids;
    if (read) {
        for (const auto &entry : *read)
            ids.append(entry.event.webhookEventId.value_or(QString()));
    }
    return ids;
}

// A commit does not wait for the disk, and its callers are told only once a
// sync of the log that began after it has ended: the next appends are committed
// while a sync runs, and wait for the next one. A read is told the same way,
// after the appends it saw; a flush once its marks are synced, and its
// prerequisite still runs before they are committed.
TEST_F(WebhookJournalTest, CallersAreToldOnlyAfterASyncThatBeganAfterTheirCommit)
{
    SyncPlan plan(3);
    plan[0].hold = plan[1].hold = plan[2].hold = true;
    std::atomic<qint64> watched{0};
    std::atomic<int> stageBeforeMarks{-2};
    // Before the journal, whose threads tell them.
    Told a, b, read, flushed;
    int bToldBeforeRead = -1;
    DatabaseExpected<QList<WebhookJournal::Entry>> entries = QList<WebhookJournal::Entry>{};
    auto opened = WebhookJournal::open(path(), std::chrono::hours(1)); // only the flush writes the mark
    ASSERT_TRUE(opened.hasValue());
    auto journal = std::move(*opened);
    journal->setLogSync(plan.sync());
    journal->setPrerequisite([&]() -> DatabaseResult {
        if (const qint64 seq = watched.load())
            stageBeforeMarks = stageOnFile(path(), seq);
        return {};
    });

    appendThen(*journal, a, {QStringLiteral("a")});
    ASSERT_TRUE(plan[0].entered.wait());
    EXPECT_EQ(rowsOnFile(path()), 1) << "committed before its sync";
    appendThen(*journal, b, {QStringLiteral("b")});
    ASSERT_TRUE(eventually([&] { return rowsOnFile(path()) == 2; })) << "committed while the sync runs";
    EXPECT_EQ(a.times.load(), 0) << "not told before its sync ended";
    EXPECT_EQ(b.times.load(), 0);

    plan[0].release.open();
    ASSERT_TRUE(a.latch.wait());
    EXPECT_EQ(a.ok, true);
    ASSERT_TRUE(plan[1].entered.wait()) << "b waits for a sync of its own";
    EXPECT_EQ(b.times.load(), 0) << "the sync that ended began before b's commit";

    // A read whose first event is b waits for b's sync.
    const qint64 aSeq = a.appended.at(0).seq;
    journal->nextThen(aSeq, 10, [&](DatabaseExpected<QList<WebhookJournal::Entry>> answer) {
        bToldBeforeRead = b.times.load();
        entries = std::move(answer);
        ++read.times;
        read.latch.open();
    });
    plan[1].release.open();
    ASSERT_TRUE(b.latch.wait());
    EXPECT_EQ(b.ok, true);
    ASSERT_TRUE(read.latch.wait());
    EXPECT_EQ(idsOf(entries), (QStringList{QStringLiteral("b")}));
    EXPECT_EQ(bToldBeforeRead, 1) << "a read is told after the appends it saw";

    watched = aSeq;
    journal->advance(aSeq, WebhookJournal::Stage::Stored);
    journal->flushThen([&](DatabaseResult result) {
        flushed.ok = result.hasValue();
        ++flushed.times;
        flushed.latch.open();
    });
    ASSERT_TRUE(plan[2].entered.wait());
    EXPECT_EQ(stageBeforeMarks.load(), int(WebhookJournal::Stage::Received)) << "the prerequisite ran first";
    EXPECT_EQ(stageOnFile(path(), aSeq), int(WebhookJournal::Stage::Stored));
    EXPECT_EQ(flushed.times.load(), 0) << "a flush is told once its marks are synced";
    plan[2].release.open();
    ASSERT_TRUE(flushed.latch.wait());
    EXPECT_EQ(flushed.ok, true);

    journal.reset();
    EXPECT_EQ(a.times.load(), 1);
    EXPECT_EQ(b.times.load(), 1);
    EXPECT_EQ(read.times.load(), 1);
    EXPECT_EQ(flushed.times.load(), 1);
}

// A wait for the prerequisite alone is told once a run of it that began after
// the call has ended, with that run's outcome, and not later: the marks the
// round took are committed after it and go on to the disk without holding the
// caller up. One that comes while a run is under way waits for the next. A
// journal without a prerequisite has nothing to wait for and tells at once.
TEST_F(WebhookJournalTest, AWaitForThePrerequisiteIsToldWhenItEndsWithoutWaitingForTheMarks)
{
    SyncPlan syncs(2);
    syncs[1].hold = true; // the one after the append's: the marks' commit
    PrerequisitePlan rounds;
    rounds[1].fail = true;
    const auto waitFor = [](WebhookJournal &journal, Told &told) {
        journal.prerequisiteThen([&told](DatabaseResult result) {
            told.ok = result.hasValue();
            if (!result)
                told.error = result.error().message;
            ++told.times;
            told.latch.open();
        });
    };
    Told first, second, bare;
    {
        auto opened = WebhookJournal::open(path(), std::chrono::hours(1)); // only rounds write marks
        ASSERT_TRUE(opened.hasValue());
        auto journal = std::move(*opened);
        journal->setLogSync(syncs.sync());
        journal->setPrerequisite([&] { return rounds.meet(); });
        const auto appended = journal->append({text(QStringLiteral("a"), QStringLiteral("一"))},
                                              QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(appended.hasValue());
        const qint64 seq = appended->at(0).seq;

        journal->advance(seq, WebhookJournal::Stage::Replying);
        waitFor(*journal, first);
        ASSERT_TRUE(rounds[0].entered.wait());
        waitFor(*journal, second); // while the first round's prerequisite runs
        EXPECT_EQ(first.times.load(), 0) << "not before the prerequisite has ended";
        rounds[0].release.open();
        ASSERT_TRUE(first.latch.wait());
        EXPECT_EQ(first.ok, true);
        ASSERT_TRUE(eventually([&] { return stageOnFile(path(), seq) == int(WebhookJournal::Stage::Replying); }))
            << "the round's mark is committed after it";
        ASSERT_TRUE(syncs[1].entered.wait());
        EXPECT_EQ(second.times.load(), 0) << "a run that began before the call does not count";
        ASSERT_TRUE(rounds[1].entered.wait());
        rounds[1].release.open();
        ASSERT_TRUE(second.latch.wait());
        EXPECT_EQ(second.ok, false);
        EXPECT_EQ(second.error, QStringLiteral("the disk said no"));
        syncs[1].release.open();
    }
    EXPECT_EQ(first.times.load(), 1);
    EXPECT_EQ(second.times.load(), 1);

    auto opened = WebhookJournal::open(path());
    ASSERT_TRUE(opened.hasValue());
    waitFor(**opened, bare);
    EXPECT_EQ(bare.times.load(), 1);
    EXPECT_EQ(bare.ok, true);
}

// A read does not wait for a sync it does not need: it hands out at once the
// events that are on disk and whose appends were told, and stops before the
// first one whose sync has not ended (which comes with a later read). Only a
// read that finds nothing before such an event waits, for the sync that
// covers it, and it is told after that event's append.
TEST_F(WebhookJournalTest, AReadHandsOutAtOnceWhatIsOnDiskAndWaitsOnlyWhenItsFirstEventIsNot)
{
    SyncPlan plan(2);
    plan[1].hold = true;
    Told a, b, c, early, waiting, after;
    std::atomic<int> bToldBeforeWaiting{-1};
    DatabaseExpected<QList<WebhookJournal::Entry>> earlyEntries = QList<WebhookJournal::Entry>{};
    DatabaseExpected<QList<WebhookJournal::Entry>> waitingEntries = QList<WebhookJournal::Entry>{};
    DatabaseExpected<QList<WebhookJournal::Entry>> afterEntries = QList<WebhookJournal::Entry>{};
    auto journal = open();
    journal->setLogSync(plan.sync());
    const auto read = [&](qint64 afterSeq, Told &told, DatabaseExpected<QList<WebhookJournal::Entry>> &into,
                          std::function<void()> then = {}) {
        journal->nextThen(afterSeq, 10, [&told, &into, then](DatabaseExpected<QList<WebhookJournal::Entry>> answer) {
            if (then)
                then();
            into = std::move(answer);
            ++told.times;
            told.latch.open();
        });
    };

    appendThen(*journal, a, {QStringLiteral("a")});
    ASSERT_TRUE(a.latch.wait());
    appendThen(*journal, b, {QStringLiteral("b1"), QStringLiteral("b2")});
    ASSERT_TRUE(plan[1].entered.wait());
    appendThen(*journal, c, {QStringLiteral("c")});
    ASSERT_TRUE(eventually([&] { return rowsOnFile(path()) == 4; })) << "b and c committed, their sync held";

    read(0, early, earlyEntries);
    ASSERT_TRUE(early.latch.wait()) << "not held up by the sync under way";
    EXPECT_EQ(idsOf(earlyEntries), (QStringList{QStringLiteral("a")}));
    EXPECT_EQ(b.times.load(), 0);

    const qint64 aSeq = a.appended.at(0).seq;
    read(aSeq, waiting, waitingEntries, [&] { bToldBeforeWaiting = b.times.load(); });
    // Asked after it, and answered at once.
    Told probe;
    DatabaseExpected<QList<WebhookJournal::Entry>> probeEntries = QList<WebhookJournal::Entry>{};
    read(0, probe, probeEntries);
    ASSERT_TRUE(probe.latch.wait());
    EXPECT_EQ(idsOf(probeEntries), (QStringList{QStringLiteral("a")}));
    // Appended after it: once that is committed, the writer has taken the
    // waiting read, which must not have been answered.
    Told d;
    appendThen(*journal, d, {QStringLiteral("d")});
    ASSERT_TRUE(eventually([&] { return rowsOnFile(path()) == 5; }));
    EXPECT_EQ(waiting.times.load(), 0) << "its first event is not on disk yet";

    plan[1].release.open();
    ASSERT_TRUE(waiting.latch.wait());
    EXPECT_EQ(bToldBeforeWaiting.load(), 1) << "told after the append it hands out";
    // It saw c committed too, and is told after c's sync.
    EXPECT_EQ(idsOf(waitingEntries), (QStringList{QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("c")}));
    EXPECT_EQ(c.times.load(), 1);
    ASSERT_TRUE(d.latch.wait());
    read(aSeq, after, afterEntries);
    ASSERT_TRUE(after.latch.wait());
    EXPECT_EQ(idsOf(afterEntries),
              (QStringList{QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("c"), QStringLiteral("d")}));

    journal.reset();
    EXPECT_EQ(early.times.load(), 1);
    EXPECT_EQ(waiting.times.load(), 1);
    EXPECT_EQ(after.times.load(), 1);
}

// A sync that fails fails the callers of exactly the commits it covered. The
// log is not trusted after it (the kernel may have dropped the pages it could
// not write, and every later frame depends on them): the commits made after it
// reach the disk through the database file, never through a later sync of the
// log that would seem to cover the refused frames too.
TEST_F(WebhookJournalTest, AFailedSyncFailsExactlyItsCommitsAndTheNextOnesGoThroughTheDatabaseFile)
{
    SyncPlan plan(1);
    plan[0].hold = true;
    plan[0].error = EIO;
    Told a, b, c;
    auto journal = open();
    journal->setLogSync(plan.sync());

    const QString alone = m_dir.filePath(QStringLiteral("database-file-alone.sqlite"));
    // What the database file holds by itself, without its log, when b is told.
    b.then = [&] { QFile::copy(path(), alone); };
    appendThen(*journal, a, {QStringLiteral("a1"), QStringLiteral("a2")});
    ASSERT_TRUE(plan[0].entered.wait());
    appendThen(*journal, b, {QStringLiteral("b")});
    ASSERT_TRUE(eventually([&] { return rowsOnFile(path()) == 3; }));
    plan[0].release.open();

    ASSERT_TRUE(a.latch.wait());
    EXPECT_EQ(a.ok, false) << "the sync of its commit failed";
    EXPECT_FALSE(a.error.isEmpty());
    ASSERT_TRUE(b.latch.wait());
    EXPECT_EQ(b.ok, true) << "committed after the failed sync began: not covered by it";
    EXPECT_EQ(rowsOnFile(alone), 3) << "on disk in the database file itself, a's rows with it";

    // LINE sends a's body again: its events are a repetition of what is on disk.
    const auto again = journal->append({text(QStringLiteral("a1"), QStringLiteral("a1")),
                                        text(QStringLiteral("a2"), QStringLiteral("a2"))},
                                       QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(again.hasValue());
    ASSERT_EQ(again->size(), 2);
    EXPECT_TRUE(again->at(0).repeated);
    EXPECT_TRUE(again->at(1).repeated);

    // Then the log is synced as before.
    const int before = plan.count();
    appendThen(*journal, c, {QStringLiteral("c")});
    ASSERT_TRUE(c.latch.wait());
    EXPECT_EQ(c.ok, true);
    EXPECT_GT(plan.count(), before);
    EXPECT_EQ(journal->waiting(), 4);

    journal.reset();
    EXPECT_EQ(a.times.load(), 1);
    EXPECT_EQ(b.times.load(), 1);
    EXPECT_EQ(c.times.load(), 1);
    journal = open();
    EXPECT_EQ(idsOf(journal->next(0, 10)),
              (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b"), QStringLiteral("c")}));
}

// The syncs overlap: a commit made while a sync runs is synced at once by
// another instead of waiting for the first to end. A sync that began later and
// ended first tells no caller, and hands no event to a read, before every sync
// that began before it has ended: nobody hears of a body before a sync that
// covers it has ended, and the callers hear in commit order.
TEST_F(WebhookJournalTest, OverlappingSyncsTellTheirCallersInTheOrderTheyBegan)
{
    SyncPlan plan(3);
    plan[0].hold = plan[2].hold = true;
    Told a, b, c;
    std::mutex orderLock;
    QStringList order;
    for (auto [told, name] : {std::pair{&a, "a"}, std::pair{&b, "b"}, std::pair{&c, "c"}})
        told->then = [&, name] {
            std::lock_guard lock(orderLock);
            order.append(QString::fromLatin1(name));
        };
    auto journal = open();
    journal->setLogSync(plan.sync());

    appendThen(*journal, a, {QStringLiteral("a")});
    ASSERT_TRUE(plan[0].entered.wait());
    appendThen(*journal, b, {QStringLiteral("b")});
    ASSERT_TRUE(plan[1].entered.wait()) << "b's sync begins while a's runs";
    EXPECT_FALSE(b.latch.wait(std::chrono::milliseconds(300))) << "b's sync has ended, a's has not";
    EXPECT_EQ(a.times.load(), 0);
    EXPECT_FALSE(journal->nextAtOnce(0, 10).has_value()) << "a is not handed out before its sync ended";
    appendThen(*journal, c, {QStringLiteral("c")});
    ASSERT_TRUE(plan[2].entered.wait()) << "a third sync beside the first";

    plan[0].release.open();
    ASSERT_TRUE(a.latch.wait());
    ASSERT_TRUE(b.latch.wait());
    EXPECT_EQ(a.ok, true);
    EXPECT_EQ(b.ok, true);
    ASSERT_EQ(a.appended.size(), 1);
    const auto handedOut = journal->nextAtOnce(0, 10);
    ASSERT_TRUE(handedOut.has_value());
    EXPECT_EQ(idsOf(*handedOut), (QStringList{QStringLiteral("a"), QStringLiteral("b")})) << "c's sync still runs";
    EXPECT_EQ(c.times.load(), 0);
    plan[2].release.open();
    ASSERT_TRUE(c.latch.wait());
    EXPECT_EQ(c.ok, true);

    journal.reset();
    EXPECT_EQ(a.times.load(), 1);
    EXPECT_EQ(b.times.load(), 1);
    EXPECT_EQ(c.times.load(), 1);
    {
        std::lock_guard lock(orderLock);
        EXPECT_EQ(order, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    }
    journal = open();
    EXPECT_EQ(idsOf(journal->next(0, 10)), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

// A sync begins beside one under way only once the last to begin has run for
// the lag, or as soon as the running ones end: the commits made meanwhile go
// together in one sync. Here the lag outlasts the test, and the first sync is
// held until the two commits after it are made.
TEST_F(WebhookJournalTest, ASyncBeginsBesideOneUnderWayOnlyOnceThatOneHasRunTheLag)
{
    SyncPlan plan(3);
    plan[0].hold = true;
    Told a, b, c;
    auto journal = open();
    journal->setLogSync(plan.sync());
    journal->setSyncLag(std::chrono::hours(1));

    appendThen(*journal, a, {QStringLiteral("a")});
    ASSERT_TRUE(plan[0].entered.wait());
    appendThen(*journal, b, {QStringLiteral("b")});
    appendThen(*journal, c, {QStringLiteral("c")});
    ASSERT_TRUE(eventually([&] { return rowsOnFile(path()) == 3; })) << "b and c committed while a's sync runs";
    EXPECT_FALSE(plan[1].entered.wait(std::chrono::milliseconds(300))) << "no sync beside a's within the lag";

    plan[0].release.open();
    ASSERT_TRUE(a.latch.wait());
    ASSERT_TRUE(b.latch.wait());
    ASSERT_TRUE(c.latch.wait());
    EXPECT_EQ(a.ok, true);
    EXPECT_EQ(b.ok, true);
    EXPECT_EQ(c.ok, true);
    EXPECT_EQ(plan.count(), 2) << "b and c in one sync, begun as a's ended";
    journal.reset();
    EXPECT_EQ(a.times.load(), 1);
    EXPECT_EQ(b.times.load(), 1);
    EXPECT_EQ(c.times.load(), 1);
}

// The threads of the process now (the journal's included).
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A sync that carries a mark and a text syncs the log beside the text's file,
// both at once, on a thread that stands for as long as the journal does: no
// thread is started for it, and the close ends every thread it began with.
TEST_F(WebhookJournalTest, TheLogIsSyncedBesideTheTextsOnAThreadThatStandsUntilTheClose)
{
    const int before = threadCount();
    auto journal = open();
    const auto first = journal->append({text(QStringLiteral("x"), QStringLiteral("x"))}, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(first.hasValue());
    const int standing = threadCount();

    // The first four syncs (one a lane) are held; of the later ones, each
    // waits until another of them runs beside it.
    constexpr int lanes = 4;
    std::array<Latch, lanes> entered, release;
    std::atomic<int> calls{0};
    std::mutex besideLock;
    std::condition_variable besideChanged;
    int inside = 0;
    bool together = false;
    int threadsTogether = 0;
    QStringList besideFiles;
    journal->setLogSync([&](int fd) -> int {
        const int n = calls++;
        if (n < lanes) {
            entered[std::size_t(n)].open();
            release[std::size_t(n)].wait();
        } else {
            const QString file = QFileInfo(QStringLiteral("/proc/self/fd/") + QString::number(fd)).symLinkTarget();
            std::unique_lock lock(besideLock);
            ++inside;
            besideFiles.append(file.section(u'-', -1));
            if (inside == 2 && !together) {
                together = true;
                threadsTogether = threadCount();
            }
            besideChanged.notify_all();
            besideChanged.wait_for(lock, std::chrono::seconds(20), [&] { return together; });
            --inside;
        }
        return ::fdatasync(fd) == 0 ? 0 : errno;
    });

    std::array<Told, lanes> held;
    for (int i = 0; i < lanes; ++i) {
        appendThen(*journal, held[std::size_t(i)], {QStringLiteral("h") + QString::number(i)});
        ASSERT_TRUE(entered[std::size_t(i)].wait()) << "every lane holds a sync";
    }
    // While every lane is held: a removal's commit and a text's commit, which
    // the next sync takes together.
    journal->complete(first->at(0).seq);
    Latch flushed;
    std::optional<bool> flushOk;
    journal->flushThen([&](DatabaseResult result) {
        flushOk = result.hasValue();
        flushed.open();
    });
    Told added;
    appendThen(*journal, added, {QStringLiteral("t")});
    ASSERT_TRUE(eventually([&] {
        return TestSupport::fileCount(path(), "SELECT COUNT(*) FROM events WHERE eventId = 'x'") == 0
            && TestSupport::fileCount(path(), "SELECT COUNT(*) FROM events WHERE eventId = 't'") == 1;
    })) << "both committed";

    // The first lane's next sync takes both.
    release[0].open();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(besideLock);
        return together;
    })) << "the log's sync and the text's ran at once";
    {
        std::lock_guard lock(besideLock);
        EXPECT_EQ(threadsTogether, standing) << "no thread was started for the log's sync";
        EXPECT_TRUE(besideFiles.contains(QStringLiteral("wal"))) << besideFiles.join(u' ').toStdString();
        EXPECT_TRUE(besideFiles.contains(QStringLiteral("bodies0"))) << besideFiles.join(u' ').toStdString();
    }
    // Told after the syncs that began before theirs.
    for (int i = 1; i < lanes; ++i)
        release[std::size_t(i)].open();
    ASSERT_TRUE(flushed.wait());
    ASSERT_TRUE(added.latch.wait());
    EXPECT_EQ(flushOk, true);
    EXPECT_EQ(added.ok, true);
    for (Told &one : held) {
        ASSERT_TRUE(one.latch.wait());
        EXPECT_EQ(one.ok, true);
    }
    journal.reset();
    EXPECT_EQ(threadCount(), before) << "the close ended the journal's threads";
    journal = open();
    EXPECT_EQ(idsOf(journal->next(0, 10)),
              (QStringList{QStringLiteral("h0"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
                           QStringLiteral("t")}));
}

// A sync that succeeded beside one that failed, and began before the failure
// was known, vouches for nothing: its commits follow frames the failure may
// have dropped, so they reach the disk through the database file, as the
// commits made after the failure do.
TEST_F(WebhookJournalTest, ASyncBesideAFailedOneDoesNotVouchForItsCommits)
{
    SyncPlan plan(2);
    plan[0].hold = true;
    plan[0].error = EIO;
    Told a, b;
    auto journal = open();
    journal->setLogSync(plan.sync());
    const QString alone = m_dir.filePath(QStringLiteral("database-file-alone.sqlite"));
    // What the database file holds by itself, without its log, when b is told.
    b.then = [&] { QFile::copy(path(), alone); };

    appendThen(*journal, a, {QStringLiteral("a")});
    ASSERT_TRUE(plan[0].entered.wait());
    appendThen(*journal, b, {QStringLiteral("b")});
    ASSERT_TRUE(plan[1].entered.wait()) << "b's sync begins while a's runs";
    EXPECT_FALSE(b.latch.wait(std::chrono::milliseconds(300))) << "b's sync has ended, a's has not";
    plan[0].release.open();

    ASSERT_TRUE(a.latch.wait());
    EXPECT_EQ(a.ok, false) << "the sync of its commit failed";
    ASSERT_TRUE(b.latch.wait());
    EXPECT_EQ(b.ok, true);
    EXPECT_EQ(rowsOnFile(alone), 2) << "told once the database file itself held it, not on its own sync's word";

    journal.reset();
    EXPECT_EQ(a.times.load(), 1);
    EXPECT_EQ(b.times.load(), 1);
    journal = open();
    EXPECT_EQ(idsOf(journal->next(0, 10)), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

int writeHeldOnce(ShimFile &file, const void *data, int amount, sqlite3_int64 offset);

// A checkpoint of another connection held while it copies the log: that
// connection opens the file through a shim of the system's file layer whose
// first write to the database file waits until released. Meanwhile the
// checkpoint holds the log's checkpoint lock, and only that one.
class HeldCheckpoint
{
public:
    explicit HeldCheckpoint(const QString &file)
    {
        s_held = this;
        m_opened = sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE, m_layer.name())
                == SQLITE_OK
            && sqlite3_exec(m_db, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldCheckpoint()
    {
        release();
        if (m_thread.joinable())
            m_thread.join();
        sqlite3_close(m_db);
        s_held = nullptr;
    }

    // Starts a passive checkpoint; true once it is held inside its copy.
    bool start()
    {
        if (!m_opened)
            return false;
        m_thread = std::thread([this] {
            m_result = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        });
        return m_writing.wait();
    }
    void release() { m_release.open(); }
    int finish()
    {
        release();
        if (m_thread.joinable())
            m_thread.join();
        return m_result;
    }

private:
    friend int writeHeldOnce(ShimFile &, const void *, int, sqlite3_int64);

    static inline HeldCheckpoint *s_held = nullptr;
    FileLayerShim<&writeHeldOnce> m_layer{"held-checkpoint", false};
    sqlite3 *m_db = nullptr;
    bool m_opened = false;
    std::thread m_thread;
    int m_result = -1;
    Latch m_writing;
    Latch m_release;
};

int writeHeldOnce(ShimFile &file, const void *data, int amount, sqlite3_int64 offset)
{
    HeldCheckpoint *held = HeldCheckpoint::s_held;
    if ((file.flags & SQLITE_OPEN_MAIN_DB) != 0 && held && !held->m_writing.isOpen()) {
        held->m_writing.open();
        held->m_release.wait(std::chrono::seconds(60));
    }
    return file.real->pMethods->xWrite(file.real, data, amount, offset);
}

// Writes to a log fail while `failingLogWrites` is set: a commit then fails and
// SQLite takes its rows back.
std::atomic<bool> failingLogWrites{false};

int writeUnlessFailingLog(ShimFile &file, const void *data, int amount, sqlite3_int64 offset)
{
    if ((file.flags & SQLITE_OPEN_WAL) != 0 && failingLogWrites.load())
        return SQLITE_IOERR_WRITE;
    return file.real->pMethods->xWrite(file.real, data, amount, offset);
}

// A commit that fails (a full disk, say) takes its rows back, and SQLite gives
// their sequence numbers to the next rows. A read in between (the processor
// reads again after a failed append) finds nothing new; the event that then
// takes the failed one's number is still handed out only after its own sync.
TEST_F(WebhookJournalTest, AnEventOnTheNumberOfAFailedCommitIsHandedOutOnlyAfterItsSync)
{
    // The journal's own connection opens the file through the default layer.
    const FileLayerShim<&writeUnlessFailingLog> layer("failing-log-writes", true);
    auto journal = open();
    ASSERT_TRUE(journal);
    const auto first = journal->append({text(QStringLiteral("a"), QStringLiteral("a"))}, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(first.hasValue() && first->size() == 1);
    const qint64 aSeq = first->at(0).seq;

    failingLogWrites = true;
    const auto failed = journal->append({text(QStringLiteral("b"), QStringLiteral("b"))}, QDateTime::currentDateTimeUtc());
    failingLogWrites = false;
    EXPECT_FALSE(failed.hasValue()) << "its commit could not write the log";
    EXPECT_EQ(idsOf(journal->next(aSeq, 10)), QStringList{});

    SyncPlan plan(1);
    plan[0].hold = true;
    journal->setLogSync(plan.sync());
    Told c, read;
    DatabaseExpected<QList<WebhookJournal::Entry>> entries = QList<WebhookJournal::Entry>{};
    appendThen(*journal, c, {QStringLiteral("c")});
    ASSERT_TRUE(plan[0].entered.wait());
    ASSERT_TRUE(eventually([&] { return rowsOnFile(path()) == 2; }));
    journal->nextThen(aSeq, 10, [&](DatabaseExpected<QList<WebhookJournal::Entry>> answer) {
        entries = std::move(answer);
        ++read.times;
        read.latch.open();
    });
    EXPECT_FALSE(read.latch.wait(std::chrono::milliseconds(300))) << "handed out before its sync ended";
    plan[0].release.open();
    ASSERT_TRUE(c.latch.wait());
    EXPECT_EQ(c.ok, true);
    ASSERT_TRUE(read.latch.wait());
    EXPECT_EQ(idsOf(entries), QStringList{QStringLiteral("c")});
    ASSERT_EQ(c.appended.size(), 1);
    EXPECT_EQ(c.appended.at(0).seq, aSeq + 1) << "the failed commit's number, given again";
    journal.reset();
}

// Writes to a log wait while `heldLogWrites` is set, until it is cleared: the
// writer is then stuck inside a commit.
std::atomic<bool> heldLogWrites{false};
Latch logWriteHeld;

int writeUnlessHeldLog(ShimFile &file, const void *data, int amount, sqlite3_int64 offset)
{
    if ((file.flags & SQLITE_OPEN_WAL) != 0 && heldLogWrites.load()) {
        logWriteHeld.open();
        while (heldLogWrites.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return file.real->pMethods->xWrite(file.real, data, amount, offset);
}

// A read of events that are on disk does not wait for the writer, which may be
// busy with the next appends' commit (or a slow disk's write): it is answered
// at once, with every mark and removal made before it, and still stops before
// an event whose commit has not ended.
TEST_F(WebhookJournalTest, AReadOfWhatIsOnDiskDoesNotWaitForTheWritersCommit)
{
    const FileLayerShim<&writeUnlessHeldLog> layer("held-log-writes", true);
    auto opened = WebhookJournal::open(path(), std::chrono::hours(1)); // marks stay held
    ASSERT_TRUE(opened.hasValue());
    auto journal = std::move(*opened);
    const auto first = journal->append({text(QStringLiteral("a"), QStringLiteral("a")),
                                        text(QStringLiteral("b"), QStringLiteral("b")),
                                        text(QStringLiteral("c"), QStringLiteral("c"))},
                                       QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(first.hasValue() && first->size() == 3);
    journal->complete(first->at(0).seq);
    journal->advance(first->at(1).seq, WebhookJournal::Stage::Stored);

    heldLogWrites = true;
    Told d, read;
    DatabaseExpected<QList<WebhookJournal::Entry>> entries = QList<WebhookJournal::Entry>{};
    appendThen(*journal, d, {QStringLiteral("d")});
    ASSERT_TRUE(logWriteHeld.wait()) << "the writer is inside d's commit";
    journal->nextThen(0, 10, [&](DatabaseExpected<QList<WebhookJournal::Entry>> answer) {
        entries = std::move(answer);
        ++read.times;
        read.latch.open();
    });
    const bool answered = read.latch.wait(std::chrono::seconds(2));
    heldLogWrites = false;
    ASSERT_TRUE(answered) << "waited for the writer";
    EXPECT_EQ(idsOf(entries), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    ASSERT_TRUE(entries.hasValue() && entries->size() == 2);
    EXPECT_EQ(entries->at(0).stage, WebhookJournal::Stage::Stored);
    EXPECT_EQ(entries->at(1).stage, WebhookJournal::Stage::Received);
    EXPECT_EQ(entries->at(0).event.message->text, QStringLiteral("b"));

    ASSERT_TRUE(d.latch.wait());
    EXPECT_EQ(d.ok, true);
    EXPECT_EQ(idsOf(journal->next(first->at(2).seq, 10)), QStringList{QStringLiteral("d")});
    // Read again from the beginning (a new run of the reader): what was
    // handed out comes again, from the file, with its mark.
    Told again;
    journal->nextThen(0, 10, [&](DatabaseExpected<QList<WebhookJournal::Entry>> answer) {
        entries = std::move(answer);
        again.latch.open();
    });
    ASSERT_TRUE(again.latch.wait());
    EXPECT_EQ(idsOf(entries), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    ASSERT_TRUE(entries.hasValue() && entries->size() == 3);
    EXPECT_EQ(entries->at(0).stage, WebhookJournal::Stage::Stored);
    journal.reset();
    EXPECT_EQ(read.times.load(), 1);
}

// More events than the journal keeps in memory for its reads, while the reader
// falls further and further behind and then catches up: they are all read,
// once and in order, with their marks, by reads that go to memory while it
// holds what they need and to the file for the rest.
TEST_F(WebhookJournalTest, EventsBeyondWhatMemoryKeepsAreReadOnceInOrderWithTheirMarks)
{
    constexpr int total = 4 * int(WebhookJournal::keptEvents);
    constexpr int perBody = 100;
    auto opened = WebhookJournal::open(path(), std::chrono::hours(1));
    ASSERT_TRUE(opened.hasValue());
    auto journal = std::move(*opened);
    QStringList expected;
    QStringList ids;
    qint64 after = 0;
    bool marksRight = true;
    // One read of up to 64; false once it finds nothing.
    const auto readOn = [&]() -> bool {
        Told told;
        DatabaseExpected<QList<WebhookJournal::Entry>> entries = QList<WebhookJournal::Entry>{};
        journal->nextThen(after, 64, [&](DatabaseExpected<QList<WebhookJournal::Entry>> answer) {
            entries = std::move(answer);
            told.latch.open();
        });
        if (!told.latch.wait() || !entries.hasValue())
            return false;
        for (const auto &entry : *entries) {
            const int i = entry.event.webhookEventId->toInt();
            marksRight = marksRight
                && entry.stage == (i % 5 == 1 ? WebhookJournal::Stage::Counted : WebhookJournal::Stage::Received);
            ids.append(*entry.event.webhookEventId);
            after = entry.seq;
        }
        return !entries->isEmpty();
    };
    for (int body = 0; body * perBody < total; ++body) {
        QList<LineEvent> events;
        for (int i = body * perBody; i < std::min(total, (body + 1) * perBody); ++i)
            events.append(text(QString::number(i), QString::number(i)));
        const auto appended = journal->append(events, QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(appended.hasValue());
        // Every seventh completed and every fifth marked before it is read.
        for (int k = 0; k < appended->size(); ++k) {
            const int i = body * perBody + k;
            if (i % 7 == 3)
                journal->complete(appended->at(k).seq);
            else
                expected.append(QString::number(i));
            if (i % 5 == 1)
                journal->advance(appended->at(k).seq, WebhookJournal::Stage::Counted);
        }
        // 100 in, 64 out: the reader falls behind by more than memory holds.
        (void)readOn();
    }
    for (int reads = 0; reads < total && readOn(); ++reads) {
    }
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(marksRight);
}

// SQLite refuses a checkpoint at once, whatever its busy timeout, while another
// connection's checkpoint holds the log (the checkpoint thread's pass does so
// often under load): the repair after a failed sync waits for it to end and
// then puts the next commits on disk, instead of failing them.
TEST_F(WebhookJournalTest, TheRepairAfterAFailedSyncWaitsForACheckpointUnderWay)
{
    SyncPlan plan(1);
    plan[0].error = EIO;
    Told a, b;
    auto journal = open();
    ASSERT_TRUE(journal->append({text(QStringLiteral("x"), QStringLiteral("x"))}, QDateTime::currentDateTimeUtc())
                    .hasValue()); // frames in the log for the other checkpoint to copy
    HeldCheckpoint other(path());
    ASSERT_TRUE(other.start());
    journal->setLogSync(plan.sync());

    appendThen(*journal, a, {QStringLiteral("a")});
    ASSERT_TRUE(a.latch.wait());
    EXPECT_EQ(a.ok, false) << "the sync of its commit failed";
    appendThen(*journal, b, {QStringLiteral("b")});
    EXPECT_FALSE(b.latch.wait(std::chrono::milliseconds(500))) << "not failed while the other checkpoint runs";
    EXPECT_EQ(other.finish(), SQLITE_OK);

    ASSERT_TRUE(b.latch.wait());
    EXPECT_EQ(b.ok, true) << "on disk through the database file once the other checkpoint ended";
    journal.reset();
    EXPECT_EQ(b.times.load(), 1);
    journal = open();
    EXPECT_EQ(idsOf(journal->next(0, 10)),
              (QStringList{QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("b")}));
}

// Closing while a sync is under way: the close commits the held marks, waits
// for the syncs, and every caller is told exactly once, those of commits made
// meanwhile too.
TEST_F(WebhookJournalTest, AJournalClosedWhileASyncRunsTellsEveryCallerOnce)
{
    SyncPlan plan(2);
    plan[1].hold = true;
    Told a, b;
    auto opened = WebhookJournal::open(path(), std::chrono::hours(1)); // only the close writes the mark
    ASSERT_TRUE(opened.hasValue());
    auto journal = std::move(*opened);
    journal->setLogSync(plan.sync());
    const auto first = journal->append({text(QStringLiteral("e"), QStringLiteral("e"))}, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(first.hasValue());
    const qint64 e = first->at(0).seq;
    journal->advance(e, WebhookJournal::Stage::Counted);

    appendThen(*journal, a, {QStringLiteral("a")});
    ASSERT_TRUE(plan[1].entered.wait());
    appendThen(*journal, b, {QStringLiteral("b")});
    ASSERT_TRUE(eventually([&] { return rowsOnFile(path()) == 3; }));

    std::thread closer([closing = std::move(journal)]() mutable { closing.reset(); });
    EXPECT_TRUE(eventually([&] { return stageOnFile(path(), e) == int(WebhookJournal::Stage::Counted); }))
        << "the close has begun: it wrote the held mark";
    EXPECT_EQ(a.times.load() + b.times.load(), 0);
    plan[1].release.open();
    closer.join();

    EXPECT_EQ(a.times.load(), 1);
    EXPECT_EQ(b.times.load(), 1);
    EXPECT_EQ(a.ok, true);
    EXPECT_EQ(b.ok, true);
    journal = open();
    const auto read = journal->next(0, 10);
    EXPECT_EQ(idsOf(read), (QStringList{QStringLiteral("e"), QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_TRUE(read.hasValue() && !read->isEmpty());
    EXPECT_EQ(read->at(0).stage, WebhookJournal::Stage::Counted);
}

// The log is folded into the database file beside the writer's commits, here
// several times over (the events' texts lie in the bodies' files, so the log
// fills with the rows of many small commits): nothing is lost, doubled or
// reordered by it, and the marks and removals made meanwhile stay.
TEST_F(WebhookJournalTest, CheckpointsBesideTheCommitsLoseAndReorderNothing)
{
    constexpr int most = 12000;
    constexpr int wave = 8; // appends in flight at once
    const QString words(3000, QChar(u'字')); // about 9 KB
    std::vector<qint64> seqs(most, 0);
    std::mutex lock;
    std::condition_variable changed;
    int told = 0;
    int failed = 0;
    int bodies = 0;
    const QString alone = m_dir.filePath(QStringLiteral("database-file-alone.sqlite"));
    const auto checkpointed = [&] {
        QFile::remove(alone);
        return QFile::copy(path(), alone) && rowsOnFile(alone) > 0;
    };
    auto journal = open();
    // Until the checkpoint thread has copied the log into the database file
    // twice over (its rows there once, and more of them later).
    qint64 rowsAtFirst = -1;
    while (bodies < most) {
        for (int k = 0; k < wave; ++k, ++bodies) {
            journal->appendThen({text(QString::number(bodies), words)}, QDateTime::currentDateTimeUtc(),
                                [&, i = bodies](DatabaseExpected<QList<WebhookJournal::Appended>> answer) {
                                    std::lock_guard state(lock);
                                    if (answer && answer->size() == 1)
                                        seqs[std::size_t(i)] = answer->at(0).seq;
                                    else
                                        ++failed;
                                    ++told;
                                    changed.notify_all();
                                });
        }
        {
            std::unique_lock wait(lock);
            ASSERT_TRUE(changed.wait_for(wait, std::chrono::seconds(30), [&] { return told == bodies; }));
        }
        if (bodies % (8 * wave) != 0 || !checkpointed())
            continue;
        if (rowsAtFirst < 0)
            rowsAtFirst = rowsOnFile(alone);
        else if (rowsOnFile(alone) > rowsAtFirst)
            break;
    }
    EXPECT_GT(rowsAtFirst, 0) << "the database file itself holds events while the journal is open: a checkpoint ran";
    EXPECT_LT(bodies, most) << "a second checkpoint ran within " << most << " appends";
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(std::is_sorted(seqs.cbegin(), seqs.cbegin() + bodies)) << "in the order they came";
    for (int i = 0; i < bodies; i += 3)
        journal->complete(seqs[std::size_t(i)]);
    journal->advance(seqs[1], WebhookJournal::Stage::Stored);
    ASSERT_TRUE(journal->flush().hasValue());
    EXPECT_EQ(journal->waiting(), bodies - (bodies + 2) / 3);

    journal.reset();
    journal = open();
    QStringList expected;
    for (int i = 0; i < bodies; ++i) {
        if (i % 3 != 0)
            expected.append(QString::number(i));
    }
    const auto read = journal->next(0, bodies);
    EXPECT_EQ(idsOf(read), expected);
    ASSERT_TRUE(read.hasValue() && !read->isEmpty());
    EXPECT_EQ(read->at(0).stage, WebhookJournal::Stage::Stored);
    EXPECT_EQ(read->at(0).event.message->text, words);
}

// How many times the write-ahead log of `file` has started over (the
// checkpoint sequence in its header), or -1 while it has no header.
qint64 logRestarts(const QString &file)
{
    QFile log(file + QStringLiteral("-wal"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray header = log.read(32);
    if (header.size() < 32)
        return -1;
    const auto *bytes = reinterpret_cast<const unsigned char *>(header.constData());
    return (qint64(bytes[12]) << 24) | (qint64(bytes[13]) << 16) | (qint64(bytes[14]) << 8) | qint64(bytes[15]);
}

// A stream of appends that never lets the writer rest: no passive checkpoint
// copies all of the log while commits keep coming, so the log must be started
// over by the checkpoint thread, or it grows for as long as the stream lasts.
// What was told committed before and after a start-over is all read back.
TEST_F(WebhookJournalTest, TheLogStartsOverWhileAppendsKeepComing)
{
    constexpr int inFlight = 64;
    // The texts go to the bodies' files; the log holds the rows alone, a few
    // frames a commit, and reached its bound after 4,000 to 16,000 appends in
    // runs on a loaded machine: the stream ends at the first start-over, and
    // gets room far past that.
    constexpr int most = 100000;
    const QString words(300, QChar(u'字'));
    std::mutex lock;
    std::condition_variable changed;
    int sent = 0;
    int told = 0;
    int failed = 0;
    std::vector<qint64> seqs(most, 0);
    // After what its callers touch: closed first, whatever ends the test.
    auto journal = open();
    ASSERT_TRUE(journal->append({text(QStringLiteral("first"), words)}, QDateTime::currentDateTimeUtc()).hasValue());
    const qint64 restartsAtFirst = logRestarts(path());
    ASSERT_GE(restartsAtFirst, 0);
    qint64 restarts = restartsAtFirst;
    for (; sent < most; ++sent) {
        {
            std::unique_lock wait(lock);
            ASSERT_TRUE(changed.wait_for(wait, std::chrono::seconds(30), [&] { return sent - told < inFlight; }));
        }
        // Looked at while appends are still in flight.
        if (sent % 100 == 0 && (restarts = logRestarts(path())) > restartsAtFirst)
            break;
        journal->appendThen({text(QString::number(sent), words)}, QDateTime::currentDateTimeUtc(),
                            [&, i = sent](DatabaseExpected<QList<WebhookJournal::Appended>> answer) {
                                std::lock_guard state(lock);
                                if (answer && answer->size() == 1)
                                    seqs[std::size_t(i)] = answer->at(0).seq;
                                else
                                    ++failed;
                                ++told;
                                changed.notify_all();
                            });
    }
    {
        std::unique_lock wait(lock);
        ASSERT_TRUE(changed.wait_for(wait, std::chrono::seconds(60), [&] { return told == sent; }));
    }
    EXPECT_GT(restarts, restartsAtFirst) << "the log started over within " << sent << " appends";
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(std::is_sorted(seqs.cbegin(), seqs.cbegin() + sent));

    journal.reset();
    journal = open();
    QStringList expected{QStringLiteral("first")};
    for (int i = 0; i < sent; ++i)
        expected.append(QString::number(i));
    const auto read = journal->next(0, sent + 1);
    EXPECT_EQ(idsOf(read), expected);
}

} // namespace

// ---- the stored text of an event ---------------------------------------------------

#include "core/line/LineWebhookBody.h"

#include <QJsonDocument>

namespace {

// A record of the bodies' files as the journal writes it: its header (magic,
// length of the text, checksum of the text, a spare word, the event's number,
// its receive time), then the text.
struct BodyRecordHeader
{
    quint32 magic = 0;
    quint32 length = 0;
    quint32 checksum = 0;
    quint32 unused = 0;
    qint64 seq = 0;
    qint64 receivedAtMs = 0;
};

// What the row of the event at `seq` says (through a connection of its own):
// the text kept in the table and where in the bodies' files its text lies (-1:
// nowhere).
struct StoredRow
{
    QByteArray inTable;
    qint64 body = -1;
};
std::optional<StoredRow> rowOnFile(const QString &file, qint64 seq)
{
    sqlite3 *db = nullptr;
    std::optional<StoredRow> row;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT event, body FROM events WHERE seq = ?", -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(statement, 1, seq);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                row = StoredRow{};
                row->inTable = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)),
                                          sqlite3_column_bytes(statement, 0));
                if (sqlite3_column_type(statement, 1) != SQLITE_NULL)
                    row->body = sqlite3_column_int64(statement, 1);
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return row;
}

QString bodiesFile(const QString &journal, qint64 body)
{
    return journal + QStringLiteral("-bodies") + QString::number(body % 2);
}

// The stored text of the event at `seq`: the table's, or the record its row
// points at in the bodies' files (whose header must name the event).
QByteArray textOnFile(const QString &file, qint64 seq)
{
    const auto row = rowOnFile(file, seq);
    if (!row)
        return {};
    if (!row->inTable.isEmpty() || row->body < 0)
        return row->inTable;
    QFile bodies(bodiesFile(file, row->body));
    if (!bodies.open(QIODevice::ReadOnly) || !bodies.seek(row->body / 2))
        return {};
    BodyRecordHeader header;
    if (bodies.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header) || header.seq != seq)
        return {};
    return bodies.read(header.length);
}

// Events of every record kind, as an earlier version of the journal wrote
// them (the fields encoded again), and as a body brings them.
QList<LineEvent> eventsOfEveryKind()
{
    const QByteArray bytes = R"({"destination":"U0","events":[)"
        R"({"type":"message","mode":"active","timestamp":1462629479859,"webhookEventId":"k1","replyToken":"r1",)"
        R"("deliveryContext":{"isRedelivery":true},"source":{"type":"user","userId":"U1"},)"
        R"("message":{"type":"text","id":"1","text":"請問 \"營業\" 時間？\n👍 é","quoteToken":"q"}},)"
        R"({"type":"postback","webhookEventId":"k2","source":{"type":"group","groupId":"G1","userId":"U2"},)"
        R"("postback":{"data":"a=1&b=2","params":{"date":"2026-12-20"}}},)"
        R"({"type":"message","webhookEventId":"k3","source":{"type":"room","roomId":"R1"},)"
        R"("message":{"type":"sticker","id":"2","packageId":"446","stickerId":"1988","stickerResourceType":"STATIC",)"
        R"("keywords":["happy","笑"]}},)"
        R"({"type":"message","webhookEventId":"k4","source":{"type":"user","userId":"U1"},)"
        R"("message":{"type":"file","id":"3","fileName":"報價.pdf","fileSize":2048,"duration":1500,)"
        R"("contentProvider":{"type":"external","originalContentUrl":"https://example.com/a"}}},)"
        R"({"type":"unfollow","source":{"type":"user","userId":"U3"},"timestamp":7}]})";
    const auto body = LineWebhookBody::decode(bytes);
    EXPECT_TRUE(body);
    return body ? body->events : QList<LineEvent>{};
}

// An event is stored as the very text it came in (LINE's bytes, with its keys
// unknown to us), one changed since is stored as it is now, and each reads
// back as the event that was appended.
TEST_F(WebhookJournalTest, EventsAreStoredInTheTextTheyCameInAndReadBackTheSame)
{
    QList<LineEvent> events = eventsOfEveryKind();
    ASSERT_EQ(events.size(), 5);
    for (const LineEvent &event : events)
        ASSERT_TRUE(event.origin);
    LineEvent changed = events.at(1);
    changed.webhookEventId = QStringLiteral("k2-changed");
    events.append(changed);

    auto journal = open();
    const auto appended = journal->append(events, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(appended.hasValue());
    ASSERT_EQ(appended->size(), events.size());
    for (qsizetype i = 0; i < 5; ++i)
        EXPECT_EQ(textOnFile(path(), appended->at(i).seq), events.at(i).origin->json) << i;
    const QByteArray changedText = textOnFile(path(), appended->at(5).seq);
    EXPECT_EQ(changedText, QJsonDocument(changed.toJson()).toJson(QJsonDocument::Compact));

    journal.reset();
    journal = open();
    const auto read = journal->next(0, 10);
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read->size(), events.size());
    for (qsizetype i = 0; i < events.size(); ++i)
        EXPECT_TRUE(read->at(i).event.sameFields(events.at(i))) << i;
    EXPECT_EQ(read->at(5).event.webhookEventId, QStringLiteral("k2-changed"));
}

// A journal file left by an earlier version, whose rows hold each event's
// fields encoded again, reads the same events, in order, and takes new ones
// beside them.
TEST_F(WebhookJournalTest, RowsOfAnEarlierVersionReadTheSame)
{
    const QList<LineEvent> events = eventsOfEveryKind();
    ASSERT_EQ(events.size(), 5);
    open().reset(); // the table, as every version has it
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        sqlite3_stmt *insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO events(eventId, event, receivedAt, stage) VALUES (?, ?, 5, 2)",
                                     -1, &insert, nullptr),
                  SQLITE_OK);
        for (const LineEvent &event : events) {
            const QByteArray id = event.webhookEventId ? event.webhookEventId->toUtf8() : QByteArray();
            const QByteArray text = QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact);
            sqlite3_reset(insert);
            if (event.webhookEventId)
                sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(insert, 1);
            sqlite3_bind_text(insert, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        }
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }

    auto journal = open();
    EXPECT_EQ(journal->waiting(), 5);
    ASSERT_TRUE(journal->append({text(QStringLiteral("new"), QStringLiteral("新的"))}, QDateTime::currentDateTimeUtc())
                    .hasValue());
    // One already waiting is a repetition, as before.
    const auto again = journal->append({events.at(0)}, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(again.hasValue());
    EXPECT_TRUE(again->at(0).repeated);
    const auto read = journal->next(0, 10);
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read->size(), 6);
    for (qsizetype i = 0; i < events.size(); ++i) {
        EXPECT_TRUE(read->at(i).event.sameFields(events.at(i))) << i;
        EXPECT_EQ(read->at(i).stage, WebhookJournal::Stage::Stored);
        EXPECT_EQ(read->at(i).receivedAt.toMSecsSinceEpoch(), 5);
    }
    EXPECT_EQ(read->at(5).event.text(), QStringLiteral("新的"));
}

// A journal file of the version that kept every event's text in its row (no
// `body` column) opens: its waiting events are read with their stages, one of
// them sent again is a repetition, new events go to the bodies' files beside
// them, and after a reopen both kinds read back.
TEST_F(WebhookJournalTest, AJournalOfTheVersionWithTextsInItsRowsOpensAndItsEventsAreHandled)
{
    const QList<LineEvent> events = eventsOfEveryKind();
    ASSERT_EQ(events.size(), 5);
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA journal_mode=WAL;"
                               "CREATE TABLE events("
                               " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                               " eventId TEXT,"
                               " event TEXT NOT NULL,"
                               " receivedAt INTEGER NOT NULL,"
                               " stage INTEGER NOT NULL DEFAULT 0);"
                               "CREATE UNIQUE INDEX events_eventId ON events(eventId) WHERE eventId IS NOT NULL;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt *insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO events(eventId, event, receivedAt, stage) VALUES (?, ?, 7, ?)", -1,
                                     &insert, nullptr),
                  SQLITE_OK);
        for (qsizetype i = 0; i < events.size(); ++i) {
            const LineEvent &event = events.at(i);
            const QByteArray id = event.webhookEventId ? event.webhookEventId->toUtf8() : QByteArray();
            const QByteArray json = event.jsonText();
            sqlite3_reset(insert);
            if (event.webhookEventId)
                sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(insert, 1);
            sqlite3_bind_text(insert, 2, json.constData(), int(json.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, i == 0 ? int(WebhookJournal::Stage::Replying) : 0);
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        }
        sqlite3_finalize(insert);
        sqlite3_close(db); // the last connection: the log is folded into the file
    }

    auto journal = open();
    EXPECT_EQ(journal->waiting(), 5);
    const auto again = journal->append({events.at(2)}, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(again.hasValue());
    EXPECT_TRUE(again->at(0).repeated) << "an earlier version's waiting event is still one";
    const auto added = journal->append({text(QStringLiteral("new"), QStringLiteral("新的"))}, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(added.hasValue());
    ASSERT_EQ(added->size(), 1);
    const auto newRow = rowOnFile(path(), added->at(0).seq);
    ASSERT_TRUE(newRow);
    EXPECT_TRUE(newRow->inTable.isEmpty()) << "a new text is not written into the table";
    EXPECT_GE(newRow->body, 0);

    auto read = journal->next(0, 10);
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read->size(), 6);
    EXPECT_EQ(read->at(0).stage, WebhookJournal::Stage::Replying);
    // Two of the earlier ones are handled before the reopen.
    journal->complete(read->at(0).seq);
    journal->complete(read->at(1).seq);
    ASSERT_TRUE(journal->flush().hasValue());
    journal.reset();

    journal = open();
    EXPECT_EQ(journal->waiting(), 4);
    read = journal->next(0, 10);
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read->size(), 4);
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_TRUE(read->at(i).event.sameFields(events.at(i + 2))) << i;
        EXPECT_EQ(read->at(i).receivedAt.toMSecsSinceEpoch(), 7);
        EXPECT_EQ(read->at(i).stage, WebhookJournal::Stage::Received);
    }
    EXPECT_EQ(read->at(3).event.text(), QStringLiteral("新的"));
}

// A text in the bodies' files that is not there whole (a byte changed, written
// over by another event's record after its file started over, cut short by a
// crash) reads as damaged: that event is dropped, the others read on.
TEST_F(WebhookJournalTest, ATextThatIsNotThereWholeIsDroppedAndBlocksNothing)
{
    enum class Damage { ChangedByte, AnotherEventsRecord, CutShort };
    struct Case
    {
        Damage damage;
        QStringList left;
    };
    const QList<Case> cases{
        {Damage::ChangedByte, {QStringLiteral("b"), QStringLiteral("c")}},
        {Damage::AnotherEventsRecord, {QStringLiteral("b"), QStringLiteral("c")}},
        {Damage::CutShort, {QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.damage));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("intake.sqlite"));
        QList<qint64> seqs;
        {
            auto opened = WebhookJournal::open(file);
            ASSERT_TRUE(opened.hasValue());
            for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
                const auto appended = (*opened)->append({text(id, QString(200, QChar(u'字')))}, QDateTime::currentDateTimeUtc());
                ASSERT_TRUE(appended.hasValue());
                seqs.append(appended->at(0).seq);
            }
        }
        const auto a = rowOnFile(file, seqs.at(0));
        const auto b = rowOnFile(file, seqs.at(1));
        const auto last = rowOnFile(file, seqs.at(2));
        ASSERT_TRUE(a && b && last);
        ASSERT_GE(a->body, 0);
        QFile bodies(bodiesFile(file, a->body));
        ASSERT_TRUE(bodies.open(QIODevice::ReadWrite));
        const QByteArray all = bodies.readAll();
        const qint64 aAt = a->body / 2;
        const qint64 bAt = b->body / 2;
        switch (c.damage) {
        case Damage::ChangedByte:
            ASSERT_TRUE(bodies.seek(aAt + qint64(sizeof(BodyRecordHeader)) + 40));
            bodies.write("#");
            break;
        case Damage::AnotherEventsRecord:
            ASSERT_TRUE(bodies.seek(aAt));
            bodies.write(all.mid(bAt, bAt - aAt)); // b's record where a's lay
            break;
        case Damage::CutShort:
            ASSERT_TRUE(bodies.resize(last->body / 2 + qint64(sizeof(BodyRecordHeader)) + 10));
            break;
        }
        bodies.close();

        auto opened = WebhookJournal::open(file);
        ASSERT_TRUE(opened.hasValue());
        auto journal = *opened;
        EXPECT_EQ(idsOf(journal->next(0, 10)), c.left);
        EXPECT_EQ(journal->waiting(), 2);
        // What comes now is written and read whole.
        ASSERT_TRUE(journal->append({text(QStringLiteral("d"), QStringLiteral("四"))}, QDateTime::currentDateTimeUtc())
                        .hasValue());
        journal.reset();
        opened = WebhookJournal::open(file);
        ASSERT_TRUE(opened.hasValue());
        QStringList expected = c.left;
        expected.append(QStringLiteral("d"));
        EXPECT_EQ(idsOf((*opened)->next(0, 10)), expected);
    }
}

// The bodies' files start over: once no waiting event has its text in the
// other file, the writer begins that one again, so a steady stream of handled
// events keeps them near their bound. A waiting event's text is never written
// over, however long it waits, and reads back after a reopen.
TEST_F(WebhookJournalTest, TheBodiesFilesStartOverOnlyOnceNoWaitingEventIsInThem)
{
    const QString words(3000, QChar(u'字')); // about 9 KB of text
    const auto sizes = [&] {
        return std::pair{QFileInfo(path() + QStringLiteral("-bodies0")).size(),
                         QFileInfo(path() + QStringLiteral("-bodies1")).size()};
    };
    int next = 0;
    // `bytes` of events in bodies of 32, each handled once appended.
    const auto stream = [&](WebhookJournal &journal, qint64 bytes) {
        for (qint64 written = 0; written < bytes;) {
            QList<LineEvent> body;
            for (int i = 0; i < 32; ++i)
                body.append(text(QStringLiteral("s") + QString::number(next++), words));
            const auto appended = journal.append(body, QDateTime::currentDateTimeUtc());
            if (!appended || appended->size() != body.size())
                return false;
            for (const auto &one : *appended)
                journal.complete(one.seq);
            if (!journal.flush())
                return false;
            written += 32 * 9000;
        }
        return true;
    };
    constexpr qint64 bound = WebhookJournal::bodyFileBound;
    auto journal = open();
    const auto kept = journal->append({text(QStringLiteral("kept"), QStringLiteral("久候"))}, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(kept.hasValue());
    ASSERT_TRUE(stream(*journal, 3 * bound));
    const auto [first0, first1] = sizes();
    EXPECT_GT(first0 + first1, 5 * bound / 2) << "the file of a waiting text is not started over";
    journal.reset();
    journal = open();
    EXPECT_EQ(idsOf(journal->next(0, 10)), QStringList{QStringLiteral("kept")});

    journal->complete(kept->at(0).seq);
    ASSERT_TRUE(journal->flush().hasValue());
    ASSERT_TRUE(stream(*journal, 3 * bound));
    const auto [then0, then1] = sizes();
    // Each file may pass its bound by a commit's texts at most.
    constexpr qint64 commitBytes = 32 * 9200;
    EXPECT_LE(then0 + then1, first0 + first1 + 2 * commitBytes) << "started over, not grown by another " << 3 * bound;
    // The last ones wait across a reopen, their texts in a file begun again.
    const auto last = journal->append({text(QStringLiteral("last1"), words), text(QStringLiteral("last2"), words)},
                                      QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(last.hasValue());
    journal.reset();
    journal = open();
    const auto read = journal->next(0, 10);
    EXPECT_EQ(idsOf(read), (QStringList{QStringLiteral("last1"), QStringLiteral("last2")}));
    ASSERT_TRUE(read.hasValue());
    for (const auto &entry : *read)
        EXPECT_EQ(entry.event.text(), words);
}

// An append is told once its text is on disk in the bodies' files, before the
// table's commit of its row is: a crash that takes the rows of the last commits
// leaves their events in the bodies' files, and the next open finds them there,
// with their numbers and receive times, and numbers new ones after them. A
// text that never reached the disk whole is not made an event; one already
// completed is not brought back.
TEST_F(WebhookJournalTest, EventsWhoseRowsACrashTookAreFoundInTheBodiesFiles)
{
    struct Case
    {
        bool cutShort; // the last text torn by the crash
        QStringList found;
    };
    const QList<Case> cases{
        {false, {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {true, {QStringLiteral("b"), QStringLiteral("c")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cutShort);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("intake.sqlite"));
        QList<qint64> seqs;
        {
            auto opened = WebhookJournal::open(file);
            ASSERT_TRUE(opened.hasValue());
            auto journal = *opened;
            for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}) {
                const auto appended = journal->append({text(id, QString(100, QChar(u'字')) + id)},
                                                      QDateTime::fromMSecsSinceEpoch(1000 + seqs.size(), Qt::UTC));
                ASSERT_TRUE(appended.hasValue());
                seqs.append(appended->at(0).seq);
            }
            journal->complete(seqs.at(0));
            ASSERT_TRUE(journal->flush().hasValue());
        }
        const auto d = rowOnFile(file, seqs.at(3));
        ASSERT_TRUE(d);
        // The table as it was on disk before the commits of c and d.
        {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
            const QByteArray lost = "DELETE FROM events WHERE eventId IN ('c', 'd');"
                                    "UPDATE sqlite_sequence SET seq = "
                + QByteArray::number(seqs.at(1)) + " WHERE name = 'events';";
            EXPECT_EQ(sqlite3_exec(db, lost.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        if (c.cutShort) {
            QFile bodies(bodiesFile(file, d->body));
            ASSERT_TRUE(bodies.resize(d->body / 2 + qint64(sizeof(BodyRecordHeader)) + 20));
        }

        auto opened = WebhookJournal::open(file);
        ASSERT_TRUE(opened.hasValue());
        auto journal = *opened;
        EXPECT_EQ(journal->waiting(), c.found.size());
        const auto read = journal->next(0, 10);
        EXPECT_EQ(idsOf(read), c.found);
        ASSERT_TRUE(read.hasValue());
        for (qsizetype i = 0; i < read->size(); ++i) {
            EXPECT_EQ(read->at(i).seq, seqs.at(i + 1));
            EXPECT_EQ(read->at(i).receivedAt.toMSecsSinceEpoch(), 1000 + i + 1);
            EXPECT_EQ(read->at(i).event.text(), QString(100, QChar(u'字')) + c.found.at(i));
        }
        // A repetition of a found one is one; a new event comes after them all.
        const auto again = journal->append({text(QStringLiteral("c"), QStringLiteral("c"))}, QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(again.hasValue());
        EXPECT_TRUE(again->at(0).repeated);
        const auto added = journal->append({text(QStringLiteral("e"), QStringLiteral("e"))}, QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(added.hasValue());
        EXPECT_GT(added->at(0).seq, seqs.at(c.found.size()));
        journal.reset();
        opened = WebhookJournal::open(file);
        ASSERT_TRUE(opened.hasValue());
        QStringList all = c.found;
        all.append(QStringLiteral("e"));
        EXPECT_EQ(idsOf((*opened)->next(0, 10)), all);
    }
}

// An idle journal writes zeros over its bodies' files up to their bound, so
// that the next burst's texts go over blocks the files already have. The
// zeros read as the end of the records: texts written before the fill and
// over it read back whole, also those whose rows a crash took (found in the
// file up to the zeros, and nothing past them), and a file's texts never move
// past the bound they filled to. For a journal with texts waiting and for a
// new one; an append made while it fills is answered as any other.
TEST_F(WebhookJournalTest, AnIdleJournalFillsItsBodiesFilesAheadAndTextsGoOverTheZeros)
{
    constexpr qint64 bound = WebhookJournal::bodyFileBound;
    const auto sizeOf = [](const QString &file, int which) {
        return QFileInfo(file + QStringLiteral("-bodies") + QString::number(which)).size();
    };
    const auto words = [](const QString &id) -> QString { return QString(200, QChar(u'字')) + id; };
    for (const bool textsBefore : {false, true}) {
        SCOPED_TRACE(textsBefore);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("intake.sqlite"));
        QStringList ids;
        QList<qint64> seqs;
        const auto add = [&](WebhookJournal &journal, const QString &id) {
            const auto appended = journal.append({text(id, words(id))},
                                                 QDateTime::fromMSecsSinceEpoch(1000 + seqs.size(), Qt::UTC));
            ASSERT_TRUE(appended.hasValue());
            ids.append(id);
            seqs.append(appended->at(0).seq);
        };
        {
            auto opened = WebhookJournal::open(file);
            ASSERT_TRUE(opened.hasValue());
            auto journal = *opened;
            if (textsBefore) {
                add(*journal, QStringLiteral("a"));
                add(*journal, QStringLiteral("b"));
            }
            const qint64 written = sizeOf(file, 0);
            journal->setFillAhead(std::chrono::milliseconds(0));
            add(*journal, QStringLiteral("c")); // while it fills, or before
            ASSERT_TRUE(TestSupport::waitUntil([&] { return sizeOf(file, 0) == bound && sizeOf(file, 1) == bound; },
                                               30000))
                << sizeOf(file, 0) << " " << sizeOf(file, 1);
            EXPECT_GT(bound, written);
            add(*journal, QStringLiteral("d"));
            EXPECT_EQ(sizeOf(file, 0), bound) << "the text went over the zeros, not past them";
            for (qsizetype i = 0; i < seqs.size(); ++i)
                EXPECT_TRUE(textOnFile(file, seqs.at(i)).contains(words(ids.at(i)).toUtf8())) << ids.at(i).toStdString();
        }
        // The table as it was on disk before the last commit: its event is
        // found in the file, and the zeros after it are no event.
        {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
            const QByteArray lost = "DELETE FROM events WHERE eventId = 'd';"
                                    "UPDATE sqlite_sequence SET seq = "
                + QByteArray::number(seqs.at(seqs.size() - 2)) + " WHERE name = 'events';";
            EXPECT_EQ(sqlite3_exec(db, lost.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        auto opened = WebhookJournal::open(file);
        ASSERT_TRUE(opened.hasValue());
        auto journal = *opened;
        EXPECT_EQ(journal->waiting(), ids.size());
        const auto read = journal->next(0, 10);
        EXPECT_EQ(idsOf(read), ids);
        ASSERT_TRUE(read.hasValue());
        for (qsizetype i = 0; i < read->size(); ++i) {
            EXPECT_EQ(read->at(i).seq, seqs.at(i));
            EXPECT_EQ(read->at(i).event.text(), words(ids.at(i)));
        }
        // The next text goes right after the last record, not past the zeros.
        add(*journal, QStringLiteral("e"));
        EXPECT_EQ(sizeOf(file, 0), bound);
        EXPECT_TRUE(textOnFile(file, seqs.last()).contains(words(QStringLiteral("e")).toUtf8()));
        journal.reset();
        opened = WebhookJournal::open(file);
        ASSERT_TRUE(opened.hasValue());
        EXPECT_EQ(idsOf((*opened)->next(0, 10)), ids);
    }
}

// A failed sync's texts: the disk refused their pages, and the file cache may
// have let go of them too (then a read of the file gives what the disk held
// before, as here, where the test writes junk over the text while its sync
// runs). The caller heard it failed, its rows are in the table and LINE's new
// delivery of it is a repetition, so the repair writes the texts again from
// what was written, not from the file: the event is read back whole and
// handled, whether or not an append came after the failed sync began.
TEST_F(WebhookJournalTest, AFailedSyncsTextsAreWrittenAgainFromMemoryNotFromTheFile)
{
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("intake.sqlite"));
        auto opened = WebhookJournal::open(file);
        ASSERT_TRUE(opened.hasValue());
        auto journal = *opened;
        SyncPlan plan(1);
        plan[0].hold = true;
        plan[0].error = EIO;
        journal->setLogSync(plan.sync());
        const QString words = QString(2000, QChar(u'字')) + QStringLiteral("a");
        Told a, b;
        QList<LineEvent> body{text(QStringLiteral("a"), words)};
        journal->appendThen(body, QDateTime::currentDateTimeUtc(),
                            [&a](DatabaseExpected<QList<WebhookJournal::Appended>> answer) {
                                a.ok = answer.hasValue();
                                ++a.times;
                                a.latch.open();
                            });
        ASSERT_TRUE(plan[0].entered.wait());
        const auto row = rowOnFile(file, 1);
        ASSERT_TRUE(row && row->body % 2 == 0);
        {
            QFile bodies(bodiesFile(file, row->body));
            ASSERT_TRUE(bodies.open(QIODevice::ReadWrite));
            ASSERT_TRUE(bodies.seek(row->body / 2 + qint64(sizeof(BodyRecordHeader)) + 100));
            ASSERT_EQ(bodies.write(QByteArray(1000, 'x')), 1000);
        }
        if (later) {
            appendThen(*journal, b, {QStringLiteral("b")});
            ASSERT_TRUE(eventually([&] { return rowsOnFile(file) == 2; }));
        }
        plan[0].release.open();
        ASSERT_TRUE(a.latch.wait());
        EXPECT_EQ(a.ok, false);
        if (later) {
            ASSERT_TRUE(b.latch.wait());
            EXPECT_EQ(b.ok, true);
        }
        const auto again = journal->append(body, QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(again.hasValue() && again->size() == 1);
        EXPECT_TRUE(again->at(0).repeated);
        QStringList expected{QStringLiteral("a")};
        if (later)
            expected.append(QStringLiteral("b"));
        const auto read = journal->next(0, 10);
        EXPECT_EQ(idsOf(read), expected);
        ASSERT_TRUE(read.hasValue() && !read->isEmpty());
        EXPECT_EQ(read->at(0).event.text(), words);
        journal.reset();
        opened = WebhookJournal::open(file);
        ASSERT_TRUE(opened.hasValue());
        const auto reopened = (*opened)->next(0, 10);
        EXPECT_EQ(idsOf(reopened), expected);
        ASSERT_TRUE(reopened.hasValue() && !reopened->isEmpty());
        EXPECT_EQ(reopened->at(0).event.text(), words);
    }
}

// A crash right after the writer switched bodies' files: the commit that began
// the new file was synced with the log before its append was told, so the
// open looks for texts in the new file, and finds there those of the appends
// after it whose rows the crash took, whether or not an event of the new file
// still waits. New texts go after them, writing none of them over.
TEST_F(WebhookJournalTest, ACrashRightAfterTheBodiesFileSwitchedLosesNothing)
{
    struct Case
    {
        bool firstCompleted; // the new file's first event handled before the crash
        QStringList found;
    };
    const QList<Case> cases{
        {false, {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")}},
        {true, {QStringLiteral("s2"), QStringLiteral("s3")}},
    };
    const QString words(3000, QChar(u'字')); // about 9 KB of text
    const auto wordsOf = [&](const QString &id) { return words + id; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.firstCompleted);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("intake.sqlite"));
        QList<qint64> seqs; // of s1, s2, s3
        {
            auto opened = WebhookJournal::open(file);
            ASSERT_TRUE(opened.hasValue());
            auto journal = *opened;
            // The first file filled with handled events up to its bound.
            int next = 0;
            while (QFileInfo(file + QStringLiteral("-bodies0")).size() < WebhookJournal::bodyFileBound) {
                QList<LineEvent> body;
                for (int i = 0; i < 32; ++i)
                    body.append(text(QStringLiteral("h") + QString::number(next++), words));
                const auto appended = journal->append(body, QDateTime::currentDateTimeUtc());
                ASSERT_TRUE(appended.hasValue());
                for (const auto &one : *appended)
                    journal->complete(one.seq);
                ASSERT_TRUE(journal->flush().hasValue());
            }
            ASSERT_EQ(QFileInfo(file + QStringLiteral("-bodies1")).size(), 0);
            for (const QString &id : {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")}) {
                const auto appended = journal->append({text(id, wordsOf(id))},
                                                      QDateTime::fromMSecsSinceEpoch(5000 + seqs.size(), Qt::UTC));
                ASSERT_TRUE(appended.hasValue());
                seqs.append(appended->at(0).seq);
                const auto row = rowOnFile(file, seqs.last());
                ASSERT_TRUE(row);
                EXPECT_EQ(row->body % 2, 1) << id.toStdString() << " in the file begun again";
            }
            if (c.firstCompleted) {
                journal->complete(seqs.at(0));
                ASSERT_TRUE(journal->flush().hasValue());
            }
        }
        // The table as it was on disk before the commits of s2 and s3: the
        // switch's commit (and s1's removal, when it was made) had been synced.
        {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
            const QByteArray lost = "DELETE FROM events WHERE eventId IN ('s2', 's3');"
                                    "UPDATE sqlite_sequence SET seq = "
                + QByteArray::number(seqs.at(0)) + " WHERE name = 'events';";
            EXPECT_EQ(sqlite3_exec(db, lost.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }

        const auto readAll = [&](const QStringList &expected) {
            auto opened = WebhookJournal::open(file);
            ASSERT_TRUE(opened.hasValue());
            auto journal = *opened;
            EXPECT_EQ(journal->waiting(), expected.size());
            const auto read = journal->next(0, 10);
            EXPECT_EQ(idsOf(read), expected);
            ASSERT_TRUE(read.hasValue());
            for (const auto &entry : *read)
                EXPECT_EQ(entry.event.text(), wordsOf(*entry.event.webhookEventId));
        };
        readAll(c.found);
        {
            auto opened = WebhookJournal::open(file);
            ASSERT_TRUE(opened.hasValue());
            const auto added = (*opened)->append({text(QStringLiteral("n"), wordsOf(QStringLiteral("n")))},
                                                 QDateTime::currentDateTimeUtc());
            ASSERT_TRUE(added.hasValue());
            EXPECT_GT(added->at(0).seq, seqs.at(2));
        }
        QStringList all = c.found;
        all.append(QStringLiteral("n"));
        readAll(all);
    }
}

} // namespace

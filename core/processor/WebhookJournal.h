#pragma once

// The durable intake of one account: every event that the webhook server
// accepts is written here, and on disk, before LINE hears 200, and it leaves
// only once its handling has ended. LINE does not deliver again an event it got
// 200 for, so this table, not memory, is what stands between a crash or a quit
// and a customer who is never answered. The processor reads the events from it
// in order, a few at a time, so a backlog of any size costs disk, not memory.
//
// One SQLite file in WAL mode with a writer thread and a few sync threads. The
// writer commits whatever came in meanwhile in one transaction (group commit)
// without waiting for the disk (synchronous=NORMAL); a sync thread then syncs
// the write-ahead log, once for every commit made by the time it begins, and
// only then tells the callers of those commits. So the next requests are
// committed while the previous sync runs, instead of waiting for a commit and
// a sync behind it, and intake still costs one fsync per batch of requests.
// The syncs overlap: a commit made while one runs is taken by the next sync
// thread at once instead of waiting for that sync to end first, so a request
// waits for one sync, not for the rest of one and the whole of the next. The
// syncs' ends are told in the order they began (a later one that ends first
// waits for the earlier ones), each thread syncs through a descriptor of its
// own (the kernel tells a failed write-back once to each descriptor, so two
// syncs on one could leave the one that covers a lost page without the error),
// and nothing is told done before a sync that began after its commit has ended.
// After a failed sync the log is not trusted (the kernel may have dropped the
// pages it could not write, and a later sync that succeeds would not bring them
// back, while every frame after them depends on them): the callers of the
// commits it covered are told it failed, and the later commits, those of the
// syncs that began before the failure was known among them, reach the disk
// through a checkpoint that folds the whole log into the database file, syncs
// that, and empties the log. Without a log of its own (":memory:", or a log
// that cannot be opened) every commit waits for the disk itself. The log is
// checkpointed into the database file by a connection and a thread of the
// journal's own, beside the writer's commits, not inside one of them.
//
// Progress marks and removals are held in memory and written with the next flush (the one before
// a reply or a push leaves), or after `heldLinger` when no flush comes: each
// commit of a mark costs two syncs (the prerequisite's and the journal's), and
// an event's own marks queued one by one would hold up the flush of its reply.
// Reads see the held ones, and closing the journal writes them. Losing them to
// a crash only means an event is looked at again from an earlier step, and the
// processor's own record of handled event identifiers drops a handled one then.
// A mark never reaches the disk before what it stands for (the prerequisite).
// Appends never wait for it: a flush or a lingering mark starts a round in which
// the prerequisite runs on a third thread while appends go on being committed
// (and their callers told); the marks follow it in a commit of their own, so a
// webhook's answer does not wait for the account database's sync.
//
// The events' text is written once, to a log of bodies beside the table
// (`<file>-bodies0` and `-bodies1`), not into the table's pages: a row keeps
// the event's number, identifier, time, stage and where its text lies. Each
// record there carries the text's length and checksum, the event's number and
// its receive time, so a row whose text was written over (a crash that lost
// the row's removal after its file had started over) or never reached the
// disk reads as damaged instead of as another event. The writer writes a
// commit's records before the commit; the sync then syncs the bodies' files
// its commits wrote (through descriptors of its own, as the log), and the log
// only when a commit wrote more to the table than the rows of those texts (a
// mark, a removal, a file begun). So an append costs one sync, of its text:
// a crash that takes the rows of the last commits leaves their records, and
// the open finds them again (the records of the file's present turn past the
// highest number the table gave) and writes their rows. A bodies' file is
// appended to until it passes `bodyFileBound`; then, once no waiting event has
// its text in the other one, the writer starts that one over from its
// beginning (which one is current, and from which event, is written with the
// commit that begins it), writing over the blocks it has. So a 10 KiB body
// costs the disk its own bytes once, instead of a log's pages and a
// checkpoint's copy of them. After a failed sync the writer's repair writes
// every waiting text again where it lies (read back from the file cache, as
// the checkpoint reads the log's frames), then those of the failed syncs'
// commits and of the commits it repairs once more, as they were written (a
// commit keeps its texts until it is told: a page the disk refused may be gone
// from the cache too, and the rows of a failed commit's events stay, so LINE's
// new delivery of one is a repetition of it), and syncs them before the
// checkpoint that folds the log into the database file. Rows of an earlier version, with
// their text in the table, read as they always did; a journal without a log of
// its own keeps the text in the table.
//
// The processor's reads mostly need neither the writer nor the file: the
// events the writer commits are kept in memory until a read hands them out,
// and a read that continues from there and finds only events on disk is
// answered from them at once (nextAtOnce).
//
// Thread-safe: every operation may be called from any thread.

#include "core/line/LineEvent.h"
#include "core/store/DatabaseError.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Ostrel {

class LogCheckpointer;

class WebhookJournal final
{
public:
    // How far an event's handling got; a handling that was cut off by a stop or
    // a crash starts again at the next start without redoing these steps.
    enum class Stage : int {
        Received = 0, // nothing done yet
        Counted = 1,  // counted as received and the customer's activity noted
        Stored = 2,   // the customer's message is in the conversation
        Replying = 3, // a reply with the event's token may have gone out
        Pushing = 4,  // a push (with the event's retry key) may have gone out
    };

    struct Entry
    {
        qint64 seq = 0;
        LineEvent event;
        QDateTime receivedAt;
        Stage stage = Stage::Received;
    };

    // What append() did with one event.
    struct Appended
    {
        qint64 seq = 0;         // 0: not written (a repetition, see `repeated`)
        bool repeated = false;  // an event with this identifier is already waiting
    };

    // `path` of the journal file; ":memory:" gives a journal that lives as long
    // as the object (for a processor that has no account folder). `linger`:
    // how long a held mark waits for a flush before it is written by itself.
    static DatabaseExpected<std::shared_ptr<WebhookJournal>> open(const QString &path,
                                                                 std::chrono::milliseconds linger = heldLinger);
    ~WebhookJournal();

    WebhookJournal(const WebhookJournal &) = delete;
    WebhookJournal &operator=(const WebhookJournal &) = delete;

    // Writes the events, in order, all with the one receive time, and returns
    // once they are on disk. An event whose identifier is already waiting in the
    // journal is not written again. Fails when the write did not reach the disk;
    // then nothing of the body was taken.
    DatabaseExpected<QList<Appended>> append(const QList<LineEvent> &events, const QDateTime &receivedAt);

    // The same without waiting: `done` is called once, on one of the journal's
    // threads, when the commit that carries the events is on disk, or with the
    // error when it could not be put there: then the caller must not count the
    // body as taken (LINE sends it again; what of it may still be in the file is
    // handled once, and the new delivery is a repetition of it). It must only
    // hand the answer over and return: the next answers wait for it.
    using AppendDone = std::function<void(DatabaseExpected<QList<Appended>>)>;
    void appendThen(const QList<LineEvent> &events, const QDateTime &receivedAt, AppendDone done);

    // Up to `limit` waiting events with a sequence number above `afterSeq`, in
    // order, as nextThen() gives them. Sees every mark and removal made before
    // the call, written or held.
    DatabaseExpected<QList<Entry>> next(qint64 afterSeq, int limit);

    // Held; written with the next flush, or after the linger. A mark never
    // goes back.
    void advance(qint64 seq, Stage stage);
    void complete(qint64 seq);

    // How long a mark or a removal waits for a flush to take it along: an FAQ
    // answer's flush comes within a few milliseconds, and a crash in between
    // loses no more than a step to redo.
    static constexpr std::chrono::milliseconds heldLinger{50};

    // Waits until everything queued or held so far is committed and on disk.
    DatabaseResult flush();

    // The same as next() and flush(), without waiting: `done` is called on one
    // of the journal's threads with the answer (or, for a read that
    // nextAtOnce() answers, at once on the caller's), so it must only hand the
    // answer over (to a thread that waits for it) and return. A read hands out
    // only events that are on disk and whose appends' callers were told: it is
    // answered when its commit ends with the events before the first one that
    // is not (the rest come with the next read, which that append's caller
    // will prompt), and waits for the sync that covers it only when that one
    // is the first it finds.
    void nextThen(qint64 afterSeq, int limit, std::function<void(DatabaseExpected<QList<Entry>>)> done);
    // The same read answered at once on the caller's thread, without the
    // writer's turn or the file, from the events appended since the open that
    // are kept in memory until a read of this kind hands them out (or they
    // are completed): nothing when it cannot be (an event it would hand out is
    // not on disk yet, or some that it would read are no longer kept); then
    // nextThen() answers it. Meant for the one reader that reads on, each read
    // after the last event of the one before.
    std::optional<QList<Entry>> nextAtOnce(qint64 afterSeq, int limit);
    // How many appended events, and how many bytes of their text, are kept in
    // memory for reads at most; past that the next reads go to the file until
    // they have caught up.
    static constexpr std::size_t keptEvents = 512;
    static constexpr qsizetype keptBytes = 1024 * 1024;
    void flushThen(std::function<void(DatabaseResult)> done);
    // `done` is called (on the journal's marks thread, so it must only hand
    // the answer over) once a run of the prerequisite that began after this
    // call has ended, with its outcome: the account database's writes made
    // so far are then on disk. The marks held by then are taken along by that
    // round and written after it, as a flush writes them, but this caller
    // does not wait for them: for what must be on disk before a request
    // leaves when the database itself records what a crash needs (the
    // journal's mark of that step may then come later). At once when no
    // prerequisite is set.
    void prerequisiteThen(std::function<void(DatabaseResult)> done);

    // Events waiting (written and not yet completed).
    qint64 waiting() const;

    // What must be on disk before a mark or a removal is: the account
    // database's writes that it stands for (the processor's writes do not wait
    // for the disk, see DatabaseQueue). Run on a thread of the journal's own
    // (while appends go on being committed) before every commit that carries a
    // mark or a removal, and for every flush; when it
    // fails, so does that commit, and none of its operations is written (the
    // marks and removals stay held for the next one). Appends commit without
    // it, unless one is a new delivery of an event whose removal is held: that
    // removal is written with it, so after the prerequisite.
    using Prerequisite = std::function<DatabaseResult()>;
    void setPrerequisite(Prerequisite prerequisite);

    // What syncs the write-ahead log or a bodies' file (given its descriptor):
    // 0, or the errno of the failure. Tests put a sync of their own here, to
    // hold one or to fail one; by default it is the file's data sync. A sync
    // of commits that only added events calls it once, for their bodies' file.
    using LogSync = std::function<int(int fd)>;
    void setLogSync(LogSync sync);
    // How long the last sync to begin runs before another begins beside it
    // (`syncLag` unless set; tests lengthen it).
    void setSyncLag(std::chrono::microseconds lag);

    // Once no event has been appended for `afterIdle`, the writer writes zeros
    // over the bodies' files from where each ends up to `bodyFileBound`, a
    // piece at a time and each piece synced, stopping between pieces for any
    // work that comes. A text written over blocks the file already has costs
    // its sync the text alone; one that makes the file longer costs it the
    // file's new size and blocks in the file system's own journal as well,
    // about twice the time. So the first burst after a quiet spell (and the
    // account's first one) is answered as fast as the steady state, where the
    // files start over on blocks they have. Zeros read as the end of the
    // records. Never closer than `fillReserve` to a full disk. Off unless set.
    void setFillAhead(std::chrono::milliseconds afterIdle);
    // An account's: a second without a webhook.
    static constexpr std::chrono::milliseconds fillPause{1000};
    static constexpr qint64 fillPiece = 1024 * 1024;
    static constexpr qint64 fillPage = 4096;
    static constexpr qint64 fillReserve = 256 * 1024 * 1024;
    static constexpr std::chrono::milliseconds fillRecheck{100};

private:
    struct Op;
    // Texts of events as written to a bodies' file, and where.
    struct Texts
    {
        int file = 0;
        qint64 at = 0;
        QByteArray bytes;
    };
    // The ops of one commit, waiting for a sync of the log.
    struct Committed
    {
        std::deque<std::shared_ptr<Op>> ops;
        std::optional<DatabaseError> failure; // the commit's own
        bool wrote = false;
        qint64 lastSeq = 0; // the highest sequence number written by then
        unsigned bodies = 0; // the bodies' files it wrote to (bit 0 and bit 1)
        bool table = true;   // it wrote more to the table than the rows of those texts
        // The texts it wrote: kept until it is told, for a repair (see m_rewrite).
        Texts texts{};
    };

    // The syncs of the log that may run at once (each on a thread and a
    // descriptor of its own).
    static constexpr int syncLanes = 4;

public:
    // Past this a bodies' file is started over once the other one holds no
    // waiting event's text (see above).
    static constexpr qint64 bodyFileBound = 16 * 1024 * 1024;
    // A sync begins beside one under way only once the last to begin has run
    // this long. A sync that appends to a file commits its new size to the
    // file system's journal, which takes one such commit at a time: syncs
    // begun side by side then each wait for a commit of their own, where one
    // at a time takes in every body that came meanwhile. Where the disk is
    // slow to answer, the next begins all the same.
    static constexpr std::chrono::microseconds syncLag{1000};

private:
    // The two bodies' files: one is appended to, the other holds the texts of
    // older events until they are completed.
    using BodyFds = std::array<int, 2>;

    // A sync lane's thread of its own for the log's sync beside the lane's
    // sync of the bodies' files: it stands for as long as the journal does and
    // is woken for each such sync, instead of a thread started for each.
    class SideSync;

    WebhookJournal(sqlite3 *db, int walFd, std::chrono::milliseconds linger);
    void run();
    void syncRun(int fd, BodyFds bodyFds, SideSync *side);
    // Before the threads: the bodies' files, when the journal has a log of its
    // own (otherwise, or when one cannot be opened, the text stays in the table).
    void openBodies(const QByteArray &path);
    // Before the threads: where the writer goes on in the bodies' files, and
    // the rows of the events whose texts are there and whose rows a crash
    // took (see above).
    void recoverBodies();
    // On the writer thread: the text of the event at `seq` whose record lies at
    // `location`, or nothing when it is not there whole.
    std::optional<QByteArray> readBody(qint64 location, qint64 seq) const;
    // On the writer thread, in a repair: every waiting event's text written
    // again where it lies, then those `kept` in memory, and synced: 0, or
    // the errno of the failure.
    int rewriteBodies(const std::vector<Texts> &kept);
    void meetRun();
    static int logWritten(void *journal, sqlite3 *db, const char *name, int frames);
    // Marks and removals not yet written.
    struct Held
    {
        std::map<qint64, Stage> stages;
        std::set<qint64> removals;
        bool empty() const { return stages.empty() && removals.empty(); }
        void merge(const Held &other);
    };

    // `notYetMet`: the prerequisite, when this commit did not run it first.
    // `wrote`: whether it wrote anything (and so has something to sync).
    DatabaseResult commit(std::deque<std::shared_ptr<Op>> &ops, const Held &held, const Prerequisite &notYetMet,
                          bool &wrote);
    // On the writer thread, after a commit: its ops are told once it is on disk.
    void settle(std::deque<std::shared_ptr<Op>> &ops, const DatabaseResult &committed, bool wrote);
    // On the writer thread, while the log is not trusted: puts every commit
    // so far on disk through a full checkpoint, and tells their callers.
    void repair();
    int syncLog(const LogSync &sync, int fd) const;
    // On the writer thread: the statement of `sql` (a literal), kept prepared
    // on the writer's connection.
    std::pair<sqlite3_stmt *, int> kept(const char *sql);
    // Tells the callers of the commits; under m_answering, in commit order.
    void answer(std::deque<Committed> &commits, const std::optional<DatabaseError> &failure);
    // Tells the ops' callers how their commit went.
    void finish(std::deque<std::shared_ptr<Op>> &ops, const DatabaseResult &committed);
    // On the writer thread, after a commit: tells the reads that need no sync
    // at once and takes them out of `ops`.
    void answerReadyReads(std::deque<std::shared_ptr<Op>> &ops);
    void submit(std::shared_ptr<Op> op);
    // A flush told through `done`; `untilMet`: once its round's prerequisite
    // has ended (prerequisiteThen), not once the round's marks are on disk.
    void submitFlush(bool untilMet, std::function<void(DatabaseResult)> done);
    DatabaseResult await(const std::shared_ptr<Op> &op);

    sqlite3 *m_db = nullptr;
    std::map<const char *, sqlite3_stmt *> m_statements; // the writer's, see kept()
    // The write-ahead log, open for syncing; -1: every commit waits for the disk.
    const int m_walFd = -1;
    // The writer's descriptors of the bodies' files (-1: the text is kept in
    // the table), the file it appends to, where it goes on there, the number
    // of the first event it wrote there since it began it, and the bodies'
    // files the last commit wrote to.
    BodyFds m_bodyFds{-1, -1};
    int m_bodyFile = 0;
    qint64 m_bodyEnd = 0;
    qint64 m_bodyFirstSeq = 0;
    unsigned m_commitBodies = 0;
    bool m_commitTable = true;
    // The filling of the bodies' files ahead of their texts (setFillAhead),
    // under m_lock: how long after the last append, when that was (or the
    // open), and whether it has ended (both files filled, or a write refused).
    std::optional<std::chrono::milliseconds> m_fillIdle;
    std::chrono::steady_clock::time_point m_lastAppend;
    bool m_filled = false;
    // The writer's: one piece of it. False once there is nothing more to fill.
    bool fillOnePiece();
    QByteArray m_pendingBodies;
    // The sync threads' descriptors of the bodies' files, lane by lane.
    std::vector<BodyFds> m_laneBodyFds;

    // Held while callers are told, so that they are told in commit order
    // whichever thread tells them; taken before m_lock.
    std::mutex m_answering;
    // Under m_answering: every event up to this sequence number is on disk
    // and the callers of its append told.
    qint64 m_toldSeq = 0;
    // The writer's: the highest sequence number written so far.
    qint64 m_lastSeq = 0;
    mutable std::mutex m_lock;
    // Under m_lock: every event in the file with a sequence number above
    // m_keptFrom, as it was appended, with its marks made since (removed once
    // completed), and the bytes of their fields (about twice the text); for
    // nextAtOnce().
    struct Kept
    {
        Entry entry;
        qsizetype bytes = 0;
    };
    std::map<qint64, Kept> m_kept;
    qint64 m_keptFrom = 0;
    qsizetype m_keptBytes = 0;
    // Where the last read began.
    std::atomic<qint64> m_readAfter{0};
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<std::shared_ptr<Op>> m_queue;
    bool m_closing = false;
    qint64 m_waiting = 0;
    const std::chrono::milliseconds m_linger;
    Held m_held;
    std::chrono::steady_clock::time_point m_heldSince;
    Prerequisite m_prerequisite;
    // A round of the marks: the flushes that wait for the next one; the marks
    // and flushes taken for the one under way, whose prerequisite runs on the
    // meeting thread (`m_meeting`); the rounds whose prerequisite has ended, in
    // order, for the writer to commit; the marks of those the writer has taken
    // and not yet written.
    struct Round
    {
        std::deque<std::shared_ptr<Op>> flushes;
        Held held;
        DatabaseResult met;
    };
    std::deque<std::shared_ptr<Op>> m_flushWaiting;
    std::deque<std::shared_ptr<Op>> m_flushing;
    Held m_writing;
    bool m_meeting = false;
    std::deque<Round> m_met;
    Held m_committing;
    std::condition_variable m_meetWork;
    // Under m_lock: every mark and removal taken and not yet written.
    Held unwritten() const;
    // Under m_lock: the event is no longer kept for reads.
    void forget(qint64 seq);
    // Committed, in order, and not yet taken by a sync.
    std::deque<Committed> m_unsynced;
    std::condition_variable m_syncWork;
    // The syncs, numbered as they begin: the commits each took, and its
    // outcome once it has ended and not yet been told (under m_lock).
    struct Synced
    {
        std::deque<Committed> commits;
        std::optional<DatabaseError> failure;
    };
    qint64 m_syncsBegun = 0;   // the number of the next sync to begin
    qint64 m_syncsTold = 0;    // the number of the next sync to be told
    std::map<qint64, Synced> m_syncsEnded;
    // Syncs that hold commits they took and that were not told yet.
    int m_syncsRunning = 0;
    // The syncs inside their system calls, and when the last of them began.
    int m_syncsInCall = 0;
    std::chrono::steady_clock::time_point m_lastSyncBegan{};
    std::chrono::microseconds m_syncLag = syncLag;
    // Syncs numbered up to this began before a failed one was told: their
    // commits (in `m_stranded`, in order, all before m_unsynced's) follow
    // frames that may not be on disk, so the writer's repair puts them there.
    qint64 m_strandedThrough = -1;
    std::deque<Committed> m_stranded;
    // The texts of commits whose sync failed, as they were written: their rows
    // are in the table (LINE's new delivery of such an event is a repetition,
    // and the event is handled from them), but a page of them may be gone
    // from the file cache as well as from the disk, so the repair writes them
    // again from here rather than from the file.
    std::vector<Texts> m_rewrite;
    // The writer's: the texts the last commit wrote, for its entry.
    Texts m_commitTexts;
    bool m_suspect = false;  // a sync of the log failed: the writer repairs
    bool m_writerGone = false;
    LogSync m_logSync;
    std::thread m_writer;
    std::vector<std::thread> m_syncers;
    // Lane by lane, beside m_syncers (none without the bodies' files).
    std::vector<std::unique_ptr<SideSync>> m_sideSyncs;
    // The sync threads' descriptors of the log beside m_walFd (the first's).
    std::vector<int> m_laneFds;
    std::thread m_meeter;
    // The connection and thread that checkpoint the log beside the writer.
    std::unique_ptr<LogCheckpointer> m_checkpointer;
};

} // namespace Ostrel

#include "core/processor/WebhookJournal.h"

#include "core/errors/ErrorText.h"

#include "core/store/LogCheckpointer.h"
#include "core/store/LogWriteBatching.h"
#include "core/store/SqliteLibrary.h"
#include "core/store/WriteAheadLog.h"
#include "core/util/ThreadWatch.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>
#include <tuple>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <nmmintrin.h>
#include <pthread.h>
#include <unistd.h>

#include <utility>
#include <variant>
#include <vector>

namespace Ostrel {

namespace {

DatabaseError sqliteError(sqlite3 *db, int code)
{
    return DatabaseError::fromSqlite(code, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code)));
}

// One prepared statement for the length of one use: prepared for it, or one
// the connection keeps prepared (`kept`), which is reset and let go of its
// values after the use instead.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) : m_db(db)
    {
        if (ThreadWatch::onWatchedThread())
            ThreadWatch::unitRan("journal", QString::fromUtf8(sql));
        m_code = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    // A kept statement and the code of its preparation.
    Statement(sqlite3 *db, std::pair<sqlite3_stmt *, int> kept)
        : m_db(db), m_stmt(kept.first), m_code(kept.second), m_kept(kept.first != nullptr)
    {
    }
    ~Statement()
    {
        if (!m_kept) {
            sqlite3_finalize(m_stmt);
            return;
        }
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_code == SQLITE_OK; }
    int code() const { return m_code; }
    sqlite3_stmt *get() const { return m_stmt; }

    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bind(int index, const QByteArray &text)
    {
        sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int index) { sqlite3_bind_null(m_stmt, index); }
    // Not copied: `text` must outlive the statement's next steps.
    void bindStatic(int index, const QByteArray &text)
    {
        sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()), SQLITE_STATIC);
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(m_stmt); }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    int m_code = SQLITE_OK;
    bool m_kept = false;
};

// So that the journal's threads read as what they are in a profile, in top
// and in the benchmarks' counters (at most 15 characters).
void nameThread(const char *name)
{
    pthread_setname_np(pthread_self(), name);
}

int exec(sqlite3 *db, const char *sql)
{
    if (ThreadWatch::onWatchedThread())
        ThreadWatch::unitRan("journal", QString::fromUtf8(sql));
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// SQLite's own checkpoint policy: fold the log into the database once it holds
// 1,000 frames. Past eight times that, the checkpoints of the checkpoint
// thread are falling behind the writer, and the writer runs one itself.
constexpr int checkpointFrames = 1000;
constexpr int checkpointFramesBehind = 8 * checkpointFrames;
// A log this long is started over by the checkpoint thread (LogCheckpointer),
// which holds the writer's commits for the copy of its last frames and two
// syncs: about 16 MiB, so that this comes seldom, yet a stream of 10 KiB
// webhooks soon syncs blocks the log already has instead of new ones.
constexpr int restartFrames = 4 * checkpointFrames;

// How long a statement waits for a lock another connection holds.
constexpr std::chrono::milliseconds busyTimeout{5000};
// How often it looks again meanwhile. The checkpoint thread's start-over of the
// log holds the writer for the copy of a few frames and two syncs; SQLite's own
// waits (1, 2, 5, then 10 ms and more) would hold the commit behind it up to
// twice as long, and every webhook waiting for that commit with it.
constexpr std::chrono::microseconds busyPoll{100};

int waitForLock(void *, int tries)
{
    thread_local std::chrono::steady_clock::time_point since;
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        since = now;
    else if (now - since >= busyTimeout)
        return 0;
    std::this_thread::sleep_for(busyPoll);
    return 1;
}

// Copies the whole log into the database file, syncs that file and empties the
// log. Another connection's checkpoint (the checkpoint thread's pass) holds the
// log's checkpoint lock while it runs, and SQLite refuses a second checkpoint
// at once then, without its busy handler: this waits for that pass to end, as
// for any other lock, instead of failing the commits it would put on disk.
int checkpointWholeLog(sqlite3 *db)
{
    const auto until = std::chrono::steady_clock::now() + busyTimeout;
    for (;;) {
        const int code = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        if (code != SQLITE_BUSY || std::chrono::steady_clock::now() >= until)
            return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A record of the bodies' files: its header, then the event's text.
struct BodyHeader
{
    quint32 magic = 0;
    quint32 length = 0; // of the text
    quint32 checksum = 0; // of the text
    quint32 unused = 0;
    qint64 seq = 0;
    qint64 receivedAtMs = 0;
};
static_assert(sizeof(BodyHeader) == 32);
constexpr quint32 bodyMagic = 0x31424a56; // "VJB1"
// No event's text is near this; a header that says more is not one.
constexpr quint32 bodyLengthBound = 64 * 1024 * 1024;

// CRC-32C, the processor's own instruction where it has it: about a
// nanosecond a byte less than a table for every 10 KiB body.
quint32 crc32cTable(const char *data, qsizetype size)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0x82f63b78u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = ~0u;
    for (qsizetype i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xff] ^ (crc >> 8);
    return ~crc;
}

__attribute__((target("sse4.2"))) quint32 crc32cHardware(const char *data, qsizetype size)
{
    quint64 crc = ~0u;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        crc = _mm_crc32_u64(crc, word);
    }
    auto small = quint32(crc);
    for (; i < size; ++i)
        small = _mm_crc32_u8(small, quint8(data[i]));
    return ~small;
}

quint32 crc32c(const char *data, qsizetype size)
{
    static const bool hardware = __builtin_cpu_supports("sse4.2");
    return hardware ? crc32cHardware(data, size) : crc32cTable(data, size);
}

int writeAll(int fd, const char *data, qsizetype size, qint64 at)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, std::size_t(size), off_t(at));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= n;
        at += n;
    }
    return 0;
}

bool readAll(int fd, char *data, qsizetype size, qint64 at)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, std::size_t(size), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        at += n;
    }
    return true;
}

DatabaseError bodyWriteFailure(int code)
{
    return DatabaseError{SQLITE_IOERR_WRITE, ErrorText::store(code == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE),
                         QStringLiteral("webhook 收件紀錄無法寫入：") + QString::fromLocal8Bit(std::strerror(code))};
}

// A row's `body`: the record's offset in its file, and which of the two.
qint64 bodyLocation(int file, qint64 offset)
{
    return offset * 2 + file;
}

} // namespace

class WebhookJournal::SideSync
{
public:
    SideSync() : m_thread([this] { run(); }) {}
    ~SideSync()
    {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    SideSync(const SideSync &) = delete;
    SideSync &operator=(const SideSync &) = delete;

    // Runs `sync` on the standing thread; end() waits for its outcome. One at
    // a time: the lane waits for each before it begins the next.
    void begin(std::function<int()> sync)
    {
        {
            std::lock_guard lock(m_lock);
            m_job = std::move(sync);
            m_result.reset();
        }
        m_wake.notify_one();
    }
    int end()
    {
        std::unique_lock lock(m_lock);
        m_ended.wait(lock, [this] { return m_result.has_value(); });
        return *m_result;
    }

private:
    void run()
    {
        nameThread("journal-sync2");
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return bool(m_job) || m_stopping; });
            if (!m_job)
                return;
            const std::function<int()> job = std::exchange(m_job, {});
            lock.unlock();
            const int code = job();
            lock.lock();
            m_result = code;
            m_ended.notify_one();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_ended;
    std::function<int()> m_job;
    std::optional<int> m_result;
    bool m_stopping = false;
    std::thread m_thread; // last: it runs on the members above
};

struct WebhookJournal::Op
{
    struct Append
    {
        QList<LineEvent> events;
        qint64 receivedAtMs = 0;
        QList<Appended> result;
    };
    struct Read
    {
        qint64 afterSeq = 0;
        int limit = 0;
        QList<Entry> result;
        // Answered as soon as its commit ends: every event it found is on
        // disk and told already, or it stopped before the first one that is not.
        bool ready = false;
    };
    struct Flush
    {
        // Told as soon as its round's prerequisite has ended, not once the
        // round's marks are on disk.
        bool untilMet;
    };

    std::variant<Flush, Append, Read> what;
    bool done = false;
    std::optional<DatabaseError> failure;
    // Whether a caller waits for this one (queued marks have no one to tell).
    bool awaited = false;
    // Told on the writer thread once the op is done (a caller that does not wait).
    std::function<void(Op &)> then{};
};

DatabaseExpected<std::shared_ptr<WebhookJournal>> WebhookJournal::open(const QString &path, std::chrono::milliseconds linger)
{
    const QByteArray name = path.toUtf8();
    if (path != u":memory:") {
        // Private from the first byte: SQLite gives its -wal and -shm files the
        // permissions of the database file.
        const int fd = ::open(name.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
            return unexpected(DatabaseError::fromSqlite(SQLITE_CANTOPEN, QStringLiteral("無法建立 webhook 收件紀錄")));
        ::close(fd);
    }
    SqliteLibrary::prepare();
    // The writer's commits are many and small: through this layer each writes
    // its frames of the log with one call of the system's instead of two a
    // frame. Only over the system's own file layer: one that the process has
    // made its default stays the one the journal writes through.
    const char *layer = nullptr;
    if (path != u":memory:" && sqlite3_vfs_find(nullptr) == sqlite3_vfs_find("unix"))
        layer = LogWriteBatching::fileLayer();
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(name.constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, layer);
    if (opened != SQLITE_OK) {
        auto error = sqliteError(db, opened);
        sqlite3_close(db);
        return unexpected(std::move(error));
    }
    sqlite3_busy_handler(db, &waitForLock, nullptr);
    // A new file's pages are 1 KiB: its rows are small now that the texts lie
    // in the bodies' files, and every commit writes a few whole pages to the
    // log (the rows' leaf, the index's, the sequence's, the header's). Only a
    // file that has no pages yet takes it; an older one keeps its size.
    (void)exec(db, "PRAGMA page_size=1024");
    const char *setup = "PRAGMA journal_mode=WAL;"
                        "PRAGMA synchronous=FULL;"
                        "CREATE TABLE IF NOT EXISTS events("
                        " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " eventId TEXT,"
                        " event TEXT NOT NULL,"
                        " receivedAt INTEGER NOT NULL,"
                        " stage INTEGER NOT NULL DEFAULT 0,"
                        " body INTEGER);"
                        "CREATE UNIQUE INDEX IF NOT EXISTS events_eventId ON events(eventId) WHERE eventId IS NOT NULL;";
    if (const int code = exec(db, setup); code != SQLITE_OK) {
        auto error = sqliteError(db, code);
        sqlite3_close(db);
        return unexpected(std::move(error));
    }
    // A file of the version that kept every text in the table: its rows keep
    // theirs there (no `body`), the new ones go to the bodies' files.
    {
        sqlite3_stmt *probe = nullptr;
        const int probed = sqlite3_prepare_v2(db, "SELECT body FROM events LIMIT 0", -1, &probe, nullptr);
        sqlite3_finalize(probe);
        if (probed != SQLITE_OK) {
            if (const int code = exec(db, "ALTER TABLE events ADD COLUMN body INTEGER"); code != SQLITE_OK) {
                auto error = sqliteError(db, code);
                sqlite3_close(db);
                return unexpected(std::move(error));
            }
        }
    }
    // With a log of its own to sync, a commit does not wait for the disk: the
    // sync thread syncs the log once for all commits made meanwhile. A
    // checkpoint still syncs the log before it copies it into the database
    // file, and that file after; the log's header is synced when it starts
    // over after one.
    int walFd = path != u":memory:" ? WriteAheadLog::open(db) : -1;
    if (walFd >= 0 && exec(db, "PRAGMA synchronous=NORMAL") != SQLITE_OK) {
        ::close(walFd);
        walFd = -1;
    }
    // A checkpoint (two syncs, and a copy of the log into the database file)
    // runs on a connection and thread of its own, beside the writer's commits,
    // instead of inside the commit that filled the log: a commit of 10 KiB
    // events otherwise often waits for one. Without that connection, SQLite
    // checkpoints on the writer's commits as usual.
    std::unique_ptr<LogCheckpointer> checkpointer;
    if (walFd >= 0)
        checkpointer = LogCheckpointer::open(name, "journal-ckpt", checkpointFrames, restartFrames);
    std::shared_ptr<WebhookJournal> journal(new WebhookJournal(db, walFd, linger));
    if (checkpointer) {
        journal->m_checkpointer = std::move(checkpointer);
        sqlite3_wal_hook(db, &WebhookJournal::logWritten, journal.get());
    }
    // Before any thread: the writer's repair syncs them too.
    if (walFd >= 0) {
        for (int lane = 1; lane < syncLanes; ++lane) {
            const int fd = WriteAheadLog::open(db);
            if (fd < 0)
                break; // fewer syncs at once, as many as have a descriptor
            journal->m_laneFds.push_back(fd);
        }
        journal->openBodies(name);
    }
    // After the bodies' files gave back what the table had not kept.
    {
        Statement count(db, "SELECT COUNT(*), COALESCE(MAX(seq), 0) FROM events");
        if (count.ok() && count.step() == SQLITE_ROW) {
            journal->m_waiting = sqlite3_column_int64(count.get(), 0);
            // What an earlier run left counts as on disk, as it always did.
            journal->m_toldSeq = journal->m_lastSeq = journal->m_keptFrom = sqlite3_column_int64(count.get(), 1);
        }
    }
    journal->m_writer = std::thread([raw = journal.get()] { raw->run(); });
    if (walFd >= 0) {
        const auto lane = [&](std::size_t i) {
            return i < journal->m_laneBodyFds.size() ? journal->m_laneBodyFds[i] : BodyFds{-1, -1};
        };
        // Only a lane that syncs the bodies' files syncs the log beside them.
        for (std::size_t i = 0; i < journal->m_laneBodyFds.size(); ++i)
            journal->m_sideSyncs.push_back(std::make_unique<SideSync>());
        const auto side = [&](std::size_t i) {
            return i < journal->m_sideSyncs.size() ? journal->m_sideSyncs[i].get() : nullptr;
        };
        journal->m_syncers.emplace_back(
            [raw = journal.get(), walFd, fds = lane(0), sides = side(0)] { raw->syncRun(walFd, fds, sides); });
        for (std::size_t i = 0; i < journal->m_laneFds.size(); ++i) {
            journal->m_syncers.emplace_back([raw = journal.get(), fd = journal->m_laneFds[i], fds = lane(i + 1),
                                             sides = side(i + 1)] { raw->syncRun(fd, fds, sides); });
        }
    }
    journal->m_meeter = std::thread([raw = journal.get()] { raw->meetRun(); });
    return journal;
}

void WebhookJournal::openBodies(const QByteArray &path)
{
    const auto closeAll = [this] {
        for (int &fd : m_bodyFds) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        for (const BodyFds &fds : m_laneBodyFds) {
            for (const int fd : fds)
                ::close(fd);
        }
        m_laneBodyFds.clear();
    };
    for (int file = 0; file < 2; ++file) {
        const QByteArray name = path + "-bodies" + QByteArray::number(file);
        m_bodyFds[std::size_t(file)] = ::open(name.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (m_bodyFds[std::size_t(file)] < 0) {
            closeAll();
            return;
        }
    }
    // Each sync thread's own descriptors (a failed write-back is told once
    // to each descriptor).
    const std::size_t lanes = 1 + m_laneFds.size();
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        BodyFds fds{-1, -1};
        for (int file = 0; file < 2; ++file) {
            const QByteArray name = path + "-bodies" + QByteArray::number(file);
            fds[std::size_t(file)] = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        }
        if (fds[0] < 0 || fds[1] < 0) {
            for (const int fd : fds) {
                if (fd >= 0)
                    ::close(fd);
            }
            closeAll();
            return;
        }
        m_laneBodyFds.push_back(fds);
    }
    // The files' entries in their folder reach the disk before any text in them
    // is vouched for.
    WriteAheadLog::syncFolderOf(path.constData());
    recoverBodies();
}

void WebhookJournal::recoverBodies()
{
    // Which file the writer appends to, and the first event of its present
    // turn there: written with the commit that began it, so always as far as
    // the table's commits on disk go.
    if (exec(m_db, "CREATE TABLE IF NOT EXISTS bodyFile(current INTEGER NOT NULL, firstSeq INTEGER NOT NULL)") != SQLITE_OK)
        return;
    qint64 numbered = 0; // the highest number the table ever gave an event
    {
        Statement sequence(m_db, "SELECT seq FROM sqlite_sequence WHERE name = 'events'");
        if (sequence.ok() && sequence.step() == SQLITE_ROW)
            numbered = sqlite3_column_int64(sequence.get(), 0);
    }
    {
        Statement current(m_db, "SELECT current, firstSeq FROM bodyFile");
        if (current.ok() && current.step() == SQLITE_ROW) {
            m_bodyFile = int(sqlite3_column_int64(current.get(), 0)) & 1;
            m_bodyFirstSeq = sqlite3_column_int64(current.get(), 1);
        } else {
            m_bodyFile = 0;
            m_bodyFirstSeq = numbered + 1;
            Statement first(m_db, "INSERT INTO bodyFile(current, firstSeq) VALUES (0, ?)");
            first.bind(1, m_bodyFirstSeq);
            if (!first.ok() || first.step() != SQLITE_DONE)
                return;
        }
    }
    // The records of this turn from the last one whose event still waits (or
    // from the file's beginning): those past what the table numbered are
    // events whose append was told once their text was on disk, and whose
    // rows a crash took before the table's commits reached it. The turn's
    // records follow each other with rising numbers; what comes after them is
    // an older turn's or was never written whole.
    const int fd = m_bodyFds[std::size_t(m_bodyFile)];
    qint64 at = 0;
    {
        Statement last(m_db, "SELECT body FROM events WHERE seq >= ? AND body IS NOT NULL AND event = '' "
                             "ORDER BY seq DESC LIMIT 1");
        last.bind(1, m_bodyFirstSeq);
        if (last.ok() && last.step() == SQLITE_ROW) {
            const qint64 location = sqlite3_column_int64(last.get(), 0);
            if ((location & 1) == m_bodyFile)
                at = location >> 1;
        }
    }
    qint64 previous = m_bodyFirstSeq - 1;
    bool began = false;
    for (;;) {
        BodyHeader header;
        if (!readAll(fd, reinterpret_cast<char *>(&header), sizeof header, at) || header.magic != bodyMagic
            || header.length > bodyLengthBound || header.seq <= previous)
            break;
        QByteArray text(qsizetype(header.length), Qt::Uninitialized);
        if (!readAll(fd, text.data(), text.size(), at + qint64(sizeof header))
            || crc32c(text.constData(), text.size()) != header.checksum)
            break;
        if (header.seq > numbered) {
            if (!began && exec(m_db, "BEGIN IMMEDIATE") != SQLITE_OK)
                break;
            began = true;
            const auto event = LineEvent::fromJson(QJsonDocument::fromJson(text).object());
            Statement insert(m_db, "INSERT OR IGNORE INTO events(seq, eventId, event, receivedAt, stage, body) "
                                   "VALUES (?, ?, '', ?, 0, ?)");
            insert.bind(1, header.seq);
            if (event && event->webhookEventId)
                insert.bind(2, event->webhookEventId->toUtf8());
            else
                insert.bindNull(2);
            insert.bind(3, header.receivedAtMs);
            insert.bind(4, bodyLocation(m_bodyFile, at));
            if (!insert.ok() || insert.step() != SQLITE_DONE)
                break;
        }
        previous = header.seq;
        at += qint64(sizeof header) + header.length;
    }
    if (began && exec(m_db, "COMMIT") != SQLITE_OK)
        exec(m_db, "ROLLBACK");
    m_bodyEnd = at;
}

std::optional<QByteArray> WebhookJournal::readBody(qint64 location, qint64 seq) const
{
    const int fd = m_bodyFds[std::size_t(location & 1)];
    const qint64 offset = location >> 1;
    BodyHeader header;
    if (fd < 0 || !readAll(fd, reinterpret_cast<char *>(&header), sizeof header, offset) || header.magic != bodyMagic
        || header.seq != seq || header.length > bodyLengthBound)
        return std::nullopt;
    QByteArray text(qsizetype(header.length), Qt::Uninitialized);
    if (!readAll(fd, text.data(), text.size(), offset + qint64(sizeof header))
        || crc32c(text.constData(), text.size()) != header.checksum)
        return std::nullopt;
    return text;
}

int WebhookJournal::rewriteBodies(const std::vector<Texts> &kept)
{
    if (m_bodyFds[0] < 0)
        return 0;
    Statement select(m_db, "SELECT seq, body FROM events WHERE body IS NOT NULL AND event = ''");
    if (!select.ok())
        return EIO;
    unsigned written = 0;
    while (select.step() == SQLITE_ROW) {
        const qint64 seq = sqlite3_column_int64(select.get(), 0);
        const qint64 location = sqlite3_column_int64(select.get(), 1);
        const auto text = readBody(location, seq);
        if (!text)
            continue; // damaged: a read drops it
        BodyHeader header;
        header.magic = bodyMagic;
        header.length = quint32(text->size());
        header.checksum = crc32c(text->constData(), text->size());
        header.seq = seq;
        QByteArray record(reinterpret_cast<const char *>(&header), sizeof header);
        record.append(*text);
        const int file = int(location & 1);
        if (const int code = writeAll(m_bodyFds[std::size_t(file)], record.constData(), record.size(), location >> 1);
            code != 0)
            return code;
        written |= 1u << file;
    }
    for (const Texts &texts : kept) {
        if (const int code = writeAll(m_bodyFds[std::size_t(texts.file)], texts.bytes.constData(), texts.bytes.size(),
                                      texts.at);
            code != 0)
            return code;
        written |= 1u << texts.file;
    }
    for (int file = 0; file < 2; ++file) {
        if (written & (1u << file)) {
            if (const int code = WriteAheadLog::sync(m_bodyFds[std::size_t(file)]); code != 0)
                return code;
        }
    }
    return 0;
}

WebhookJournal::WebhookJournal(sqlite3 *db, int walFd, std::chrono::milliseconds linger)
    : m_db(db), m_walFd(walFd), m_lastAppend(std::chrono::steady_clock::now()), m_linger(linger)
{
}

WebhookJournal::~WebhookJournal()
{
    {
        std::lock_guard lock(m_lock);
        m_closing = true;
    }
    m_work.notify_all();
    // The writer commits what is left, and waits until the syncs of its commits
    // have told their callers.
    if (m_writer.joinable())
        m_writer.join();
    {
        std::lock_guard lock(m_lock);
        m_writerGone = true;
    }
    m_syncWork.notify_all();
    m_meetWork.notify_all();
    for (std::thread &syncer : m_syncers)
        syncer.join();
    m_sideSyncs.clear();
    if (m_meeter.joinable())
        m_meeter.join();
    // The writer's connection closes last: its close folds the log into the
    // database and removes it.
    m_checkpointer.reset();
    if (m_walFd >= 0)
        ::close(m_walFd);
    for (const int fd : m_laneFds)
        ::close(fd);
    for (const BodyFds &fds : m_laneBodyFds) {
        for (const int fd : fds)
            ::close(fd);
    }
    for (const int fd : m_bodyFds) {
        if (fd >= 0)
            ::close(fd);
    }
    for (const auto &[sql, statement] : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

void WebhookJournal::Held::merge(const Held &other)
{
    for (const auto &[seq, stage] : other.stages) {
        Stage &mine = stages.try_emplace(seq, stage).first->second;
        mine = std::max(mine, stage);
    }
    removals.insert(other.removals.cbegin(), other.removals.cend());
}

WebhookJournal::Held WebhookJournal::unwritten() const
{
    Held all = m_held;
    all.merge(m_writing);
    for (const Round &round : m_met)
        all.merge(round.held);
    all.merge(m_committing);
    return all;
}

void WebhookJournal::run()
{
    nameThread("journal-write");
    std::unique_lock lock(m_lock);
    // A failed sync left commits that only a checkpoint can put on disk; the
    // syncs that began before it was known end first (their commits too).
    const auto repairDue = [this] {
        return m_suspect && m_syncsRunning == 0 && (!m_unsynced.empty() || !m_stranded.empty() || !m_rewrite.empty());
    };
    // While a round of the marks is under way, its end is what the close and
    // the flushes that came meanwhile wait for.
    const auto woken = [&] {
        return !m_queue.empty() || repairDue() || !m_met.empty()
            || (!m_meeting && (m_closing || !m_flushWaiting.empty()));
    };
    // The bodies' files are filled ahead only while the writer has nothing
    // else to do and no sync runs or waits (the zeros' syncs would lengthen
    // a text's), once the appends have paused for long enough.
    const auto filling = [&] { return m_fillIdle && !m_filled && m_bodyFds[0] >= 0; };
    const auto fillDue = [&] {
        return filling() && !m_closing && !m_suspect && m_syncsRunning == 0 && m_unsynced.empty()
            && std::chrono::steady_clock::now() >= m_lastAppend + *m_fillIdle;
    };
    for (;;) {
        if (!woken()) {
            if (m_meeting) { // held marks wait for the round under way
                m_work.wait(lock, woken);
            } else if (m_held.empty() && filling()) {
                if (fillDue()) {
                    lock.unlock();
                    const bool more = fillOnePiece();
                    lock.lock();
                    if (!more)
                        m_filled = true;
                    continue;
                }
                // After the pause, or soon after the syncs under way end (they
                // wake the writer only at the close or after a failure).
                const auto now = std::chrono::steady_clock::now();
                m_work.wait_until(lock, std::max(m_lastAppend + *m_fillIdle, now + fillRecheck),
                                  [&] { return woken() || !m_held.empty(); });
                if (!woken() && m_held.empty())
                    continue;
            } else if (m_held.empty()) {
                m_work.wait(lock, [&] { return woken() || !m_held.empty(); });
            } else {
                m_work.wait_until(lock, m_heldSince + m_linger, woken);
            }
        }
        if (repairDue()) {
            lock.unlock();
            repair();
            lock.lock();
            continue;
        }
        const bool lingered = !m_held.empty() && std::chrono::steady_clock::now() >= m_heldSince + m_linger;

        // Taken together: the rounds met by now are committed after every
        // append queued before their flushes were asked for.
        std::deque<std::shared_ptr<Op>> intake;
        std::swap(intake, m_queue);
        std::deque<Round> rounds;
        std::swap(rounds, m_met);
        for (const Round &round : rounds)
            m_committing.merge(round.held);

        // The appends and reads that came in meanwhile are committed together
        // at once: they wait for nothing else, so a webhook's answer never waits
        // for the account database.
        if (!intake.empty()) {
            const Prerequisite prerequisite = m_prerequisite;
            lock.unlock();
            // Held marks stay held meanwhile (the reads see them there); only a
            // new delivery of an event whose removal is held needs the
            // prerequisite here, before that removal is written.
            bool wrote = false;
            const DatabaseResult committed = commit(intake, Held{}, prerequisite, wrote);
            if (committed)
                answerReadyReads(intake);
            settle(intake, committed, wrote);
            lock.lock();
        }

        // Rounds of the marks: their prerequisites run on a thread of their own
        // while the appends go on being committed; the marks and flushes of
        // the rounds met by now are committed here, those of rounds met in a
        // row in one commit.
        if (!rounds.empty()) {
            lock.unlock();
            for (std::size_t first = 0; first < rounds.size();) {
                std::size_t end = first + 1;
                if (rounds[first].met) {
                    while (end < rounds.size() && rounds[end].met)
                        ++end;
                }
                DatabaseResult committed = rounds[first].met;
                std::deque<std::shared_ptr<Op>> flushes;
                Held held;
                for (std::size_t i = first; i < end; ++i) {
                    flushes.insert(flushes.end(), rounds[i].flushes.begin(), rounds[i].flushes.end());
                    held.merge(rounds[i].held);
                }
                first = end;
                bool wrote = false;
                if (committed)
                    committed = commit(flushes, held, Prerequisite{}, wrote);
                if (!committed && !held.empty()) {
                    std::lock_guard state(m_lock);
                    if (m_closing) {
                        // Nothing will write them now: the next start looks at
                        // those events again from their last step on disk.
                        m_held = {};
                    } else {
                        held.merge(m_held);
                        m_held = std::move(held);
                        m_heldSince = std::chrono::steady_clock::now();
                    }
                }
                settle(flushes, committed, wrote);
            }
            lock.lock();
            m_committing = {};
            continue;
        }
        // Held marks go with a flush, after their linger, or at the close; never
        // with appends alone. The round takes what waits when its prerequisite
        // begins.
        const bool carrying = !m_held.empty() && (!m_flushWaiting.empty() || lingered || m_closing);
        if (!m_meeting && (carrying || !m_flushWaiting.empty())) {
            if (m_prerequisite) {
                m_meeting = true;
                m_meetWork.notify_one();
            } else {
                Round round;
                std::swap(round.flushes, m_flushWaiting);
                std::swap(round.held, m_held);
                m_met.push_back(std::move(round));
            }
            continue;
        }
        if (m_queue.empty() && m_closing && m_held.empty() && !m_meeting && m_flushWaiting.empty() && m_met.empty()) {
            // Everything is committed. Its callers are told before the close
            // ends: wait for the syncs, and repair after a failed one.
            m_work.wait(lock, [&] { return repairDue() || (m_unsynced.empty() && m_syncsRunning == 0); });
            if (repairDue())
                continue;
            return;
        }
    }
}

int WebhookJournal::logWritten(void *journal, sqlite3 *db, const char *name, int frames)
{
    // Inside a commit, on the writer thread.
    auto *self = static_cast<WebhookJournal *>(journal);
    self->m_checkpointer->want(frames);
    if (frames >= checkpointFramesBehind)
        (void)sqlite3_wal_checkpoint(db, name);
    return SQLITE_OK;
}

void WebhookJournal::meetRun()
{
    nameThread("journal-marks");
    std::unique_lock lock(m_lock);
    for (;;) {
        m_meetWork.wait(lock, [this] { return m_meeting || m_writerGone; });
        if (!m_meeting)
            return;
        // The round takes every flush and mark that waits as its prerequisite
        // begins: each mark was made after the writes it stands for, so the
        // prerequisite that follows covers them.
        std::swap(m_flushing, m_flushWaiting);
        std::swap(m_writing, m_held);
        const Prerequisite prerequisite = m_prerequisite;
        lock.unlock();
        DatabaseResult met = prerequisite ? prerequisite() : DatabaseResult{};
        lock.lock();
        Round round;
        std::swap(round.flushes, m_flushing);
        std::swap(round.held, m_writing);
        // Those that wait only for the prerequisite are told now; the round's
        // marks are committed without them.
        std::deque<std::shared_ptr<Op>> metOnly;
        std::erase_if(round.flushes, [&](const std::shared_ptr<Op> &op) {
            const auto *flush = std::get_if<Op::Flush>(&op->what);
            if (!flush || !flush->untilMet)
                return false;
            metOnly.push_back(op);
            return true;
        });
        const DatabaseResult told = met;
        round.met = std::move(met);
        m_met.push_back(std::move(round));
        // The next round begins at once for the flushes that came meanwhile,
        // while the writer commits this one's marks.
        m_meeting = !m_flushWaiting.empty();
        m_work.notify_all();
        if (!metOnly.empty()) {
            lock.unlock();
            finish(metOnly, told);
            lock.lock();
        }
    }
}

void WebhookJournal::settle(std::deque<std::shared_ptr<Op>> &ops, const DatabaseResult &committed, bool wrote)
{
    if (m_walFd < 0) {
        // The commit waited for the disk itself.
        std::lock_guard answering(m_answering);
        finish(ops, committed);
        if (committed)
            m_toldSeq = m_lastSeq;
        return;
    }
    bool repairing = false;
    {
        std::lock_guard lock(m_lock);
        Committed entry{std::move(ops), std::nullopt, wrote && committed.hasValue(), m_lastSeq};
        if (!committed)
            entry.failure = committed.error();
        else {
            entry.bodies = m_commitBodies;
            entry.table = m_commitTable;
            entry.texts = std::move(m_commitTexts);
        }
        m_commitTexts = {};
        m_commitBodies = 0;
        m_commitTable = true;
        m_unsynced.push_back(std::move(entry));
        // With syncs still running, the last of them to be told wakes the writer.
        repairing = m_suspect && m_syncsRunning == 0;
    }
    ops.clear();
    if (repairing)
        repair();
    else
        m_syncWork.notify_one();
}

int WebhookJournal::syncLog(const LogSync &sync, int fd) const
{
    return sync ? sync(fd) : WriteAheadLog::sync(fd);
}

namespace {

DatabaseError syncFailure(int code)
{
    return DatabaseError{SQLITE_IOERR_FSYNC, ErrorText::store(code == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_FSYNC),
                         QStringLiteral("webhook 收件紀錄無法寫入磁碟：") + QString::fromLocal8Bit(std::strerror(code))};
}

} // namespace

void WebhookJournal::syncRun(int fd, BodyFds bodyFds, SideSync *side)
{
    nameThread("journal-sync");
    std::unique_lock lock(m_lock);
    for (;;) {
        // While the log is not trusted the writer puts commits on disk.
        for (;;) {
            if (m_writerGone)
                break;
            if (!m_unsynced.empty() && !m_suspect) {
                const auto due = m_lastSyncBegan + m_syncLag;
                if (m_syncsInCall == 0 || std::chrono::steady_clock::now() >= due)
                    break;
                m_syncWork.wait_until(lock, due);
            } else {
                m_syncWork.wait(lock);
            }
        }
        if (m_unsynced.empty())
            return;
        // Every commit taken here ended before the sync begins.
        std::deque<Committed> commits;
        std::swap(commits, m_unsynced);
        const qint64 number = m_syncsBegun++;
        ++m_syncsRunning;
        ++m_syncsInCall;
        m_lastSyncBegan = std::chrono::steady_clock::now();
        // Only once the writer is gone: nothing can put these on disk now.
        const bool stranded = m_suspect;
        const LogSync sync = m_logSync;
        lock.unlock();
        const bool wrote = std::any_of(commits.cbegin(), commits.cend(), [](const Committed &c) { return c.wrote; });
        unsigned bodies = 0;
        for (const Committed &commit : commits)
            bodies |= commit.bodies;
        std::optional<DatabaseError> failure;
        if (stranded)
            failure = syncFailure(EIO);
        else if (wrote) {
            const bool table = std::any_of(commits.cbegin(), commits.cend(),
                                           [](const Committed &c) { return c.wrote && c.table; });
            const bool texts = (bodies & 1u && bodyFds[0] >= 0) || (bodies & 2u && bodyFds[1] >= 0);
            // The log's sync, when the texts' files need one too, runs beside
            // theirs, on the lane's standing thread: the callers wait for the
            // longer of the two, not for both one after the other.
            const bool beside = table && texts && side;
            if (beside)
                side->begin([&] { return syncLog(sync, fd); });
            for (int file = 0; file < 2; ++file) {
                if ((bodies & (1u << file)) && bodyFds[std::size_t(file)] >= 0) {
                    if (const int code = syncLog(sync, bodyFds[std::size_t(file)]); code != 0 && !failure)
                        failure = syncFailure(code);
                }
            }
            const int logCode = beside ? side->end() : table ? syncLog(sync, fd) : 0;
            if (logCode != 0 && !failure)
                failure = syncFailure(logCode);
        }
        int told = 0;
        {
            std::lock_guard answering(m_answering);
            // Told in the order the syncs began: this one's end waits for those
            // before it, and the one that ends the earliest of them tells the
            // later ones that ended meanwhile.
            std::vector<std::pair<qint64, Synced>> due;
            {
                std::lock_guard state(m_lock);
                // A lane that waits for this one's lag may begin now.
                if (--m_syncsInCall == 0 && !m_unsynced.empty())
                    m_syncWork.notify_one();
                m_syncsEnded.emplace(number, Synced{std::move(commits), std::move(failure)});
                while (!m_syncsEnded.empty() && m_syncsEnded.begin()->first == m_syncsTold) {
                    due.emplace_back(m_syncsTold, std::move(m_syncsEnded.begin()->second));
                    m_syncsEnded.erase(m_syncsEnded.begin());
                    ++m_syncsTold;
                }
            }
            for (auto &[endedNumber, ended] : due) {
                {
                    std::lock_guard state(m_lock);
                    if (endedNumber <= m_strandedThrough) {
                        // Began before a failed sync was told: its success
                        // would not bring back a page the failure dropped.
                        for (Committed &commit : ended.commits)
                            m_stranded.push_back(std::move(commit));
                        continue;
                    }
                    if (ended.failure) {
                        // The commits after these (taken by later syncs, or by
                        // none yet) follow frames that may not be on disk: the
                        // writer puts them there another way. Set before their
                        // callers can be told anything.
                        m_suspect = true;
                        m_strandedThrough = m_syncsBegun - 1;
                        for (Committed &commit : ended.commits) {
                            if (!commit.texts.bytes.isEmpty())
                                m_rewrite.push_back(std::move(commit.texts));
                        }
                    }
                }
                answer(ended.commits, ended.failure);
            }
            told = int(due.size());
        }
        lock.lock();
        m_syncsRunning -= told;
        // The writer waits for this at the close, and repairs after a failure.
        if (m_closing || m_suspect)
            m_work.notify_all();
    }
}

void WebhookJournal::repair()
{
    std::lock_guard answering(m_answering);
    std::deque<Committed> commits;
    std::vector<Texts> rewrite;
    LogSync sync;
    {
        // The stranded syncs' commits came before every one not yet taken.
        std::lock_guard lock(m_lock);
        std::swap(commits, m_stranded);
        for (Committed &commit : m_unsynced)
            commits.push_back(std::move(commit));
        m_unsynced.clear();
        std::swap(rewrite, m_rewrite);
        sync = m_logSync;
    }
    if (commits.empty() && rewrite.empty())
        return;
    for (Committed &commit : commits) {
        if (!commit.texts.bytes.isEmpty())
            rewrite.push_back(std::move(commit.texts));
    }
    // The checkpoint copies every frame of the log into the database file
    // (reading them back from the file cache, which keeps what the disk
    // refused), syncs that file and empties the log; the sync after it puts
    // the emptied log on disk, so that no older frame outlives it there.
    // The waiting texts first, written again where they lie, then those of
    // the failed syncs' and of these commits again from memory (a page of
    // them the disk refused may be gone from the cache too), and synced.
    std::optional<DatabaseError> failure;
    if (const int rewritten = rewriteBodies(rewrite); rewritten != 0)
        failure = syncFailure(rewritten);
    else if (const int code = checkpointWholeLog(m_db); code != SQLITE_OK)
        failure = sqliteError(m_db, code);
    else if (const int synced = syncLog(sync, m_walFd); synced != 0)
        failure = syncFailure(synced);
    if (!failure) {
        // The other sync threads' descriptors would each be told the failed
        // write-back once more, of a log that is now empty: told here instead,
        // so that their next syncs answer for what comes after.
        for (const int fd : m_laneFds)
            (void)WriteAheadLog::sync(fd);
        for (const BodyFds &fds : m_laneBodyFds) {
            for (const int fd : fds)
                (void)WriteAheadLog::sync(fd);
        }
        std::lock_guard lock(m_lock);
        m_suspect = false;
    }
    answer(commits, failure);
}

void WebhookJournal::answer(std::deque<Committed> &commits, const std::optional<DatabaseError> &failure)
{
    for (Committed &commit : commits) {
        DatabaseResult result;
        if (commit.failure)
            result = unexpected(*commit.failure);
        else if (failure)
            result = unexpected(*failure);
        finish(commit.ops, result);
        // On disk now with every commit before it (a sync covers all of the log
        // written before it began, a repair the whole log), and their callers told.
        if (result)
            m_toldSeq = std::max(m_toldSeq, commit.lastSeq);
    }
}

void WebhookJournal::finish(std::deque<std::shared_ptr<Op>> &ops, const DatabaseResult &committed)
{
    {
        std::lock_guard lock(m_lock);
        for (const auto &op : ops) {
            if (!committed)
                op->failure = committed.error();
            op->done = true;
        }
        m_done.notify_all();
    }
    for (const auto &op : ops) {
        if (op->then)
            op->then(*op);
    }
}

DatabaseResult WebhookJournal::commit(std::deque<std::shared_ptr<Op>> &ops, const Held &held,
                                     const Prerequisite &notYetMet, bool &wrote)
{
    wrote = false;
    m_commitBodies = 0;
    m_commitTable = true;
    m_pendingBodies.clear();
    // A batch of reads alone needs no write transaction, and so no fsync.
    const bool writes = !held.empty() || std::any_of(ops.cbegin(), ops.cend(), [](const std::shared_ptr<Op> &op) {
        return !std::holds_alternative<Op::Read>(op->what) && !std::holds_alternative<Op::Flush>(op->what);
    });
    if (writes) {
        if (const int code = exec(m_db, "BEGIN IMMEDIATE"); code != SQLITE_OK)
            return unexpected(sqliteError(m_db, code));
    }
    // A commit that fails leaves the bodies' files where they were: its texts
    // are written over by the next one's, and a file it began is not begun.
    const auto bodiesWere = std::tuple{m_bodyFile, m_bodyEnd, m_bodyFirstSeq};
    const auto fail = [this, writes, bodiesWere](int code) -> DatabaseResult {
        auto error = sqliteError(m_db, code);
        if (writes)
            exec(m_db, "ROLLBACK");
        std::tie(m_bodyFile, m_bodyEnd, m_bodyFirstSeq) = bodiesWere;
        m_pendingBodies.clear();
        return unexpected(std::move(error));
    };
    qint64 removed = 0;
    if (!held.stages.empty()) {
        Statement update(m_db, kept("UPDATE events SET stage = ? WHERE seq = ? AND stage < ?"));
        if (!update.ok())
            return fail(update.code());
        for (const auto &[seq, stage] : held.stages) {
            sqlite3_reset(update.get());
            update.bind(1, qint64(stage));
            update.bind(2, seq);
            update.bind(3, qint64(stage));
            if (const int code = update.step(); code != SQLITE_DONE)
                return fail(code);
        }
    }
    if (!held.removals.empty()) {
        Statement remove(m_db, kept("DELETE FROM events WHERE seq = ?"));
        if (!remove.ok())
            return fail(remove.code());
        for (const qint64 seq : held.removals) {
            sqlite3_reset(remove.get());
            remove.bind(1, seq);
            if (const int code = remove.step(); code != SQLITE_DONE)
                return fail(code);
            removed += sqlite3_changes(m_db);
        }
    }
    // Handled events whose removal was still held and that this commit removes
    // for a new delivery of the same event.
    std::set<qint64> takenOver;
    bool prerequisiteMet = !notYetMet;
    const bool bodies = m_bodyFds[0] >= 0;
    const bool appends = std::any_of(ops.cbegin(), ops.cend(), [](const std::shared_ptr<Op> &op) {
        return std::holds_alternative<Op::Append>(op->what);
    });
    bool switched = false;
    if (bodies && appends && m_bodyEnd >= bodyFileBound) {
        // The other file starts over once no waiting event has its text there
        // (all of them are older than the first of this file's).
        Statement older(m_db, kept("SELECT 1 FROM events WHERE seq < ? AND body IS NOT NULL AND event = '' LIMIT 1"));
        if (!older.ok())
            return fail(older.code());
        older.bind(1, m_bodyFirstSeq);
        const int code = older.step();
        if (code == SQLITE_DONE) {
            m_bodyFile ^= 1;
            m_bodyEnd = 0;
            m_bodyFirstSeq = m_lastSeq + 1;
            // With this commit, so that after a crash the texts are looked
            // for where they are.
            Statement turn(m_db, kept("UPDATE bodyFile SET current = ?, firstSeq = ?"));
            if (!turn.ok())
                return fail(turn.code());
            turn.bind(1, qint64(m_bodyFile));
            turn.bind(2, m_bodyFirstSeq);
            if (const int turned = turn.step(); turned != SQLITE_DONE)
                return fail(turned);
            switched = true;
        } else if (code != SQLITE_ROW) {
            return fail(code);
        }
    }
    static const QByteArray inBodies("");
    for (const auto &op : ops) {
        if (auto *append = std::get_if<Op::Append>(&op->what)) {
            append->result.clear();
            Statement insert(
                m_db, kept("INSERT OR IGNORE INTO events(eventId, event, receivedAt, stage, body) VALUES (?, ?, ?, 0, ?)"));
            if (!insert.ok())
                return fail(insert.code());
            // A handled event whose removal is held is gone for everyone else:
            // a new delivery of it is taken (and dropped by the processor's
            // record of handled events), not reported as still waiting. Its
            // removal then reaches the disk now, so after its prerequisite.
            const auto handledEarlier = [&](const QString &eventId) -> bool {
                Statement find(m_db, kept("SELECT seq FROM events WHERE eventId = ?"));
                find.bind(1, eventId.toUtf8());
                if (!find.ok() || find.step() != SQLITE_ROW)
                    return false;
                const qint64 seq = sqlite3_column_int64(find.get(), 0);
                {
                    std::lock_guard lock(m_lock);
                    if (!unwritten().removals.contains(seq))
                        return false;
                }
                if (!prerequisiteMet)
                    prerequisiteMet = bool(notYetMet());
                if (!prerequisiteMet)
                    return false;
                Statement drop(m_db, kept("DELETE FROM events WHERE seq = ?"));
                drop.bind(1, seq);
                if (!drop.ok() || drop.step() != SQLITE_DONE)
                    return false;
                takenOver.insert(seq);
                removed += sqlite3_changes(m_db);
                return true;
            };
            for (const LineEvent &event : append->events) {
                sqlite3_reset(insert.get());
                if (event.webhookEventId)
                    insert.bind(1, event.webhookEventId->toUtf8());
                else
                    insert.bindNull(1);
                // The text the event came in, when it has it: LINE's own bytes,
                // with nothing encoded again.
                const QByteArray json = event.jsonText();
                const qint64 at = m_bodyEnd + m_pendingBodies.size();
                if (bodies) {
                    insert.bindStatic(2, inBodies);
                    insert.bind(4, bodyLocation(m_bodyFile, at));
                } else {
                    insert.bindStatic(2, json);
                    insert.bindNull(4);
                }
                insert.bind(3, append->receivedAtMs);
                int code = insert.step();
                if (code != SQLITE_DONE)
                    return fail(code);
                if (sqlite3_changes(m_db) == 0 && event.webhookEventId && handledEarlier(*event.webhookEventId)) {
                    sqlite3_reset(insert.get());
                    if (code = insert.step(); code != SQLITE_DONE)
                        return fail(code);
                }
                if (sqlite3_changes(m_db) == 0) {
                    append->result.append(Appended{0, true});
                } else {
                    const qint64 seq = sqlite3_last_insert_rowid(m_db);
                    append->result.append(Appended{seq, false});
                    if (bodies) {
                        BodyHeader header;
                        header.magic = bodyMagic;
                        header.length = quint32(json.size());
                        header.checksum = crc32c(json.constData(), json.size());
                        header.seq = seq;
                        header.receivedAtMs = append->receivedAtMs;
                        m_pendingBodies.append(reinterpret_cast<const char *>(&header), sizeof header);
                        m_pendingBodies.append(json);
                    }
                }
            }
        } else if (auto *read = std::get_if<Op::Read>(&op->what)) {
            read->result.clear();
            read->ready = true;
            m_readAfter.store(read->afterSeq);
            // Events at or below this are on disk and their appends' callers
            // told; one above it is not handed out before its sync has ended.
            // Taken while no caller is being told: an append whose callers are
            // told after this is one the reader hears of after this read.
            qint64 told;
            {
                std::lock_guard answering(m_answering);
                told = m_toldSeq;
            }
            // What is held and not yet written counts as written.
            Held unwritten;
            {
                std::lock_guard lock(m_lock);
                unwritten = this->unwritten();
            }
            Statement select(
                m_db, kept("SELECT seq, event, receivedAt, stage, body FROM events WHERE seq > ? ORDER BY seq LIMIT ?"));
            if (!select.ok())
                return fail(select.code());
            select.bind(1, read->afterSeq);
            select.bind(2, qint64(read->limit));
            QList<qint64> damaged;
            int code;
            while ((code = select.step()) == SQLITE_ROW) {
                const qint64 seq = sqlite3_column_int64(select.get(), 0);
                if (unwritten.removals.contains(seq))
                    continue;
                if (seq > told && read->ready) {
                    // Not on disk yet. What comes before it is answered now;
                    // a read that found nothing before it waits for the sync
                    // that covers what it finds.
                    if (!read->result.isEmpty()) {
                        code = SQLITE_DONE;
                        break;
                    }
                    read->ready = false;
                }
                QByteArray text(reinterpret_cast<const char *>(sqlite3_column_text(select.get(), 1)),
                                sqlite3_column_bytes(select.get(), 1));
                // A row of an earlier version keeps its text in the table.
                if (text.isEmpty() && sqlite3_column_type(select.get(), 4) != SQLITE_NULL) {
                    const auto stored = readBody(sqlite3_column_int64(select.get(), 4), seq);
                    if (stored)
                        text = *stored;
                }
                auto event = LineEvent::fromJson(QJsonDocument::fromJson(text).object());
                if (!event) {
                    damaged.append(seq);
                    continue;
                }
                Entry entry;
                entry.seq = seq;
                entry.event = std::move(*event);
                entry.receivedAt = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(select.get(), 2), Qt::UTC);
                const qint64 stage = sqlite3_column_int64(select.get(), 3);
                entry.stage = Stage(std::clamp<qint64>(stage, 0, qint64(Stage::Pushing)));
                if (const auto mark = unwritten.stages.find(seq); mark != unwritten.stages.end())
                    entry.stage = std::max(entry.stage, mark->second);
                read->result.append(std::move(entry));
            }
            if (code != SQLITE_DONE)
                return fail(code);
            // Written by us, so this is damage: an event that cannot be read back
            // is dropped rather than blocking every event after it.
            for (const qint64 seq : std::as_const(damaged)) {
                Statement drop(m_db, kept("DELETE FROM events WHERE seq = ?"));
                drop.bind(1, seq);
                drop.step();
                removed += sqlite3_changes(m_db);
                std::lock_guard lock(m_lock);
                forget(seq);
            }
        }
    }
    if (writes) {
        // The texts before the rows that point at them: a sync that covers
        // the commit covers them too.
        if (!m_pendingBodies.isEmpty()) {
            if (const int code = writeAll(m_bodyFds[std::size_t(m_bodyFile)], m_pendingBodies.constData(),
                                          m_pendingBodies.size(), m_bodyEnd);
                code != 0) {
                (void)fail(SQLITE_IOERR_WRITE);
                return unexpected(bodyWriteFailure(code));
            }
        }
        // A commit that only adds rows whose texts it wrote to the bodies'
        // files needs no sync of the log: a sync of those files puts the
        // events on disk, and after a crash that took the rows they are
        // found there again (recoverBodies). Anything else it writes to the
        // table (a mark, a removal, a file begun, a text in the table) waits
        // for the log's sync, as always.
        m_commitTable = m_pendingBodies.isEmpty() || !held.empty() || removed > 0 || !takenOver.empty() || switched;
        if (const int code = exec(m_db, "COMMIT"); code != SQLITE_OK)
            return fail(code);
        wrote = true;
        if (!m_pendingBodies.isEmpty()) {
            m_commitTexts = Texts{m_bodyFile, m_bodyEnd, m_pendingBodies};
            m_bodyEnd += m_pendingBodies.size();
            m_commitBodies |= 1u << m_bodyFile;
            m_pendingBodies.clear();
        }
    }
    // The rows are in the table from now on, whatever their sync says: one
    // whose caller hears it failed is still read and handled once.
    // Only now: a commit that fails takes its rows back, and the numbers they
    // had are given again to the next rows, which are not on disk before their
    // own sync.
    qint64 added = 0;
    // The new rows as a read of them gives them, for the reads that need not
    // look at the file (their text decodes to the event they came with).
    std::vector<std::pair<qint64, Kept>> fresh;
    qsizetype newBytes = 0;
    // A reader further behind than memory holds reads these from the file
    // anyway (a backlog): they are not copied only to be let go of.
    const bool readerBehind = m_lastSeq - m_readAfter.load() > qint64(keptEvents);
    for (const auto &op : ops) {
        if (const auto *append = std::get_if<Op::Append>(&op->what)) {
            for (qsizetype i = 0; i < append->result.size(); ++i) {
                const Appended &a = append->result.at(i);
                added += a.seq != 0 ? 1 : 0;
                m_lastSeq = std::max(m_lastSeq, a.seq);
                if (a.seq == 0 || readerBehind)
                    continue;
                Kept one;
                one.entry.seq = a.seq;
                one.entry.event = append->events.at(i);
                one.entry.receivedAt = QDateTime::fromMSecsSinceEpoch(append->receivedAtMs, Qt::UTC);
                // As read back from the file: the text is on disk, not here.
                // Its fields take about twice its text (UTF-16).
                const auto &origin = one.entry.event.origin;
                one.bytes = origin ? 2 * origin->json.size() : 512;
                one.entry.event.origin.reset();
                newBytes += one.bytes;
                fresh.emplace_back(a.seq, std::move(one));
            }
        }
    }
    // Let go of outside the lock, which the appends' callers take.
    std::map<qint64, Kept> dropped;
    if (added > 0 || removed > 0 || !takenOver.empty()) {
        std::lock_guard lock(m_lock);
        if (readerBehind || m_kept.size() + fresh.size() > keptEvents || m_keptBytes + newBytes > keptBytes) {
            // Too many are waiting to keep them all: the reads go to the file
            // for what is written up to now, and the memory starts again after it.
            std::swap(dropped, m_kept);
            m_keptBytes = 0;
            m_keptFrom = m_lastSeq;
        } else {
            for (auto &[seq, one] : fresh) {
                m_keptBytes += one.bytes;
                m_kept.insert_or_assign(seq, std::move(one));
            }
        }
        m_waiting = std::max<qint64>(m_waiting + added - removed, 0);
        for (const qint64 seq : takenOver) {
            forget(seq);
            std::vector<Held *> helds{&m_held, &m_writing, &m_committing};
            for (Round &round : m_met)
                helds.push_back(&round.held);
            for (Held *held : helds) {
                held->removals.erase(seq);
                held->stages.erase(seq);
            }
        }
    }
    return {};
}

std::pair<sqlite3_stmt *, int> WebhookJournal::kept(const char *sql)
{
    // The writer's statements are the same few in every commit: prepared once
    // for the connection's life instead of for every commit.
    if (ThreadWatch::onWatchedThread())
        ThreadWatch::unitRan("journal", QString::fromUtf8(sql));
    sqlite3_stmt *&statement = m_statements[sql];
    int code = SQLITE_OK;
    if (!statement)
        code = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    return {statement, code};
}

void WebhookJournal::answerReadyReads(std::deque<std::shared_ptr<Op>> &ops)
{
    std::deque<std::shared_ptr<Op>> ready;
    std::erase_if(ops, [&](const std::shared_ptr<Op> &op) {
        const auto *read = std::get_if<Op::Read>(&op->what);
        if (!read || !read->ready)
            return false;
        ready.push_back(op);
        return true;
    });
    if (!ready.empty())
        finish(ready, {});
}

void WebhookJournal::submit(std::shared_ptr<Op> op)
{
    bool meet = false;
    bool writer = true;
    {
        std::lock_guard lock(m_lock);
        if (std::holds_alternative<Op::Flush>(op->what)) {
            // A flush waits for the next round of the marks, which begins here
            // when none is under way (without a turn of the writer, which may
            // be committing); the writer commits the round only with every
            // append queued before it.
            m_flushWaiting.push_back(std::move(op));
            meet = !m_meeting && m_prerequisite && !m_closing;
            if (meet)
                m_meeting = true;
            // Only a round without a prerequisite (or the close's) is the
            // writer's to begin; otherwise the marks' thread takes this flush
            // when the round under way ends, and the writer hears of it from
            // there. Waking it for nothing cost every lane's flush a futex call.
            writer = !m_prerequisite || m_closing;
        } else {
            if (std::holds_alternative<Op::Append>(op->what))
                m_lastAppend = std::chrono::steady_clock::now();
            m_queue.push_back(std::move(op));
        }
    }
    if (meet)
        m_meetWork.notify_one();
    else if (writer)
        m_work.notify_one();
}

DatabaseResult WebhookJournal::await(const std::shared_ptr<Op> &op)
{
    op->awaited = true;
    submit(op);
    std::unique_lock lock(m_lock);
    m_done.wait(lock, [&] { return op->done; });
    if (op->failure)
        return unexpected(*op->failure);
    return {};
}

DatabaseExpected<QList<WebhookJournal::Appended>> WebhookJournal::append(const QList<LineEvent> &events,
                                                                       const QDateTime &receivedAt)
{
    if (events.isEmpty())
        return QList<Appended>{};
    auto op = std::make_shared<Op>();
    op->what = Op::Append{events, receivedAt.toMSecsSinceEpoch(), {}};
    if (auto waited = await(op); !waited)
        return unexpected(waited.error());
    return std::get<Op::Append>(op->what).result;
}

void WebhookJournal::appendThen(const QList<LineEvent> &events, const QDateTime &receivedAt, AppendDone done)
{
    if (events.isEmpty()) {
        done(QList<Appended>{});
        return;
    }
    auto op = std::make_shared<Op>();
    op->what = Op::Append{events, receivedAt.toMSecsSinceEpoch(), {}};
    op->then = [done = std::move(done)](Op &finished) {
        if (finished.failure)
            done(unexpected(*finished.failure));
        else
            done(std::move(std::get<Op::Append>(finished.what).result));
    };
    submit(std::move(op));
}

DatabaseExpected<QList<WebhookJournal::Entry>> WebhookJournal::next(qint64 afterSeq, int limit)
{
    auto op = std::make_shared<Op>();
    op->what = Op::Read{afterSeq, limit, {}};
    if (auto waited = await(op); !waited)
        return unexpected(waited.error());
    return std::get<Op::Read>(op->what).result;
}

void WebhookJournal::advance(qint64 seq, Stage stage)
{
    bool first = false;
    {
        std::lock_guard lock(m_lock);
        first = m_held.empty();
        if (first)
            m_heldSince = std::chrono::steady_clock::now();
        Stage &held = m_held.stages.try_emplace(seq, stage).first->second;
        held = std::max(held, stage);
        if (const auto one = m_kept.find(seq); one != m_kept.end())
            one->second.entry.stage = std::max(one->second.entry.stage, stage);
    }
    // Only to start the writer's linger; later ones wait with the first.
    if (first)
        m_work.notify_one();
}

void WebhookJournal::complete(qint64 seq)
{
    bool first = false;
    {
        std::lock_guard lock(m_lock);
        first = m_held.empty();
        if (first)
            m_heldSince = std::chrono::steady_clock::now();
        m_held.removals.insert(seq);
        forget(seq);
    }
    if (first)
        m_work.notify_one();
}

void WebhookJournal::nextThen(qint64 afterSeq, int limit,
                              std::function<void(DatabaseExpected<QList<Entry>>)> done)
{
    if (auto atOnce = nextAtOnce(afterSeq, limit)) {
        done(std::move(*atOnce));
        return;
    }
    auto op = std::make_shared<Op>();
    op->what = Op::Read{afterSeq, limit, {}};
    op->then = [done = std::move(done)](Op &finished) {
        if (finished.failure)
            done(unexpected(*finished.failure));
        else
            done(std::move(std::get<Op::Read>(finished.what).result));
    };
    submit(std::move(op));
}

void WebhookJournal::forget(qint64 seq)
{
    if (const auto one = m_kept.find(seq); one != m_kept.end()) {
        m_keptBytes -= one->second.bytes;
        m_kept.erase(one);
    }
}

std::optional<QList<WebhookJournal::Entry>> WebhookJournal::nextAtOnce(qint64 afterSeq, int limit)
{
    m_readAfter.store(afterSeq);
    // Taken as a read of the writer takes it: an append whose callers are
    // told after this is one the reader hears of after this read.
    std::lock_guard answering(m_answering);
    const qint64 told = m_toldSeq;
    std::lock_guard lock(m_lock);
    // Some events it would read are in the file only (from before the open,
    // or past what memory holds).
    if (afterSeq < m_keptFrom)
        return std::nullopt;
    QList<Entry> entries;
    for (auto one = m_kept.upper_bound(afterSeq); one != m_kept.end() && entries.size() < limit; ++one) {
        if (one->first > told) {
            // Not on disk yet: what comes before it is handed out now, and a
            // read that would begin with it waits for its sync.
            if (entries.isEmpty())
                return std::nullopt;
            break;
        }
        entries.append(one->second.entry);
    }
    // Read, and so let go of: a read from further back (a new run of the
    // reader after a stop) finds them in the file, with their marks.
    if (!entries.isEmpty()) {
        const auto end = m_kept.upper_bound(entries.last().seq);
        for (auto one = m_kept.begin(); one != end; ++one)
            m_keptBytes -= one->second.bytes;
        m_kept.erase(m_kept.begin(), end);
        m_keptFrom = std::max(m_keptFrom, entries.last().seq);
    }
    return entries;
}

void WebhookJournal::flushThen(std::function<void(DatabaseResult)> done)
{
    submitFlush(false, std::move(done));
}

void WebhookJournal::prerequisiteThen(std::function<void(DatabaseResult)> done)
{
    bool none = false;
    {
        std::lock_guard lock(m_lock);
        none = !m_prerequisite;
    }
    if (none) {
        // Nothing stands before a mark: there is nothing to wait for.
        done({});
        return;
    }
    submitFlush(true, std::move(done));
}

void WebhookJournal::submitFlush(bool untilMet, std::function<void(DatabaseResult)> done)
{
    auto op = std::make_shared<Op>();
    op->what = Op::Flush{.untilMet = untilMet};
    op->then = [done = std::move(done)](Op &finished) {
        if (finished.failure)
            done(unexpected(*finished.failure));
        else
            done({});
    };
    submit(std::move(op));
}

DatabaseResult WebhookJournal::flush()
{
    auto op = std::make_shared<Op>();
    op->what = Op::Flush{};
    return await(op);
}

void WebhookJournal::setPrerequisite(Prerequisite prerequisite)
{
    std::lock_guard lock(m_lock);
    m_prerequisite = std::move(prerequisite);
}

void WebhookJournal::setLogSync(LogSync sync)
{
    std::lock_guard lock(m_lock);
    m_logSync = std::move(sync);
}

void WebhookJournal::setSyncLag(std::chrono::microseconds lag)
{
    std::lock_guard lock(m_lock);
    m_syncLag = lag;
}

void WebhookJournal::setFillAhead(std::chrono::milliseconds afterIdle)
{
    {
        std::lock_guard lock(m_lock);
        m_fillIdle = afterIdle;
    }
    m_work.notify_one();
}

bool WebhookJournal::fillOnePiece()
{
    // The file appended to first: the next texts go there.
    for (const int file : {m_bodyFile, m_bodyFile ^ 1}) {
        const int fd = m_bodyFds[std::size_t(file)];
        struct stat status{};
        if (::fstat(fd, &status) != 0)
            return false;
        const qint64 size = status.st_size;
        if (size >= bodyFileBound)
            continue;
        struct statvfs disk{};
        if (::fstatvfs(fd, &disk) != 0 || qint64(disk.f_bavail) * qint64(disk.f_frsize) < fillReserve + fillPiece)
            return false;
        // A page at a time: the file cache keeps a larger write in a folio of
        // its size, and a text of a few hundred bytes written into it later
        // would make the whole folio dirty (counted, and throttled, as that
        // many bytes to write).
        static const QByteArray zeros(fillPage, '\0');
        const qint64 end = std::min(size + fillPiece, bodyFileBound);
        // Past the file's end, where no text lies: the writer, the one that
        // writes texts, is here, and a failure leaves what is there as it was.
        for (qint64 at = size; at < end; at += fillPage) {
            const qint64 length = std::min(fillPage, end - at);
            if (::pwrite(fd, zeros.constData(), std::size_t(length), at) != length)
                return false;
        }
        return ::fdatasync(fd) == 0;
    }
    return false;
}

qint64 WebhookJournal::waiting() const
{
    std::lock_guard lock(m_lock);
    return m_waiting;
}

} // namespace Ostrel

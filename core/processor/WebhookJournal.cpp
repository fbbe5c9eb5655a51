#include "core/processor/WebhookJournal.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <variant>

namespace Ostrel {

namespace {

DatabaseError sqliteError(sqlite3 *db, int code)
{
    return DatabaseError::fromSqlite(code, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code)));
}

// One prepared statement for the length of one use.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) : m_db(db)
    {
        m_code = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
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

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(m_stmt); }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    int m_code = SQLITE_OK;
};

int exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

} // namespace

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
    };
    struct Flush
    {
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
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(name.constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        auto error = sqliteError(db, opened);
        sqlite3_close(db);
        return unexpected(std::move(error));
    }
    sqlite3_busy_timeout(db, 5000);
    const char *setup = "PRAGMA journal_mode=WAL;"
                        "PRAGMA synchronous=FULL;"
                        "CREATE TABLE IF NOT EXISTS events("
                        " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " eventId TEXT,"
                        " event TEXT NOT NULL,"
                        " receivedAt INTEGER NOT NULL,"
                        " stage INTEGER NOT NULL DEFAULT 0);"
                        "CREATE UNIQUE INDEX IF NOT EXISTS events_eventId ON events(eventId) WHERE eventId IS NOT NULL;";
    if (const int code = exec(db, setup); code != SQLITE_OK) {
        auto error = sqliteError(db, code);
        sqlite3_close(db);
        return unexpected(std::move(error));
    }
    std::shared_ptr<WebhookJournal> journal(new WebhookJournal(db, linger));
    {
        Statement count(db, "SELECT COUNT(*) FROM events");
        if (count.ok() && count.step() == SQLITE_ROW)
            journal->m_waiting = sqlite3_column_int64(count.get(), 0);
    }
    journal->m_writer = std::thread([raw = journal.get()] { raw->run(); });
    return journal;
}

WebhookJournal::WebhookJournal(sqlite3 *db, std::chrono::milliseconds linger) : m_db(db), m_linger(linger) {}

WebhookJournal::~WebhookJournal()
{
    {
        std::lock_guard lock(m_lock);
        m_closing = true;
    }
    m_work.notify_all();
    if (m_writer.joinable())
        m_writer.join();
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

void WebhookJournal::run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_queue.empty() && !m_closing) {
            if (m_held.empty())
                m_work.wait(lock, [this] { return m_closing || !m_queue.empty() || !m_held.empty(); });
            else
                m_work.wait_until(lock, m_heldSince + m_linger, [this] { return m_closing || !m_queue.empty(); });
        }
        const bool lingered = !m_held.empty() && std::chrono::steady_clock::now() >= m_heldSince + m_linger;
        if (m_queue.empty() && !m_closing && !lingered)
            continue; // the first held mark came: wait for a flush or the linger
        if (m_queue.empty() && m_closing && m_held.empty())
            return;
        // Everything that came in meanwhile is written together, in two commits:
        // first the appends (and the reads), which wait for nothing else, so a
        // webhook's answer never waits for the account database; then the held
        // marks and removals with the flushes, after their prerequisite.
        std::deque<std::shared_ptr<Op>> intake;
        std::deque<std::shared_ptr<Op>> flushes;
        for (auto &op : m_queue)
            (std::holds_alternative<Op::Flush>(op->what) ? flushes : intake).push_back(std::move(op));
        m_queue.clear();
        Prerequisite prerequisite = m_prerequisite;
        lock.unlock();

        if (!intake.empty()) {
            // Held marks stay held meanwhile (the reads see them there); only a
            // new delivery of an event whose removal is held needs the
            // prerequisite here, before that removal is written.
            const DatabaseResult committed = commit(intake, Held{}, prerequisite);
            finish(intake, committed);
        }

        lock.lock();
        // Held marks go with a flush, after their linger, or at the close; never
        // with appends alone.
        const bool carrying = !m_held.empty() && (!flushes.empty() || lingered || m_closing);
        if (flushes.empty() && !carrying)
            continue;
        Held held;
        if (carrying)
            std::swap(held, m_held);
        lock.unlock();
        DatabaseResult committed;
        if (prerequisite)
            committed = prerequisite();
        if (committed)
            committed = commit(flushes, held, Prerequisite{});
        if (!committed && carrying) {
            lock.lock();
            if (m_closing) {
                // Nothing will write them now: the next start looks at those
                // events again from their last step on disk.
                m_held = {};
            } else {
                held.merge(m_held);
                m_held = std::move(held);
                m_heldSince = std::chrono::steady_clock::now();
            }
            lock.unlock();
        }
        finish(flushes, committed);
        lock.lock();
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
            if (const auto *append = std::get_if<Op::Append>(&op->what); append && committed) {
                for (const Appended &a : append->result)
                    m_waiting += a.seq != 0 ? 1 : 0;
            }
        }
        m_done.notify_all();
    }
    for (const auto &op : ops) {
        if (op->then)
            op->then(*op);
    }
}

DatabaseResult WebhookJournal::commit(std::deque<std::shared_ptr<Op>> &ops, const Held &held,
                                     const Prerequisite &notYetMet)
{
    // A batch of reads alone needs no write transaction, and so no fsync.
    const bool writes = !held.empty() || std::any_of(ops.cbegin(), ops.cend(), [](const std::shared_ptr<Op> &op) {
        return !std::holds_alternative<Op::Read>(op->what) && !std::holds_alternative<Op::Flush>(op->what);
    });
    if (writes) {
        if (const int code = exec(m_db, "BEGIN IMMEDIATE"); code != SQLITE_OK)
            return unexpected(sqliteError(m_db, code));
    }
    const auto fail = [this, writes](int code) -> DatabaseResult {
        auto error = sqliteError(m_db, code);
        if (writes)
            exec(m_db, "ROLLBACK");
        return unexpected(std::move(error));
    };
    qint64 removed = 0;
    if (!held.stages.empty()) {
        Statement update(m_db, "UPDATE events SET stage = ? WHERE seq = ? AND stage < ?");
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
        Statement remove(m_db, "DELETE FROM events WHERE seq = ?");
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
    for (const auto &op : ops) {
        if (auto *append = std::get_if<Op::Append>(&op->what)) {
            append->result.clear();
            Statement insert(m_db, "INSERT OR IGNORE INTO events(eventId, event, receivedAt, stage) VALUES (?, ?, ?, 0)");
            if (!insert.ok())
                return fail(insert.code());
            // A handled event whose removal is held is gone for everyone else:
            // a new delivery of it is taken (and dropped by the processor's
            // record of handled events), not reported as still waiting. Its
            // removal then reaches the disk now, so after its prerequisite.
            const auto handledEarlier = [&](const QString &eventId) -> bool {
                Statement find(m_db, "SELECT seq FROM events WHERE eventId = ?");
                find.bind(1, eventId.toUtf8());
                if (!find.ok() || find.step() != SQLITE_ROW)
                    return false;
                const qint64 seq = sqlite3_column_int64(find.get(), 0);
                {
                    std::lock_guard lock(m_lock);
                    if (!m_held.removals.contains(seq))
                        return false;
                }
                if (!prerequisiteMet)
                    prerequisiteMet = bool(notYetMet());
                if (!prerequisiteMet)
                    return false;
                Statement drop(m_db, "DELETE FROM events WHERE seq = ?");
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
                insert.bind(2, QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact));
                insert.bind(3, append->receivedAtMs);
                int code = insert.step();
                if (code != SQLITE_DONE)
                    return fail(code);
                if (sqlite3_changes(m_db) == 0 && event.webhookEventId && handledEarlier(*event.webhookEventId)) {
                    sqlite3_reset(insert.get());
                    if (code = insert.step(); code != SQLITE_DONE)
                        return fail(code);
                }
                if (sqlite3_changes(m_db) == 0)
                    append->result.append(Appended{0, true});
                else
                    append->result.append(Appended{sqlite3_last_insert_rowid(m_db), false});
            }
        } else if (auto *read = std::get_if<Op::Read>(&op->what)) {
            read->result.clear();
            // What is held and not yet written counts as written.
            Held unwritten;
            {
                std::lock_guard lock(m_lock);
                unwritten = m_held;
            }
            Statement select(m_db, "SELECT seq, event, receivedAt, stage FROM events WHERE seq > ? ORDER BY seq LIMIT ?");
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
                const QByteArray text(reinterpret_cast<const char *>(sqlite3_column_text(select.get(), 1)),
                                      sqlite3_column_bytes(select.get(), 1));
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
                Statement drop(m_db, "DELETE FROM events WHERE seq = ?");
                drop.bind(1, seq);
                drop.step();
                removed += sqlite3_changes(m_db);
            }
        }
    }
    if (writes) {
        if (const int code = exec(m_db, "COMMIT"); code != SQLITE_OK)
            return fail(code);
    }
    if (removed > 0 || !takenOver.empty()) {
        std::lock_guard lock(m_lock);
        m_waiting = std::max<qint64>(m_waiting - removed, 0);
        for (const qint64 seq : takenOver) {
            m_held.removals.erase(seq);
            m_held.stages.erase(seq);
        }
    }
    return {};
}

void WebhookJournal::submit(std::shared_ptr<Op> op)
{
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(op));
    }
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
    }
    if (first)
        m_work.notify_one();
}

void WebhookJournal::nextThen(qint64 afterSeq, int limit,
                              std::function<void(DatabaseExpected<QList<Entry>>)> done)
{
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

void WebhookJournal::flushThen(std::function<void(DatabaseResult)> done)
{
    auto op = std::make_shared<Op>();
    op->what = Op::Flush{};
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

qint64 WebhookJournal::waiting() const
{
    std::lock_guard lock(m_lock);
    return m_waiting;
}

} // namespace Ostrel

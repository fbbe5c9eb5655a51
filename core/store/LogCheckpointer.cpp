#include "core/store/LogCheckpointer.h"

#include "core/store/SqliteLibrary.h"

#include <sqlite3.h>

#include <system_error>

#include <pthread.h>

namespace Ostrel {

namespace {

// How long a restarting pass waits for the writer's commit under way (and then
// for the readers of the log) before it gives up for this pass: a commit of the
// writers that use it lasts well under this.
constexpr int restartPatienceMs = 200;

} // namespace

std::unique_ptr<LogCheckpointer> LogCheckpointer::open(const QByteArray &path, const char *threadName, int passFrames,
                                                       int restartFrames)
{
    SqliteLibrary::prepare();
    sqlite3 *db = nullptr;
    // The read opens the log, so that the first pass finds it.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
        || sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    // Only a restarting pass waits: SQLite's passive ones never call the busy
    // handler.
    if (restartFrames > 0)
        sqlite3_busy_timeout(db, restartPatienceMs);
    std::unique_ptr<LogCheckpointer> checkpointer(new LogCheckpointer(db, passFrames, restartFrames));
    try {
        checkpointer->m_thread = std::thread([raw = checkpointer.get(), threadName] { raw->run(threadName); });
    } catch (const std::system_error &) {
        return nullptr; // the destructor closes the connection
    }
    return checkpointer;
}

LogCheckpointer::LogCheckpointer(sqlite3 *db, int passFrames, int restartFrames)
    : m_db(db), m_passFrames(passFrames), m_restartFrames(restartFrames)
{
}

LogCheckpointer::~LogCheckpointer()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_work.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    sqlite3_close(m_db);
}

void LogCheckpointer::want(int frames)
{
    const int copied = m_copied.load(std::memory_order_relaxed);
    if ((frames >= copied ? frames - copied : frames) < m_passFrames)
        return;
    // The pass asked for now copies at least this far: the commits made while
    // it runs count from here, or each of them would ask for one more.
    m_copied.store(frames, std::memory_order_relaxed);
    {
        std::lock_guard lock(m_lock);
        m_wanted = true;
    }
    m_work.notify_one();
}

void LogCheckpointer::run(const char *threadName)
{
    pthread_setname_np(pthread_self(), threadName);
    std::unique_lock lock(m_lock);
    for (;;) {
        m_work.wait(lock, [this] { return m_wanted || m_stopping; });
        if (m_stopping)
            return;
        m_wanted = false;
        lock.unlock();
        {
            // A failed sync of the log in it is told to the writer's own sync
            // as well: the kernel tells it to every descriptor of the file.
            std::lock_guard pass(m_pass);
            int frames = 0;
            int copied = 0;
            const int passive = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
            if (passive == SQLITE_OK)
                m_copied.store(copied, std::memory_order_relaxed);
            // The passive pass copied the most of it beside the commits; the
            // writer waits only for the copy of what came meanwhile and the
            // two syncs. Busy (the writer or a reader kept its lock past the
            // patience): it was a passive pass, and the next one tries again.
            if (passive == SQLITE_OK && m_restartFrames > 0 && frames >= m_restartFrames)
                (void)sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        }
        lock.lock();
    }
}

} // namespace Ostrel

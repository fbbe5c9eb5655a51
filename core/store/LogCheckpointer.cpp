#include "core/store/LogCheckpointer.h"

#include "core/store/SqliteLibrary.h"

#include <sqlite3.h>

#include <system_error>

#include <pthread.h>

namespace Ostrel {

std::unique_ptr<LogCheckpointer> LogCheckpointer::open(const QByteArray &path, const char *threadName,
                                                       bool writerCatchesUp)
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
    std::unique_ptr<LogCheckpointer> checkpointer(new LogCheckpointer(db, writerCatchesUp));
    try {
        checkpointer->m_thread = std::thread([raw = checkpointer.get(), threadName] { raw->run(threadName); });
    } catch (const std::system_error &) {
        return nullptr; // the destructor closes the connection
    }
    return checkpointer;
}

LogCheckpointer::LogCheckpointer(sqlite3 *db, bool writerCatchesUp) : m_db(db), m_writerCatchesUp(writerCatchesUp)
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

void LogCheckpointer::want()
{
    {
        std::lock_guard lock(m_lock);
        m_wanted = true;
    }
    m_work.notify_one();
}

bool LogCheckpointer::catchUp(sqlite3 *writer, const char *name, int frames)
{
    {
        std::lock_guard lock(m_lock);
        const int copied = m_passCopied.exchange(-1);
        if (copied < 0)
            return false;
        if (frames < copied || frames - copied > catchUpFrames) {
            m_work.notify_one(); // too much left: the passes go on
            return false;
        }
    }
    // No pass runs until the catch-up is over; a repair's checkpoint may, and
    // the passes then go on instead.
    std::unique_lock pass(m_pass, std::try_to_lock);
    if (pass.owns_lock()) {
        (void)sqlite3_wal_checkpoint_v2(writer, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        pass.unlock();
    }
    // Passes asked for meanwhile run now: a reader may have kept the log from
    // starting over.
    m_work.notify_one();
    return true;
}

void LogCheckpointer::logShort()
{
    if (m_passCopied.load(std::memory_order_relaxed) < 0)
        return;
    {
        std::lock_guard lock(m_lock);
        m_passCopied = -1;
    }
    m_work.notify_one();
}

void LogCheckpointer::run(const char *threadName)
{
    pthread_setname_np(pthread_self(), threadName);
    std::unique_lock lock(m_lock);
    for (;;) {
        m_work.wait(lock, [this] { return (m_wanted && m_passCopied < 0) || m_stopping; });
        if (m_stopping)
            return;
        m_wanted = false;
        lock.unlock();
        int logFrames = -1;
        int copied = -1;
        int result = SQLITE_OK;
        {
            // A failed sync of the log in it is told to the writer's own sync
            // as well: the kernel tells it to every descriptor of the file.
            std::lock_guard pass(m_pass);
            result = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
        }
        lock.lock();
        // Both counts are of the log as the pass saw it at its start.
        if (m_writerCatchesUp && result == SQLITE_OK && logFrames > 0 && copied == logFrames)
            m_passCopied = copied;
    }
}

} // namespace Ostrel

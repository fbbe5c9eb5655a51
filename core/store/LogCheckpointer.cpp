#include "core/store/LogCheckpointer.h"

#include "core/store/SqliteLibrary.h"

#include <sqlite3.h>

#include <system_error>

#include <pthread.h>

namespace Ostrel {

std::unique_ptr<LogCheckpointer> LogCheckpointer::open(const QByteArray &path, const char *threadName)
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
    std::unique_ptr<LogCheckpointer> checkpointer(new LogCheckpointer(db));
    try {
        checkpointer->m_thread = std::thread([raw = checkpointer.get(), threadName] { raw->run(threadName); });
    } catch (const std::system_error &) {
        return nullptr; // the destructor closes the connection
    }
    return checkpointer;
}

LogCheckpointer::LogCheckpointer(sqlite3 *db) : m_db(db)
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
            (void)sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        lock.lock();
    }
}

} // namespace Ostrel

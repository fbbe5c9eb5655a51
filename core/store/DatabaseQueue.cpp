#include "core/store/DatabaseQueue.h"

#include <sqlite3.h>

namespace Ostrel {

DatabaseExpected<std::unique_ptr<DatabaseQueue>> DatabaseQueue::open(const QString &path)
{
    auto connection = SqlConnection::open(path);
    if (!connection)
        return unexpected(connection.error());
    // Another writer of the file (a backup, a second connection) holds the lock
    // for a moment: wait for it rather than fail every write at once.
    sqlite3_busy_timeout((*connection)->handle(), busyTimeoutMs);
    try {
        (*connection)->execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        // A row that INSERT OR REPLACE (or UPDATE OR REPLACE) removes to make room
        // fires the delete triggers too, so the tables the triggers keep (each
        // customer's latest delivery) follow such writes as well.
        (*connection)->execute(QStringLiteral("PRAGMA recursive_triggers = ON"));
        // SQLite's default page cache is 2 MiB. A large shop's customer list seeks
        // into a recipients index of a million rows, and a broadcast plan rewrites
        // a hundred thousand; with the default nearly every page is read or
        // written through the file again. The cache grows only as pages are used.
        (*connection)->execute(QStringLiteral("PRAGMA cache_size = -65536"));
        // The journal mode answers with a row; it also reads the file, so a file that
        // is no database fails here.
        SqlStatement journal = (*connection)->prepare(QStringLiteral("PRAGMA journal_mode = WAL"));
        journal.run();
    } catch (const SqlException &failure) {
        return unexpected(failure.error());
    }
    return std::unique_ptr<DatabaseQueue>(new DatabaseQueue(std::move(connection).value()));
}

void DatabaseQueue::begin(bool writing)
{
    m_connection->execute(writing ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    m_connection->setReadOnly(!writing);
}

void DatabaseQueue::commit()
{
    m_connection->setReadOnly(false);
    m_connection->execute(QStringLiteral("COMMIT"));
}

void DatabaseQueue::rollback() noexcept
{
    m_connection->setReadOnly(false);
    if (!sqlite3_get_autocommit(m_connection->handle()))
        sqlite3_exec(m_connection->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace Ostrel

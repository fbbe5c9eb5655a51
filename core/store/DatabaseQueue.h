#pragma once

// One account's database connection with its serialization: one unit of work at a
// time, synchronous for the caller, from any thread. A read unit runs in one
// transaction that may only read and sees one consistent state; a write unit runs
// in one transaction that commits when the work returns and is rolled back
// entirely when any of its statements fails. Units never nest: work that needs
// the database inside a unit takes the SqlConnection it is given.

#include "core/store/SqlConnection.h"

#include <QMutex>
#include <QMutexLocker>

#include <memory>
#include <type_traits>
#include <utility>

namespace Ostrel {

class DatabaseQueue final
{
public:
    // Opens the connection with foreign keys enforced and write-ahead logging on
    // (readers of the file never wait for a writer; ":memory:" keeps its own journal).
    static DatabaseExpected<std::unique_ptr<DatabaseQueue>> open(const QString &path);

    // How long a unit waits for another connection's lock on the file before it
    // fails as busy.
    static constexpr int busyTimeoutMs = 5000;

    DatabaseQueue(const DatabaseQueue &) = delete;
    DatabaseQueue &operator=(const DatabaseQueue &) = delete;

    template<class Work>
    auto read(Work &&work) -> DatabaseExpected<std::invoke_result_t<Work, SqlConnection &>>
    {
        return unit(false, std::forward<Work>(work));
    }

    template<class Work>
    auto write(Work &&work) -> DatabaseExpected<std::invoke_result_t<Work, SqlConnection &>>
    {
        return unit(true, std::forward<Work>(work));
    }

    // Runs work on the connection outside any transaction, serialized with the
    // units (the migrations manage their own transactions and pragmas).
    template<class Work>
    auto exclusive(Work &&work) -> std::invoke_result_t<Work, SqlConnection &>
    {
        QMutexLocker lock(&m_mutex);
        return std::forward<Work>(work)(*m_connection);
    }

private:
    explicit DatabaseQueue(std::unique_ptr<SqlConnection> connection) : m_connection(std::move(connection)) {}

    void begin(bool writing);
    void commit();
    void rollback() noexcept;

    template<class Work>
    auto unit(bool writing, Work &&work) -> DatabaseExpected<std::invoke_result_t<Work, SqlConnection &>>
    {
        using Value = std::invoke_result_t<Work, SqlConnection &>;
        QMutexLocker lock(&m_mutex);
        try {
            begin(writing);
            if constexpr (std::is_void_v<Value>) {
                std::forward<Work>(work)(*m_connection);
                commit();
                return {};
            } else {
                Value value = std::forward<Work>(work)(*m_connection);
                commit();
                return value;
            }
        } catch (const SqlException &failure) {
            rollback();
            return unexpected(failure.error());
        } catch (...) {
            // Whatever else the work throws, the connection must leave the
            // transaction, or every later unit fails to begin.
            rollback();
            throw;
        }
    }

    QMutex m_mutex;
    std::unique_ptr<SqlConnection> m_connection;
};

} // namespace Ostrel

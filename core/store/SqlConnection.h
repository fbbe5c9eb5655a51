#pragma once

// Our thin layer over one SQLite connection. Statements are prepared once and kept
// for the life of the connection; every value reaches SQL as a bound parameter.
// Inside the store, failures travel as SqlException up to the unit that runs the
// work (DatabaseQueue), which rolls back and hands the caller a DatabaseError; no
// exception leaves the store.

#include "core/store/DatabaseError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Ostrel {

class SqlException final : public std::exception
{
public:
    explicit SqlException(DatabaseError error) : m_error(std::move(error)) {}
    const DatabaseError &error() const { return m_error; }
    const char *what() const noexcept override { return "database error"; }

private:
    DatabaseError m_error;
};

class SqlConnection;

// One prepared statement in use. Binding starts at the first parameter and goes
// on in order; the statement is reset and its bindings cleared when the handle
// goes away, ready for the next use.
class SqlStatement final
{
public:
    SqlStatement(SqlStatement &&other) noexcept;
    SqlStatement &operator=(SqlStatement &&) = delete;
    SqlStatement(const SqlStatement &) = delete;
    ~SqlStatement();

    SqlStatement &bind(qint64 value);
    SqlStatement &bind(int value) { return bind(qint64(value)); }
    SqlStatement &bind(bool value) { return bind(qint64(value ? 1 : 0)); }
    SqlStatement &bind(double value);
    SqlStatement &bind(const QString &text);
    SqlStatement &bind(const QDateTime &instant); // the stored time form
    SqlStatement &bind(const std::optional<QString> &text); // NULL when absent
    SqlStatement &bind(const std::optional<QDateTime> &instant);
    SqlStatement &bind(const std::optional<qint64> &value);
    SqlStatement &bindNull();

    template<class... Args>
    SqlStatement &bindAll(const Args &...args)
    {
        (bind(args), ...);
        return *this;
    }

    // Runs to the next row; false when the statement is done.
    bool step();
    // Runs to completion, ignoring rows.
    void run();
    // Ready for the next use inside the same unit: the statement starts again and
    // its bindings are cleared, so a loop binds, runs and resets one statement.
    void reset();

    // Columns of the current row, by position or by name. Reading a NULL or a
    // malformed value into a required field fails with SQLITE_MISMATCH.
    int column(QStringView name) const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The text's UTF-8 bytes as SQLite holds them, valid until the next step or
    // column read of the statement: for keys that need no QString of their own.
    QByteArrayView utf8(int column) const;
    QDateTime time(int column) const;
    std::optional<qint64> optInt64(int column) const;
    std::optional<QString> optText(int column) const;
    std::optional<QDateTime> optTime(int column) const;
    bool flag(int column) const { return int64(column) != 0; }

    qint64 int64(QStringView name) const { return int64(column(name)); }
    double real(QStringView name) const { return real(column(name)); }
    QString text(QStringView name) const { return text(column(name)); }
    QDateTime time(QStringView name) const { return time(column(name)); }
    std::optional<qint64> optInt64(QStringView name) const { return optInt64(column(name)); }
    std::optional<QString> optText(QStringView name) const { return optText(column(name)); }
    std::optional<QDateTime> optTime(QStringView name) const { return optTime(column(name)); }
    bool flag(QStringView name) const { return flag(column(name)); }

private:
    friend class SqlConnection;
    SqlStatement(SqlConnection *connection, sqlite3_stmt *statement, bool *inUse);

    [[noreturn]] void fail(int code) const;
    void check(int code) const;
    SqlStatement &bindUtf8(const char *text, qsizetype size);
    [[noreturn]] void mismatch(int column, const char *what) const;

    SqlConnection *m_connection = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    bool *m_inUse = nullptr; // the cache's mark; null for a statement of its own
    int m_nextParameter = 1;
};

class SqlConnection final
{
public:
    // Opens or creates the database file (":memory:" for a private in-memory one).
    // A new file is created readable by its owner only.
    // `fileLayer`: the name of the SQLite file layer to open it through (null:
    // the default).
    static DatabaseExpected<std::unique_ptr<SqlConnection>> open(const QString &path, const char *fileLayer = nullptr);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    // Runs SQL text without parameters (one or more statements).
    void execute(const QString &sql);
    // The prepared statement for the SQL text, prepared on first use and kept.
    SqlStatement prepare(const QString &sql);

    qint64 lastInsertRowId() const;
    qint64 changes() const;

    // While set, only statements that leave the database unchanged may be
    // prepared: a read unit that tries to write fails instead of writing.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    sqlite3 *handle() const { return m_db; }
    [[noreturn]] void fail(int code) const;

    // How many rows of the table this connection has inserted, updated or
    // deleted (committed or not) since the table was first asked about: a cache
    // built from the table is stale once the count has moved. FTS5 tables write
    // their rows into their shadow tables ("<name>_content" and others), which
    // are the ones to ask about. A DELETE without WHERE that SQLite runs as a
    // truncation is not counted; the store issues none on the tables it caches.
    quint64 writesTo(const QByteArray &table);

    // Work for once the current unit has committed, in the order given: a cache
    // that follows the unit's writes must neither take them before they are
    // committed nor miss them after. The unit's queue runs it right after the
    // commit, still inside the unit's turn (no other unit runs in between), and
    // drops it when the unit rolls back. The work must not throw.
    void afterCommit(std::function<void()> work) { m_afterCommit.push_back(std::move(work)); }
    // The queue's part: runs the pending work after a commit, or drops it.
    void runAfterCommit();
    void dropAfterCommit() { m_afterCommit.clear(); }
    bool hasAfterCommit() const { return !m_afterCommit.empty(); }

private:
    friend class SqlStatement;
    explicit SqlConnection(sqlite3 *db);
    sqlite3_stmt *compile(const QString &sql, bool persistent);
    static void countWrite(void *connection, int operation, const char *database, const char *table,
                           long long rowid);

    struct CachedStatement
    {
        sqlite3_stmt *statement = nullptr;
        bool inUse = false;
    };

    sqlite3 *m_db = nullptr;
    // Node-based, so the marks that statements in use point to stay put.
    std::unordered_map<QString, CachedStatement> m_cache;
    // In front of m_cache, by where the text's characters lie: the texts are
    // mostly literals, which stay at one address, and a slot whose text is
    // equal (checked, so a text at an address used before is never mistaken
    // for another) is found without hashing the text and searching the map.
    struct Recent
    {
        const QChar *characters = nullptr;
        const QString *text = nullptr; // the key in m_cache
        CachedStatement *statement = nullptr;
    };
    static constexpr std::size_t recentSlots = 64;
    std::array<Recent, recentSlots> m_recent{};
    bool m_readOnly = false;
    struct WatchedTable
    {
        QByteArray name;
        quint64 writes = 0;
    };
    std::vector<WatchedTable> m_watched; // few: compared on every row written
    std::vector<std::function<void()>> m_afterCommit;
};

} // namespace Ostrel

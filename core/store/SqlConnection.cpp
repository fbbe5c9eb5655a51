#include "core/store/SqlConnection.h"

#include "core/errors/ErrorText.h"

#include "core/store/SqlTime.h"
#include "core/store/SqliteLibrary.h"
#include "core/util/ThreadWatch.h"

#include <QAnyStringView>
#include <QFile>
#include <QUtf8StringView>

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Ostrel {

DatabaseError DatabaseError::fromSqlite(int code, const QString &detail)
{
    return {code, ErrorText::store(code), detail};
}

DatabaseError DatabaseError::ofRead() const
{
    if (message != ErrorText::store(code))
        return *this;
    return {code, ErrorText::store(code, ErrorText::StoreAccess::Read), detail};
}

QString DatabaseError::logText() const
{
    if (detail.isEmpty())
        return message;
    return message + QStringLiteral("（SQLite：") + detail + QStringLiteral("）");
}

// ---- SqlStatement ---------------------------------------------------------

SqlStatement::SqlStatement(SqlConnection *connection, sqlite3_stmt *statement, bool *inUse)
    : m_connection(connection), m_statement(statement), m_inUse(inUse)
{
}

SqlStatement::SqlStatement(SqlStatement &&other) noexcept
    : m_connection(other.m_connection),
      m_statement(std::exchange(other.m_statement, nullptr)),
      m_inUse(std::exchange(other.m_inUse, nullptr)),
      m_nextParameter(other.m_nextParameter)
{
}

SqlStatement::~SqlStatement()
{
    if (!m_statement)
        return;
    if (m_inUse) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        *m_inUse = false;
    } else {
        sqlite3_finalize(m_statement);
    }
}

void SqlStatement::fail(int code) const
{
    m_connection->fail(code);
}

void SqlStatement::check(int code) const
{
    if (code != SQLITE_OK)
        fail(code);
}

void SqlStatement::mismatch(int column, const char *what) const
{
    const QString name = QString::fromUtf8(sqlite3_column_name(m_statement, column));
    throw SqlException(DatabaseError::fromSqlite(
        SQLITE_MISMATCH, QStringLiteral("欄位 %1 不是%2").arg(name, QString::fromUtf8(what))));
}

SqlStatement &SqlStatement::bind(qint64 value)
{
    check(sqlite3_bind_int64(m_statement, m_nextParameter++, value));
    return *this;
}

SqlStatement &SqlStatement::bind(double value)
{
    check(sqlite3_bind_double(m_statement, m_nextParameter++, value));
    return *this;
}

SqlStatement &SqlStatement::bindUtf8(const char *text, qsizetype size)
{
    // SQLite keeps a copy of its own.
    check(sqlite3_bind_text64(m_statement, m_nextParameter++, text, sqlite3_uint64(size), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
    return *this;
}

SqlStatement &SqlStatement::bind(const QString &text)
{
    // Most texts bound are short and ASCII (ids, kinds, roles): their bytes are
    // their units, written on the stack instead of into a byte array of their own.
    constexpr qsizetype shortText = 256;
    const qsizetype size = text.size();
    if (size <= shortText) {
        char bytes[shortText];
        const auto *units = reinterpret_cast<const char16_t *>(text.constData());
        qsizetype i = 0;
        while (i < size && units[i] < 0x80) {
            bytes[i] = char(units[i]);
            ++i;
        }
        if (i == size)
            return bindUtf8(bytes, size);
    }
    const QByteArray utf8 = text.toUtf8();
    return bindUtf8(utf8.constData(), utf8.size());
}

SqlStatement &SqlStatement::bind(const QDateTime &instant)
{
    // A time never set stays NULL, so a NOT NULL column refuses it.
    if (!instant.isValid())
        return bindNull();
    char text[SqlTime::textSize];
    SqlTime::writeText(instant, text);
    return bindUtf8(text, SqlTime::textSize);
}

SqlStatement &SqlStatement::bind(const std::optional<QString> &text)
{
    return text ? bind(*text) : bindNull();
}

SqlStatement &SqlStatement::bind(const std::optional<QDateTime> &instant)
{
    return instant ? bind(*instant) : bindNull();
}

SqlStatement &SqlStatement::bind(const std::optional<qint64> &value)
{
    return value ? bind(*value) : bindNull();
}

SqlStatement &SqlStatement::bindNull()
{
    check(sqlite3_bind_null(m_statement, m_nextParameter++));
    return *this;
}

bool SqlStatement::step()
{
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    fail(code);
}

void SqlStatement::run()
{
    while (step()) {
    }
}

void SqlStatement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_nextParameter = 1;
}

int SqlStatement::column(QStringView name) const
{
    const int count = sqlite3_column_count(m_statement);
    for (int i = 0; i < count; ++i) {
        // Compared in place: this runs for every named column of every row read.
        if (QAnyStringView::compare(name, QUtf8StringView(sqlite3_column_name(m_statement, i))) == 0)
            return i;
    }
    throw SqlException(
        DatabaseError::fromSqlite(SQLITE_MISMATCH, QStringLiteral("查詢結果沒有欄位 %1").arg(name.toString())));
}

bool SqlStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqlStatement::int64(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_INTEGER)
        mismatch(column, "整數");
    return sqlite3_column_int64(m_statement, column);
}

double SqlStatement::real(int column) const
{
    const int type = sqlite3_column_type(m_statement, column);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
        mismatch(column, "數值");
    return sqlite3_column_double(m_statement, column);
}

QString SqlStatement::text(int column) const
{
    if (isNull(column))
        mismatch(column, "文字");
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

QByteArrayView SqlStatement::utf8(int column) const
{
    if (isNull(column))
        mismatch(column, "文字");
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(bytes, sqlite3_column_bytes(m_statement, column));
}

QDateTime SqlStatement::time(int column) const
{
    if (isNull(column))
        mismatch(column, "時間");
    const auto parsed = SqlTime::fromText(utf8(column));
    if (!parsed)
        mismatch(column, "時間");
    return *parsed;
}

std::optional<qint64> SqlStatement::optInt64(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

std::optional<QString> SqlStatement::optText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::optional<QDateTime> SqlStatement::optTime(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return time(column);
}

// ---- SqlConnection --------------------------------------------------------

DatabaseExpected<std::unique_ptr<SqlConnection>> SqlConnection::open(const QString &path, const char *fileLayer)
{
    const bool inMemory = path == QStringLiteral(":memory:");
    if (!inMemory && !QFile::exists(path)) {
        // SQLite would create the file world-readable; conversations are private.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    SqliteLibrary::prepare();
    sqlite3 *db = nullptr;
    const int code = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, fileLayer);
    if (code != SQLITE_OK) {
        const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
        const int extended = db ? sqlite3_extended_errcode(db) : code;
        sqlite3_close(db);
        return unexpected(DatabaseError::fromSqlite(extended, detail + QStringLiteral("（") + path + QStringLiteral("）")));
    }
    sqlite3_extended_result_codes(db, 1);
    return std::unique_ptr<SqlConnection>(new SqlConnection(db));
}

SqlConnection::SqlConnection(sqlite3 *db) : m_db(db)
{
    sqlite3_update_hook(m_db, &SqlConnection::countWrite, this);
}

void SqlConnection::countWrite(void *connection, int, const char *, const char *table, long long)
{
    for (WatchedTable &watched : static_cast<SqlConnection *>(connection)->m_watched) {
        if (std::strcmp(watched.name.constData(), table) == 0)
            ++watched.writes;
    }
}

quint64 SqlConnection::writesTo(const QByteArray &table)
{
    for (const WatchedTable &watched : m_watched) {
        if (watched.name == table)
            return watched.writes;
    }
    m_watched.push_back({table, 0});
    return 0;
}

void SqlConnection::runAfterCommit()
{
    // Taken first: the work may register more for a later unit.
    std::vector<std::function<void()>> work;
    work.swap(m_afterCommit);
    for (const std::function<void()> &step : work)
        step();
}

SqlConnection::~SqlConnection()
{
    sqlite3_update_hook(m_db, nullptr, nullptr);
    for (auto &entry : m_cache)
        sqlite3_finalize(entry.second.statement);
    sqlite3_close(m_db);
}

void SqlConnection::fail(int code) const
{
    Q_UNUSED(code)
    throw SqlException(
        DatabaseError::fromSqlite(sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db))));
}

void SqlConnection::execute(const QString &sql)
{
    if (ThreadWatch::onWatchedThread())
        ThreadWatch::statement(sql);
    char *message = nullptr;
    const int code = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        const QString detail = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_free(message);
        throw SqlException(DatabaseError::fromSqlite(sqlite3_extended_errcode(m_db), detail));
    }
}

sqlite3_stmt *SqlConnection::compile(const QString &sql, bool persistent)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const int code = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()),
                                        persistent ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr);
    if (code != SQLITE_OK)
        fail(code);
    return statement;
}

SqlStatement SqlConnection::prepare(const QString &sql)
{
    if (ThreadWatch::onWatchedThread())
        ThreadWatch::statement(sql);
    const QChar *characters = sql.constData();
    Recent &recent = m_recent[(reinterpret_cast<std::uintptr_t>(characters) >> 4) % recentSlots];
    CachedStatement *entry = nullptr;
    if (recent.characters == characters && *recent.text == sql) {
        entry = recent.statement;
    } else {
        auto found = m_cache.find(sql);
        if (found == m_cache.end())
            found = m_cache.emplace(sql, CachedStatement{compile(sql, true), false}).first;
        entry = &found->second;
        recent = Recent{characters, &found->first, entry};
    }

    CachedStatement &cached = *entry;
    if (m_readOnly && !sqlite3_stmt_readonly(cached.statement))
        throw SqlException(DatabaseError::fromSqlite(SQLITE_READONLY, QStringLiteral("唯讀查詢不能寫入資料")));
    if (cached.inUse) {
        // The same text already runs further up (a nested loop): use a copy of its own.
        return SqlStatement(this, compile(sql, false), nullptr);
    }
    cached.inUse = true;
    return SqlStatement(this, cached.statement, &cached.inUse);
}

qint64 SqlConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

qint64 SqlConnection::changes() const
{
    return sqlite3_changes64(m_db);
}

} // namespace Ostrel

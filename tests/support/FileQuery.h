#pragma once

// Reads a database file through a connection of its own, as another process
// (or the next start after a crash) would find it: what is committed there.

#include <QString>

#include <sqlite3.h>

namespace TestSupport {

// The first column of the first row of `sql` as an integer; -1 when there is
// no row, -2 when the file or the statement cannot be read.
inline qint64 fileCount(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    qint64 value = -2;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK)
            value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

} // namespace TestSupport

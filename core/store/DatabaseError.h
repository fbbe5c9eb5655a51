#pragma once

#include "core/util/Expected.h"

#include <QString>

namespace Ostrel {

// The failure of a database unit: SQLite's extended result code (SQLITE_MISMATCH
// when a stored value could not be read into its record), the user-facing sentence
// for that code (`ErrorText::store`) and SQLite's own text, which only the event
// log shows.
struct DatabaseError
{
    int code = 0;
    QString message;
    QString detail{};

    // The sentence followed by SQLite's text: what the event log records.
    QString logText() const;

    static DatabaseError fromSqlite(int code, const QString &detail);
    // The same failure met by a read: the store's sentence says the data could
    // not be read (a sentence of the caller's own stays).
    DatabaseError ofRead() const;

    friend bool operator==(const DatabaseError &, const DatabaseError &) = default;
};

template<class T>
using DatabaseExpected = Expected<T, DatabaseError>;
using DatabaseResult = Expected<void, DatabaseError>;

} // namespace Ostrel

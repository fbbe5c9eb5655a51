#pragma once

#include "core/util/Expected.h"

#include <QString>

namespace Ostrel {

// The failure of a database unit: SQLite's extended result code (SQLITE_MISMATCH
// when a stored value could not be read into its record) and a user-facing message
// that ends with SQLite's own text.
struct DatabaseError
{
    int code = 0;
    QString message;

    static DatabaseError fromSqlite(int code, const QString &detail);

    friend bool operator==(const DatabaseError &, const DatabaseError &) = default;
};

template<class T>
using DatabaseExpected = Expected<T, DatabaseError>;
using DatabaseResult = Expected<void, DatabaseError>;

} // namespace Ostrel

#pragma once

// Ordered schema migrations, recorded by identifier in the database itself. Each
// pending migration runs in a transaction of its own together with its record,
// with foreign-key enforcement suspended and the whole database checked for
// foreign-key violations before it commits. A failing migration is rolled back:
// the database stays at the previous migration, the event log says so, and the
// next opening tries again. A recorded migration never runs again.

#include "core/store/SqlConnection.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace Ostrel {

struct Migration
{
    QString identifier;
    std::function<void(SqlConnection &)> apply; // throws SqlException on failure
};

class Migrator final
{
public:
    // The bookkeeping table: one text column, the identifier, as primary key.
    static inline const QString bookkeepingTable = QStringLiteral("schema_migration");

    // Applies every migration that is not yet recorded, in list order; returns the
    // identifiers applied now.
    static DatabaseExpected<QStringList> apply(SqlConnection &db, const QList<Migration> &migrations);

    // The recorded identifiers, in the order they were recorded.
    static QStringList appliedIdentifiers(SqlConnection &db);
};

} // namespace Ostrel

/*
 * Brings a database's schema up to date by running, in list order, the migrations whose
 * identifiers its bookkeeping table does not hold yet. Each runs in a transaction that also
 * inserts its identifier, so the change and its record are kept or dropped together. Foreign keys
 * are not enforced meanwhile; a check of the database before the commit takes their place. The
 * first SqlException ends the run and is returned as an error, with the migrations before it left
 * committed.
 */
#include "core/store/Migrator.h"

#include "core/foundation/EventLog.h"

#include <QSet>

#include <sqlite3.h>

namespace Ostrel {

namespace {

const QString logCategory = QStringLiteral("store");

void checkForeignKeys(SqlConnection &db)
{
    SqlStatement check = db.prepare(QStringLiteral("PRAGMA foreign_key_check"));
    if (check.step()) {
        const QString table = check.text(0);
        const QString parent = check.text(2);
        throw SqlException(DatabaseError::fromSqlite(
            SQLITE_CONSTRAINT_FOREIGNKEY,
            QStringLiteral("資料表 %1 有資料指向 %2 中不存在的列").arg(table, parent)));
    }
}

// Autocommit is off only while a transaction is open: a BEGIN that failed opened none, and SQLite
// ends some itself on an error. The result is ignored, so the first failure stays the one
// reported.
void rollbackQuietly(SqlConnection &db)
{
    if (!sqlite3_get_autocommit(db.handle()))
        sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace

QStringList Migrator::appliedIdentifiers(SqlConnection &db)
{
    QStringList identifiers;
    SqlStatement select = db.prepare(QStringLiteral("SELECT identifier FROM ") + bookkeepingTable
                                     + QStringLiteral(" ORDER BY rowid"));
    while (select.step())
        identifiers.append(select.text(0));
    return identifiers;
}

DatabaseExpected<QStringList> Migrator::apply(SqlConnection &db, const QList<Migration> &migrations)
{
    QStringList done;
    QString current;
    try {
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + bookkeepingTable
                   + QStringLiteral(" (identifier TEXT NOT NULL PRIMARY KEY)"));
        const QStringList recorded = appliedIdentifiers(db);
        const QSet<QString> applied(recorded.begin(), recorded.end());
        // Names the state a failure falls back to: with A recorded and B, C due, a failing C
        // reports B, and done holds B.
        if (!recorded.isEmpty())
            current = recorded.last();

        for (const Migration &migration : migrations) {
            if (applied.contains(migration.identifier)) {
                current = migration.identifier;
                continue;
            }
            // The pragma has no effect inside a transaction, so it is switched off
            // before and on again after each migration.
            db.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
            try {
                // Takes the write lock at once, so a busy database fails before the migration has
                // done any work.
                db.execute(QStringLiteral("BEGIN IMMEDIATE"));
                migration.apply(db);
                db.prepare(QStringLiteral("INSERT INTO ") + bookkeepingTable + QStringLiteral("(identifier) VALUES (?)"))
                    .bind(migration.identifier)
                    .run();
                checkForeignKeys(db);
                db.execute(QStringLiteral("COMMIT"));
            } catch (const SqlException &failure) {
                rollbackQuietly(db);
                // Must follow the rollback: inside the open transaction it would be ignored and
                // enforcement would stay off.
                db.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
                const QString previous = current.isEmpty() ? QStringLiteral("尚未建立的狀態") : current;
                DatabaseError error{failure.error().code,
                                    QStringLiteral("資料庫升級到 %1 失敗，維持在 %2：%3")
                                        .arg(migration.identifier, previous, failure.error().message),
                                    failure.error().detail};
                EventLog::shared().error(logCategory, error.logText());
                if (!done.isEmpty())
                    EventLog::shared().info(logCategory, QStringLiteral("資料庫已升級：") + done.join(u'、'));
                return unexpected(std::move(error));
            }
            db.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
            done.append(migration.identifier);
            current = migration.identifier;
        }
    } catch (const SqlException &failure) {
        // The bookkeeping itself failed (for example the file is no database).
        EventLog::shared().error(logCategory, QStringLiteral("無法讀取資料庫版本：") + failure.error().logText());
        return unexpected(failure.error());
    }
    if (!done.isEmpty())
        EventLog::shared().info(logCategory, QStringLiteral("資料庫已升級：") + done.join(u'、'));
    return done;
}

} // namespace Ostrel

/*
 * Checks how opening a KnowledgeStore brings a database to the current schema. Fixture files are
 * built with hand-written SQL up to a chosen migration, filled with rows, closed and then opened
 * through the store, after which schema, converted data and recorded identifiers are read back.
 * Other cases start from no file, an up-to-date file, a failing migration or an unusable path. The
 * last tests cover what the finished schema and its connection guarantee: cascades, key conflicts,
 * rollback and read units that refuse writes.
 */
#include "core/store/KnowledgeStore.h"
#include "core/store/Migrator.h"
#include "core/store/SqlTime.h"

#include "core/foundation/EventLog.h"

#include "TempHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace Ostrel;

namespace {

// The schema as older builds left it, one entry per migration, written out here
// so that the fixtures do not depend on the migrations under test.
const QList<std::pair<QString, QString>> &oldSchema()
{
    // Order matters: entry i holds migration v(i+1), and buildFixture runs a prefix of the list,
    // so later steps may alter or drop what earlier ones made. The list ends at v15 while
    // allIdentifiers() ends at v20, which leaves at least v16 to v20 for the store to run on any
    // fixture. An entry must stay as it is even when the current schema changes, because it stands
    // for files that already exist.
    static const QList<std::pair<QString, QString>> steps = {
        {QStringLiteral("v1"), QStringLiteral(R"(
CREATE TABLE faq (id INTEGER PRIMARY KEY AUTOINCREMENT, question TEXT NOT NULL, aliases TEXT NOT NULL DEFAULT '',
  answer TEXT NOT NULL, enabled BOOLEAN NOT NULL DEFAULT 1, createdAt DATETIME NOT NULL, updatedAt DATETIME NOT NULL);
CREATE VIRTUAL TABLE faq_fts USING fts5(faqId UNINDEXED, tokens, tokenize = 'unicode61');
CREATE TABLE document (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, content TEXT NOT NULL,
  sourceType TEXT NOT NULL DEFAULT 'text', createdAt DATETIME NOT NULL, updatedAt DATETIME NOT NULL);
CREATE TABLE chunk (id INTEGER PRIMARY KEY AUTOINCREMENT,
  documentId INTEGER NOT NULL REFERENCES document(id) ON DELETE CASCADE, ordinal INTEGER NOT NULL,
  heading TEXT NOT NULL DEFAULT '', content TEXT NOT NULL);
CREATE INDEX index_chunk_on_documentId ON chunk(documentId);
CREATE VIRTUAL TABLE chunk_fts USING fts5(chunkId UNINDEXED, tokens, tokenize = 'unicode61');
CREATE TABLE conversation_message (id INTEGER PRIMARY KEY AUTOINCREMENT, userId TEXT NOT NULL, role TEXT NOT NULL,
  text TEXT NOT NULL, source TEXT NOT NULL DEFAULT '', createdAt DATETIME NOT NULL);
CREATE INDEX conversation_message_on_userId ON conversation_message(userId);
CREATE INDEX conversation_message_on_createdAt ON conversation_message(createdAt);
CREATE TABLE processed_event (eventId TEXT NOT NULL PRIMARY KEY, createdAt DATETIME NOT NULL);
CREATE INDEX processed_event_on_createdAt ON processed_event(createdAt);
CREATE TABLE handoff (userId TEXT NOT NULL PRIMARY KEY, until DATETIME NOT NULL, reason TEXT NOT NULL DEFAULT '');
CREATE TABLE url_change (id INTEGER PRIMARY KEY AUTOINCREMENT, hostname TEXT NOT NULL, at DATETIME NOT NULL);
CREATE INDEX url_change_on_at ON url_change(at);
CREATE TABLE stat_event (day TEXT NOT NULL, kind TEXT NOT NULL, count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, kind));
)")},
        {QStringLiteral("v2"), QStringLiteral(R"(
CREATE TABLE handoff_offer (userId TEXT NOT NULL PRIMARY KEY, until DATETIME NOT NULL, reason TEXT NOT NULL DEFAULT '');
CREATE TABLE user_profile (userId TEXT NOT NULL PRIMARY KEY, displayName TEXT NOT NULL, pictureUrl TEXT,
  updatedAt DATETIME NOT NULL);
)")},
        {QStringLiteral("v3"), QStringLiteral(R"(
CREATE TABLE stat_hour (hour TEXT NOT NULL, kind TEXT NOT NULL, count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (hour, kind));
)")},
        {QStringLiteral("v4"), QStringLiteral(R"(
CREATE TABLE gap_question (id INTEGER PRIMARY KEY AUTOINCREMENT, userId TEXT NOT NULL, question TEXT NOT NULL,
  normalized TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'open', faqId INTEGER,
  createdAt DATETIME NOT NULL);
CREATE INDEX gap_question_on_normalized ON gap_question(normalized);
CREATE INDEX gap_question_on_status ON gap_question(status);
CREATE INDEX gap_question_on_createdAt ON gap_question(createdAt);
CREATE TABLE booking_session (userId TEXT NOT NULL PRIMARY KEY, date TEXT, time TEXT, people INTEGER, name TEXT,
  note TEXT, askedNote BOOLEAN NOT NULL DEFAULT 0, awaitingConfirm BOOLEAN NOT NULL DEFAULT 0,
  startedAt DATETIME NOT NULL, updatedAt DATETIME NOT NULL);
CREATE TABLE booking (id INTEGER PRIMARY KEY AUTOINCREMENT, userId TEXT NOT NULL, date TEXT NOT NULL,
  time TEXT NOT NULL, people INTEGER NOT NULL, name TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending', createdAt DATETIME NOT NULL);
CREATE INDEX booking_on_userId ON booking(userId);
CREATE INDEX booking_on_date ON booking(date);
CREATE TABLE message_rating (messageId INTEGER PRIMARY KEY, rating INTEGER NOT NULL, createdAt DATETIME NOT NULL);
)")},
        {QStringLiteral("v5"), QStringLiteral("ALTER TABLE booking ADD COLUMN staffNote TEXT NOT NULL DEFAULT '';")},
        {QStringLiteral("v6"), QStringLiteral(R"(
ALTER TABLE booking ADD COLUMN fields TEXT NOT NULL DEFAULT '[]';
DROP TABLE booking_session;
CREATE TABLE booking_session (userId TEXT NOT NULL PRIMARY KEY, date TEXT, time TEXT,
  valuesJSON TEXT NOT NULL DEFAULT '{}', askedJSON TEXT NOT NULL DEFAULT '[]',
  awaitingConfirm BOOLEAN NOT NULL DEFAULT 0, choosingField BOOLEAN NOT NULL DEFAULT 0, editingKey TEXT,
  startedAt DATETIME NOT NULL, updatedAt DATETIME NOT NULL);
)")},
        {QStringLiteral("v7"), QStringLiteral(R"(
CREATE TABLE customer_note (userId TEXT NOT NULL PRIMARY KEY, tags TEXT NOT NULL DEFAULT '',
  memo TEXT NOT NULL DEFAULT '', blocked BOOLEAN NOT NULL DEFAULT 0, updatedAt DATETIME NOT NULL);
ALTER TABLE booking ADD COLUMN remindersSent TEXT NOT NULL DEFAULT '';
ALTER TABLE booking ADD COLUMN attendance TEXT NOT NULL DEFAULT '';
)")},
        {QStringLiteral("v8"), QStringLiteral(R"(
CREATE TABLE handoff_request (id INTEGER PRIMARY KEY AUTOINCREMENT, userId TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '', question TEXT NOT NULL DEFAULT '', count INTEGER NOT NULL DEFAULT 1,
  status TEXT NOT NULL DEFAULT 'open', createdAt DATETIME NOT NULL, lastAt DATETIME NOT NULL, resolvedAt DATETIME);
CREATE INDEX handoff_request_on_userId ON handoff_request(userId);
CREATE INDEX handoff_request_on_status ON handoff_request(status);
)")},
        {QStringLiteral("v9"), QStringLiteral(R"(
CREATE TABLE rich_menu (id TEXT NOT NULL PRIMARY KEY, json TEXT NOT NULL, updatedAt DATETIME NOT NULL);
CREATE TABLE content_deck (id TEXT NOT NULL PRIMARY KEY, json TEXT NOT NULL, updatedAt DATETIME NOT NULL);
CREATE TABLE media_asset (url TEXT NOT NULL PRIMARY KEY, "key" TEXT NOT NULL DEFAULT '',
  bytes INTEGER NOT NULL DEFAULT 0, width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0,
  createdAt DATETIME NOT NULL);
)")},
        {QStringLiteral("v10"), QStringLiteral(R"(
CREATE TABLE broadcast (id TEXT NOT NULL PRIMARY KEY, json TEXT NOT NULL, updatedAt DATETIME NOT NULL);
CREATE TABLE broadcast_recipient (broadcastId TEXT NOT NULL, userId TEXT NOT NULL, position INTEGER NOT NULL,
  status TEXT NOT NULL, sentAt DATETIME, error TEXT NOT NULL DEFAULT '', batchKey TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (broadcastId, userId));
CREATE INDEX broadcast_recipient_user ON broadcast_recipient(userId, status);
CREATE TABLE customer_state (userId TEXT NOT NULL PRIMARY KEY, firstSeenAt DATETIME NOT NULL,
  lastActiveAt DATETIME NOT NULL, unfollowedAt DATETIME);
)")},
        {QStringLiteral("v11"), QStringLiteral(R"(
CREATE TABLE quote_request (id INTEGER PRIMARY KEY AUTOINCREMENT, userId TEXT NOT NULL,
  entries TEXT NOT NULL DEFAULT '[]', status TEXT NOT NULL, staffNote TEXT NOT NULL DEFAULT '',
  origin TEXT NOT NULL DEFAULT '', cancelled BOOLEAN NOT NULL DEFAULT 0, createdAt DATETIME NOT NULL,
  updatedAt DATETIME NOT NULL);
CREATE INDEX quote_request_status ON quote_request(status, updatedAt);
CREATE TABLE quote_session (userId TEXT NOT NULL PRIMARY KEY, requestId INTEGER NOT NULL,
  valuesJSON TEXT NOT NULL DEFAULT '{}', askedJSON TEXT NOT NULL DEFAULT '[]',
  awaitingConfirm BOOLEAN NOT NULL DEFAULT 0, choosingField BOOLEAN NOT NULL DEFAULT 0, editingKey TEXT,
  askingKey TEXT, startedAt DATETIME NOT NULL, updatedAt DATETIME NOT NULL);
ALTER TABLE booking_session ADD COLUMN askingKey TEXT;
)")},
        {QStringLiteral("v12"), QStringLiteral(R"(
ALTER TABLE booking_session ADD COLUMN misses INTEGER NOT NULL DEFAULT 0;
ALTER TABLE quote_session ADD COLUMN misses INTEGER NOT NULL DEFAULT 0;
)")},
        {QStringLiteral("v13"), QStringLiteral(R"(
CREATE TABLE doc_qa (id INTEGER PRIMARY KEY AUTOINCREMENT,
  documentId INTEGER NOT NULL REFERENCES document(id) ON DELETE CASCADE, question TEXT NOT NULL,
  aliases TEXT NOT NULL DEFAULT '', answer TEXT NOT NULL);
CREATE INDEX doc_qa_on_documentId ON doc_qa(documentId);
)")},
        {QStringLiteral("v14"), QStringLiteral(R"(
CREATE TEMP TABLE chunk_fts_rekeyed AS
  SELECT chunkId AS id, tokens, MIN(rowid) AS firstRow FROM chunk_fts WHERE chunkId IN (SELECT id FROM chunk)
  GROUP BY chunkId;
DELETE FROM chunk_fts;
INSERT INTO chunk_fts(rowid, chunkId, tokens) SELECT id, id, tokens FROM temp.chunk_fts_rekeyed ORDER BY id;
DROP TABLE temp.chunk_fts_rekeyed;
)")},
        {QStringLiteral("v15"), QStringLiteral(R"(
DROP INDEX broadcast_recipient_user;
CREATE INDEX broadcast_recipient_user ON broadcast_recipient(userId, status, sentAt);
)")},
    };
    return steps;
}

// The identifiers v1 to v20 in the order they are applied. Tests compare them as an ordered list
// and take prefixes of it, such as mid(0, 6) for v1 to v6. A new migration needs the upper bound
// raised here.
QStringList allIdentifiers()
{
    QStringList ids;
    for (int i = 1; i <= 20; ++i)
        ids.append(QStringLiteral("v%1").arg(i));
    return ids;
}

// Gives an instant the text form used by the date columns in these fixtures: UTC with
// milliseconds, such as 2024-03-04 10:05:00.000. With fixed-width fields, the order of the texts
// is the order of the times.
QString timeText(const QDateTime &instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// An instant in March 2024, given in UTC so that the stored text does not depend on the machine's
// time zone; utc(4, 10, 5) is 2024-03-04 10:05.
QDateTime utc(int day, int hour, int minute)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute), QTimeZone::utc());
}

// Supplies the two halves of a migration test: buildFixture() writes an old file without going
// through the store, and openStore() upgrades it. The remaining helpers turn query results, table
// definitions and log entries into plain values that can be compared in one expectation.
class SchemaMigrationTest : public TestSupport::TempHome
{
protected:
    // A database as an older build left it after migration `through`, named after
    // the case it serves; `data` runs on it before it is closed.
    QString buildFixture(const QString &name, int through, const QString &data = QString())
    {
        // The case name becomes the file name, so a test that needs several databases must give
        // them different names.
        const QString file = path(name + QStringLiteral(".sqlite"));
        auto connection = SqlConnection::open(file);
        EXPECT_TRUE(connection);
        if (!connection)
            return file;
        // The first star unwraps the result and the second the handle it owns. The reference is
        // good for as long as connection lives, which is until this method returns and the file is
        // released for the store to open.
        SqlConnection &db = **connection;
        // SQL errors arrive here as exceptions. They are turned into a recorded test failure, and
        // the path is still returned, because gtest's fatal assertions cannot be used in a
        // function that returns a value.
        try {
            db.execute(QStringLiteral("CREATE TABLE ") + Migrator::bookkeepingTable
                       + QStringLiteral(" (identifier TEXT NOT NULL PRIMARY KEY)"));
            // Runs the first `through` steps and records each one right after its SQL, so the
            // bookkeeping matches the tables. With through = 2 the file holds v1 and v2, and the
            // store has to continue at v3. The value must not exceed the 15 entries of
            // oldSchema().
            for (int i = 0; i < through; ++i) {
                db.execute(oldSchema().at(i).second);
                db.prepare(QStringLiteral("INSERT INTO ") + Migrator::bookkeepingTable
                           + QStringLiteral("(identifier) VALUES (?)"))
                    .bind(oldSchema().at(i).first)
                    .run();
            }
            // The extra SQL runs after the old schema is complete and is not recorded as a
            // migration. Tests use it for rows and also to plant a table that clashes with a later
            // step.
            if (!data.isEmpty())
                db.execute(data);
        } catch (const SqlException &failure) {
            ADD_FAILURE() << failure.error().message.toStdString();
        }
        return file;
    }

    // Opens the file through the store, which runs whatever migrations are outstanding. On failure
    // it records the error's message and returns null, so callers assert the pointer before using
    // it. Tests that expect a failure call KnowledgeStore::open themselves.
    std::shared_ptr<KnowledgeStore> openStore(const QString &file)
    {
        auto opened = KnowledgeStore::open(file);
        EXPECT_TRUE(opened) << (opened ? std::string() : opened.error().message.toStdString());
        return opened ? std::move(opened).value() : nullptr;
    }

    // Returns the first column of each row as text, in the order of the query. Callers that need
    // several columns join them in SQL. A NULL becomes the word NULL, and a failed query records a
    // test failure and gives an empty list.
    static QStringList strings(KnowledgeStore &store, const QString &sql)
    {
        auto values = store.dbQueue().read([&](SqlConnection &db) {
            QStringList rows;
            SqlStatement select = db.prepare(sql);
            while (select.step())
                rows.append(select.isNull(0) ? QStringLiteral("NULL") : select.text(0));
            return rows;
        });
        EXPECT_TRUE(values) << sql.toStdString();
        return values.valueOr({});
    }

    // Asks Migrator itself for the applied identifiers, so the expectation covers what the next
    // opening would go by. The result is compared in order, not as a set.
    static QStringList recorded(KnowledgeStore &store)
    {
        return store.dbQueue().exclusive([](SqlConnection &db) { return Migrator::appliedIdentifiers(db); });
    }

    // "name TYPE [NOT NULL] [DEFAULT x] [PKn]" for each column, joined by " | ".
    static QString columns(KnowledgeStore &store, const QString &table)
    {
        auto described = store.dbQueue().read([&](SqlConnection &db) {
            QStringList parts;
            SqlStatement info = db.prepare(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk "
                                                          "FROM pragma_table_info(?)"));
            info.bind(table);
            while (info.step()) {
                // The space is added even if the type is empty, as it is for FTS5 columns. That is
                // why faq_fts is expected as "faqId  | tokens ", with two spaces before the bar
                // and one at the end.
                QString part = info.text(0) + QLatin1Char(' ') + info.text(1);
                if (info.int64(2))
                    part += QStringLiteral(" NOT NULL");
                if (!info.isNull(3))
                    part += QStringLiteral(" DEFAULT ") + info.text(3);
                // SQLite reports 0 for a column outside the primary key, and otherwise its place
                // in the key counted from 1. A key over broadcastId and userId therefore shows as
                // PK1 and PK2, which also pins the order of the key's columns.
                if (info.int64(4))
                    part += QStringLiteral(" PK%1").arg(info.int64(4));
                parts.append(part);
            }
            return parts.join(QStringLiteral(" | "));
        });
        EXPECT_TRUE(described);
        return described.valueOr({});
    }

    // Counts the store's log entries that begin with the prefix. The log is shared, so entries
    // from earlier openings may be in it already; tests take the count before and after an action
    // and compare the two instead of expecting an absolute number.
    static int storeLogEntries(const QString &prefix)
    {
        int count = 0;
        for (const LogEntry &entry : EventLog::shared().recentEntries()) {
            if (entry.category == QStringLiteral("store") && entry.message.startsWith(prefix))
                ++count;
        }
        return count;
    }
};

// One expected table: its name, and its columns written exactly as columns() prints them.
struct TableCase
{
    const char *table;
    const char *columns;
};

// The schema after the last migration. Column order reflects history: booking_session got
// askingKey and misses through ALTER TABLE, so they follow updatedAt, while quote_session was
// created with askingKey before startedAt and gained just misses at the end. Tables such as
// message_fts, sending_event, broadcast_plan and customer_last_broadcast are not in oldSchema()
// and come from migrations after v15. A change to the final schema has to be entered here as well.
const TableCase expectedTables[] = {
    {"faq", "id INTEGER PK1 | question TEXT NOT NULL | aliases TEXT NOT NULL DEFAULT '' | answer TEXT NOT NULL | "
            "enabled BOOLEAN NOT NULL DEFAULT 1 | createdAt DATETIME NOT NULL | updatedAt DATETIME NOT NULL"},
    {"faq_fts", "faqId  | tokens "},
    {"document", "id INTEGER PK1 | title TEXT NOT NULL | content TEXT NOT NULL | sourceType TEXT NOT NULL DEFAULT "
                 "'text' | createdAt DATETIME NOT NULL | updatedAt DATETIME NOT NULL"},
    {"chunk", "id INTEGER PK1 | documentId INTEGER NOT NULL | ordinal INTEGER NOT NULL | heading TEXT NOT NULL "
              "DEFAULT '' | content TEXT NOT NULL"},
    {"chunk_fts", "chunkId  | tokens "},
    {"doc_qa", "id INTEGER PK1 | documentId INTEGER NOT NULL | question TEXT NOT NULL | aliases TEXT NOT NULL "
               "DEFAULT '' | answer TEXT NOT NULL"},
    {"conversation_message", "id INTEGER PK1 | userId TEXT NOT NULL | role TEXT NOT NULL | text TEXT NOT NULL | "
                             "source TEXT NOT NULL DEFAULT '' | createdAt DATETIME NOT NULL"},
    {"message_fts", "text "},
    {"handoff_request", "id INTEGER PK1 | userId TEXT NOT NULL | reason TEXT NOT NULL DEFAULT '' | question TEXT NOT "
                        "NULL DEFAULT '' | count INTEGER NOT NULL DEFAULT 1 | status TEXT NOT NULL DEFAULT 'open' | "
                        "createdAt DATETIME NOT NULL | lastAt DATETIME NOT NULL | resolvedAt DATETIME"},
    {"processed_event", "eventId TEXT NOT NULL PK1 | createdAt DATETIME NOT NULL"},
    {"sending_event", "eventId TEXT NOT NULL PK1 | stage INTEGER NOT NULL | createdAt DATETIME NOT NULL"},
    {"handoff", "userId TEXT NOT NULL PK1 | until DATETIME NOT NULL | reason TEXT NOT NULL DEFAULT ''"},
    {"handoff_offer", "userId TEXT NOT NULL PK1 | until DATETIME NOT NULL | reason TEXT NOT NULL DEFAULT ''"},
    {"user_profile",
     "userId TEXT NOT NULL PK1 | displayName TEXT NOT NULL | pictureUrl TEXT | updatedAt DATETIME NOT NULL"},
    {"gap_question", "id INTEGER PK1 | userId TEXT NOT NULL | question TEXT NOT NULL | normalized TEXT NOT NULL | "
                     "reason TEXT NOT NULL DEFAULT '' | status TEXT NOT NULL DEFAULT 'open' | faqId INTEGER | "
                     "createdAt DATETIME NOT NULL"},
    {"customer_note", "userId TEXT NOT NULL PK1 | tags TEXT NOT NULL DEFAULT '' | memo TEXT NOT NULL DEFAULT '' | "
                      "blocked BOOLEAN NOT NULL DEFAULT 0 | updatedAt DATETIME NOT NULL"},
    {"customer_state", "userId TEXT NOT NULL PK1 | firstSeenAt DATETIME NOT NULL | lastActiveAt DATETIME NOT NULL | "
                       "unfollowedAt DATETIME"},
    {"booking", "id INTEGER PK1 | userId TEXT NOT NULL | date TEXT NOT NULL | time TEXT NOT NULL | people INTEGER NOT "
                "NULL | name TEXT NOT NULL DEFAULT '' | note TEXT NOT NULL DEFAULT '' | status TEXT NOT NULL DEFAULT "
                "'pending' | createdAt DATETIME NOT NULL | staffNote TEXT NOT NULL DEFAULT '' | fields TEXT NOT NULL "
                "DEFAULT '[]' | remindersSent TEXT NOT NULL DEFAULT '' | attendance TEXT NOT NULL DEFAULT ''"},
    {"booking_session", "userId TEXT NOT NULL PK1 | date TEXT | time TEXT | valuesJSON TEXT NOT NULL DEFAULT '{}' | "
                        "askedJSON TEXT NOT NULL DEFAULT '[]' | awaitingConfirm BOOLEAN NOT NULL DEFAULT 0 | "
                        "choosingField BOOLEAN NOT NULL DEFAULT 0 | editingKey TEXT | startedAt DATETIME NOT NULL | "
                        "updatedAt DATETIME NOT NULL | askingKey TEXT | misses INTEGER NOT NULL DEFAULT 0"},
    {"quote_request", "id INTEGER PK1 | userId TEXT NOT NULL | entries TEXT NOT NULL DEFAULT '[]' | status TEXT NOT "
                      "NULL | staffNote TEXT NOT NULL DEFAULT '' | origin TEXT NOT NULL DEFAULT '' | cancelled "
                      "BOOLEAN NOT NULL DEFAULT 0 | createdAt DATETIME NOT NULL | updatedAt DATETIME NOT NULL"},
    {"quote_session", "userId TEXT NOT NULL PK1 | requestId INTEGER NOT NULL | valuesJSON TEXT NOT NULL DEFAULT "
                      "'{}' | askedJSON TEXT NOT NULL DEFAULT '[]' | awaitingConfirm BOOLEAN NOT NULL DEFAULT 0 | "
                      "choosingField BOOLEAN NOT NULL DEFAULT 0 | editingKey TEXT | askingKey TEXT | startedAt "
                      "DATETIME NOT NULL | updatedAt DATETIME NOT NULL | misses INTEGER NOT NULL DEFAULT 0"},
    {"broadcast", "id TEXT NOT NULL PK1 | json TEXT NOT NULL | updatedAt DATETIME NOT NULL"},
    {"broadcast_recipient", "broadcastId TEXT NOT NULL PK1 | userId TEXT NOT NULL PK2 | position INTEGER NOT NULL | "
                            "status TEXT NOT NULL | sentAt DATETIME | error TEXT NOT NULL DEFAULT '' | batchKey TEXT "
                            "NOT NULL DEFAULT ''"},
    {"broadcast_plan", "broadcastId TEXT NOT NULL PK1 | firstPosition INTEGER NOT NULL PK2 | userCount INTEGER NOT "
                       "NULL | status TEXT NOT NULL | userIds TEXT NOT NULL"},
    {"customer_last_broadcast", "userId TEXT NOT NULL PK1 | sentAt DATETIME NOT NULL"},
    {"rich_menu", "id TEXT NOT NULL PK1 | json TEXT NOT NULL | updatedAt DATETIME NOT NULL"},
    {"content_deck", "id TEXT NOT NULL PK1 | json TEXT NOT NULL | updatedAt DATETIME NOT NULL"},
    {"media_asset", "url TEXT NOT NULL PK1 | key TEXT NOT NULL DEFAULT '' | bytes INTEGER NOT NULL DEFAULT 0 | width "
                    "INTEGER NOT NULL DEFAULT 0 | height INTEGER NOT NULL DEFAULT 0 | createdAt DATETIME NOT NULL"},
    {"message_rating", "messageId INTEGER PK1 | rating INTEGER NOT NULL | createdAt DATETIME NOT NULL"},
    {"stat_event", "day TEXT NOT NULL PK1 | kind TEXT NOT NULL PK2 | count INTEGER NOT NULL DEFAULT 0"},
    {"stat_hour", "hour TEXT NOT NULL PK1 | kind TEXT NOT NULL PK2 | count INTEGER NOT NULL DEFAULT 0"},
    {"url_change", "id INTEGER PK1 | hostname TEXT NOT NULL | at DATETIME NOT NULL"},
};

// Starts from no file at all, so the whole chain of migrations runs, and then compares tables,
// autoincrement keys, indexes, foreign keys and full-text definitions with fixed lists. Each list
// is complete, which means an unexpected extra table or index fails the test just as a lost one
// does.
TEST_F(SchemaMigrationTest, NewDatabaseReachesTheLatestMigrationWithTheFullSchema)
{
    const QString file = path(QStringLiteral("NewDatabase.sqlite"));
    ASSERT_FALSE(QFile::exists(file));
    auto store = openStore(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(recorded(*store), allIdentifiers());
    // Conversations are private: the file is the owner's alone.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    // Masking with the group and other bits leaves the owner's bits out of the comparison, so a
    // single permission for anyone else makes the result non-empty.
    EXPECT_EQ(QFile::permissions(file) & others, QFile::Permissions());
    EXPECT_TRUE(QFile::permissions(file) & QFile::WriteOwner);

    // The loop does two jobs: it compares the columns of each table and collects the names for the
    // completeness check below.
    QStringList expectedNames;
    for (const TableCase &table : expectedTables) {
        expectedNames.append(QString::fromUtf8(table.table));
        EXPECT_EQ(columns(*store, expectedNames.last()), QString::fromUtf8(table.columns)) << table.table;
    }
    // The array is grouped by subject, while the query returns names in alphabetical order, so the
    // list is sorted before the comparison. The fixed count makes anyone who adds or removes a
    // table confirm it deliberately.
    expectedNames.sort();
    EXPECT_EQ(expectedNames.size(), 32);
    // The filters drop what is not declared as a table of its own: SQLite's internal tables, the
    // shadow tables FTS5 creates beside each index, such as faq_fts_data, and the migrator's
    // bookkeeping. In LIKE an underscore matches any single character, so a new ordinary table
    // with _fts_ in the middle of its name would be skipped here too.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                             "'sqlite_%' AND name NOT LIKE '%_fts_%' AND name <> '")
                                  + Migrator::bookkeepingTable + QStringLiteral("' ORDER BY name")),
              expectedNames);

    EXPECT_EQ(strings(*store, QStringLiteral("SELECT name FROM sqlite_master WHERE sql LIKE '%AUTOINCREMENT%' "
                                             "ORDER BY name")),
              (QStringList{QStringLiteral("booking"), QStringLiteral("chunk"), QStringLiteral("conversation_message"),
                           QStringLiteral("doc_qa"), QStringLiteral("document"), QStringLiteral("faq"),
                           QStringLiteral("gap_question"), QStringLiteral("handoff_request"),
                           QStringLiteral("quote_request"), QStringLiteral("url_change")}));

    EXPECT_EQ(strings(*store, QStringLiteral("SELECT m.name || '(' || group_concat(i.name, ',') || ')' "
                                             "FROM sqlite_master m, pragma_index_info(m.name) i "
                                             "WHERE m.type = 'index' AND m.name NOT LIKE 'sqlite_%' "
                                             "GROUP BY m.name ORDER BY m.name")),
              (QStringList{
                  QStringLiteral("booking_on_date(date)"),
                  QStringLiteral("booking_on_userId(userId)"),
                  QStringLiteral("broadcast_recipient_sent(userId,sentAt)"),
                  QStringLiteral("conversation_message_on_createdAt(createdAt)"),
                  QStringLiteral("conversation_message_on_userId(userId)"),
                  QStringLiteral("doc_qa_on_documentId(documentId)"),
                  QStringLiteral("gap_question_on_createdAt(createdAt)"),
                  QStringLiteral("gap_question_on_normalized(normalized)"),
                  QStringLiteral("gap_question_on_status(status)"),
                  QStringLiteral("handoff_request_on_status(status)"),
                  QStringLiteral("handoff_request_on_userId(userId)"),
                  QStringLiteral("index_chunk_on_documentId(documentId)"),
                  QStringLiteral("processed_event_on_createdAt(createdAt)"),
                  QStringLiteral("quote_request_status(status,updatedAt)"),
                  QStringLiteral("url_change_on_at(at)"),
              }));

    // Each of the two tables must have exactly one foreign key, printed as target, source column
    // and delete action. Without CASCADE, deleting a document would be refused or would leave its
    // passages and question pairs behind.
    for (const char *table : {"chunk", "doc_qa"}) {
        EXPECT_EQ(strings(*store, QStringLiteral("SELECT \"table\" || '.' || \"to\" || ' from ' || \"from\" || ' ' || "
                                                 "on_delete FROM pragma_foreign_key_list('%1')")
                                      .arg(QString::fromUtf8(table))),
                  QStringList{QStringLiteral("document.id from documentId CASCADE")})
            << table;
    }
    // The tokenizer and the UNINDEXED mark do not appear in the column description, so the CREATE
    // text is compared letter by letter. Even a change of spacing in the migration's SQL fails
    // this check.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT sql FROM sqlite_master WHERE name IN ('faq_fts', 'chunk_fts') "
                                             "ORDER BY name")),
              (QStringList{
                  QStringLiteral("CREATE VIRTUAL TABLE chunk_fts USING fts5(chunkId UNINDEXED, tokens, tokenize = "
                                 "'unicode61')"),
                  QStringLiteral("CREATE VIRTUAL TABLE faq_fts USING fts5(faqId UNINDEXED, tokens, tokenize = "
                                 "'unicode61')")}));
    // Foreign key enforcement belongs to the connection, not to the file, and SQLite leaves it off
    // unless told otherwise. The cascades checked above work just because the store's connection
    // has it switched on.
    EXPECT_EQ(strings(*store, QStringLiteral("PRAGMA foreign_keys")), QStringList{QStringLiteral("1")});
}

// Opens the same file twice. The second opening must add no upgrade entry to the log, leave the
// recorded identifiers alone and keep the row that was saved in between.
TEST_F(SchemaMigrationTest, ReopeningRunsNothingAndChangesNothing)
{
    const QString file = path(QStringLiteral("Reopened.sqlite"));
    {
        // The inner block destroys the first store, so the file is really closed before it is
        // opened again.
        auto store = openStore(file);
        ASSERT_TRUE(store);
        FAQItem item;
        item.question = QStringLiteral("營業時間");
        item.answer = QStringLiteral("十點到八點");
        item.createdAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(store->saveFAQ(item));
    }
    // Taken after the first opening, whose own upgrade may already be in the log; from here on the
    // number must stand still.
    const int upgradesBefore = storeLogEntries(QStringLiteral("資料庫已升級"));
    auto store = openStore(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(storeLogEntries(QStringLiteral("資料庫已升級")), upgradesBefore);
    EXPECT_EQ(recorded(*store), allIdentifiers());
    auto faqs = store->allFAQs();
    ASSERT_TRUE(faqs);
    ASSERT_EQ(faqs->size(), 1);
    EXPECT_EQ(faqs->first().question, QStringLiteral("營業時間"));
}

// A database at v2 has no stat_hour table, so its counters have to be derived from the stored
// messages. The expected rows are computed in the test from the same messages.
TEST_F(SchemaMigrationTest, AppliedThroughV2GetsHourCountersFromItsMessages)
{
    // Two user messages share an hour, so counts must add up; a third falls in another hour; the
    // assistant's message counts under its own kind; and the staff message must not be counted. On
    // a machine set to UTC this gives hour 10 with 2 received and 1 replied, and hour 13 with 1
    // received.
    const QList<std::pair<QString, QDateTime>> messages = {
        {QStringLiteral("user"), utc(4, 10, 5)},      {QStringLiteral("user"), utc(4, 10, 6)},
        {QStringLiteral("user"), utc(4, 13, 5)},      {QStringLiteral("assistant"), utc(4, 10, 7)},
        {QStringLiteral("staff"), utc(4, 10, 8)},
    };
    QString data;
    // QMap iterates in key order. The keys are hour followed by kind, which matches the ORDER BY
    // of the query below, so no separate sort is needed.
    QMap<QString, int> expected;
    for (const auto &[role, at] : messages) {
        data += QStringLiteral("INSERT INTO conversation_message(userId, role, text, createdAt) VALUES "
                               "('U1', '%1', 'hi', '%2');\n")
                    .arg(role, timeText(at));
        if (role != QStringLiteral("staff")) {
            const QString kind = role == QStringLiteral("user") ? QStringLiteral("received") : QStringLiteral("replied");
            // Messages are stored in UTC but counted by local hour, so the expectation converts
            // with the machine's own time zone and holds wherever the test runs. A key that is not
            // there yet starts at 0 before the addition.
            expected[at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH")) + QLatin1Char(' ') + kind] += 1;
        }
    }
    auto store = openStore(buildFixture(QStringLiteral("AppliedThroughV2"), 2, data));
    ASSERT_TRUE(store);
    QStringList expectedRows;
    for (auto it = expected.begin(); it != expected.end(); ++it)
        expectedRows.append(it.key() + QLatin1Char(' ') + QString::number(it.value()));
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT hour || ' ' || kind || ' ' || count FROM stat_hour "
                                             "ORDER BY hour, kind")),
              expectedRows);
}

// With no messages to count, the upgrade must leave the table empty instead of writing counters of
// zero, and must still run through to the last migration.
TEST_F(SchemaMigrationTest, AppliedThroughV2WithoutMessagesGetsNoHourCounters)
{
    auto store = openStore(buildFixture(QStringLiteral("AppliedThroughV2WithoutMessages"), 2));
    ASSERT_TRUE(store);
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT COUNT(*) FROM stat_hour")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(recorded(*store), allIdentifiers());
}

// Covers the steps that rewrite data after v5: booking details become a list of named fields,
// customer states are derived from messages and profiles, and question pairs are cut out of
// documents. The rows are chosen so that each rule has a case that applies and one that does not.
TEST_F(SchemaMigrationTest, AppliedThroughV5IsBroughtToTheLatestMigrationWithItsDataBackfilled)
{
    const QString data = QStringLiteral(R"(
INSERT INTO booking(id, userId, date, time, people, name, note, createdAt)
  VALUES (1, 'U1', '2024-03-10', '18:00', 0, '', '', '2024-03-01 09:00:00.000');
INSERT INTO booking(id, userId, date, time, people, name, note, createdAt)
  VALUES (2, 'U2', '2024-03-11', '19:00', 2, '王小明', '', '2024-03-01 09:00:00.000');
INSERT INTO booking(id, userId, date, time, people, name, note, createdAt)
  VALUES (3, 'U3', '2024-03-12', '12:00', 3, '林', '靠窗 "A/B"', '2024-03-01 09:00:00.000');
INSERT INTO booking_session(userId, date, people, startedAt, updatedAt)
  VALUES ('U9', '2024-03-20', 4, '2024-03-02 08:00:00.000', '2024-03-02 08:00:00.000');
INSERT INTO user_profile(userId, displayName, updatedAt) VALUES ('U1', '甲', '2024-03-05 00:00:00.000');
INSERT INTO user_profile(userId, displayName, updatedAt) VALUES ('U2', '乙', '2024-03-05 00:00:00.000');
INSERT INTO conversation_message(userId, role, text, createdAt) VALUES ('U1', 'assistant', '歡迎', '2024-03-01 10:00:00.000');
INSERT INTO conversation_message(userId, role, text, createdAt) VALUES ('U1', 'user', '你好', '2024-03-03 10:00:00.000');
INSERT INTO conversation_message(userId, role, text, createdAt) VALUES ('U1', 'user', '在嗎', '2024-03-07 10:00:00.000');
INSERT INTO conversation_message(userId, role, text, createdAt) VALUES ('U1', 'assistant', '在', '2024-03-08 10:00:00.000');
INSERT INTO document(id, title, content, createdAt, updatedAt) VALUES (1, '付款',
  'Q: 可以刷卡嗎？' || char(10) || '其他問法：信用卡' || char(10) || '可以。' || char(10) || '問：收現金嗎？' || char(10) || '收。',
  '2024-03-01 00:00:00.000', '2024-03-01 00:00:00.000');
INSERT INTO document(id, title, content, createdAt, updatedAt) VALUES (2, '簡介', '本店位於台北。',
  '2024-03-01 00:00:00.000', '2024-03-01 00:00:00.000');
)");
    auto store = openStore(buildFixture(QStringLiteral("AppliedThroughV5"), 5, data));
    ASSERT_TRUE(store);
    EXPECT_EQ(recorded(*store), allIdentifiers());

    const QStringList fields = strings(*store, QStringLiteral("SELECT fields FROM booking ORDER BY id"));
    ASSERT_EQ(fields.size(), 3);
    // Booking 1 has 0 people, an empty name and an empty note. Such blank values produce no entry
    // at all, so the list is empty.
    EXPECT_EQ(fields.at(0), QStringLiteral("[]"));
    // The JSON is parsed before it is compared, so spacing and the order of keys inside an object
    // do not matter, while the order of the entries in the array still does.
    const auto entries = [](const QString &json) { return QJsonDocument::fromJson(json.toUtf8()).array(); };
    const auto entry = [](const QString &name, const QString &value) {
        return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}};
    };
    // Booking 2 has no note, so it gets the entries for people and name and none for the note. The
    // number of people becomes a JSON string, "2", not a number.
    EXPECT_EQ(entries(fields.at(1)),
              (QJsonArray{entry(QStringLiteral("人數"), QStringLiteral("2")),
                          entry(QStringLiteral("姓名"), QStringLiteral("王小明"))}));
    // The note of booking 3 contains double quotes and a slash. It must come back unchanged, which
    // fails if the migration pastes the text into JSON without escaping it.
    EXPECT_EQ(entries(fields.at(2)),
              (QJsonArray{entry(QStringLiteral("人數"), QStringLiteral("3")), entry(QStringLiteral("姓名"), QStringLiteral("林")),
                          entry(QStringLiteral("備註"), QStringLiteral("靠窗 \"A/B\""))}));

    // The first-form dialogues are discarded with their table.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT COUNT(*) FROM booking_session")), QStringList{QStringLiteral("0")});

    // U1 was first seen on 1 March, through the assistant's message, the earliest of all. The last
    // activity is the user's own message of 7 March, not the assistant's of 8 March or the
    // profile's date. U2 has a profile but no messages, so the profile's date serves for both. U3
    // and U9 appear just in bookings and get no row.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT userId || ' ' || firstSeenAt || ' ' || lastActiveAt || ' ' || "
                                             "COALESCE(unfollowedAt, 'none') FROM customer_state ORDER BY userId")),
              (QStringList{QStringLiteral("U1 2024-03-01 10:00:00.000 2024-03-07 10:00:00.000 none"),
                           QStringLiteral("U2 2024-03-05 00:00:00.000 2024-03-05 00:00:00.000 none")}));

    // The first document uses two spellings of the question mark-up, "Q:" and "問：", and has one
    // line of alternative wordings, which becomes the aliases of the first pair. The second
    // document is plain prose and yields no pair.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT documentId || ' ' || question || ' [' || aliases || '] ' || answer "
                                             "FROM doc_qa ORDER BY id")),
              (QStringList{QStringLiteral("1 可以刷卡嗎？ [信用卡] 可以。"), QStringLiteral("1 收現金嗎？ [] 收。")}));
    // A document without pairs has no entry in the result, so document 2 is missing instead of
    // being listed with 0.
    EXPECT_EQ(store->documentQACounts(), (QHash<qint64, qint64>{{1, 2}}));
}

// Messages stored before the message search had an index of its own are put
// into it by the migration, and the triggers keep it with every later change.
TEST_F(SchemaMigrationTest, MessagesOfAnOlderDatabaseAreFoundThroughTheNewIndex)
{
    // Two messages share 營業 but differ in what follows it, and one is in Latin letters. Searches
    // can thus show a shared term, a longer term that fits one message, and case folding.
    const QString data = QStringLiteral(R"(
INSERT INTO conversation_message(userId, role, text, createdAt) VALUES ('U1', 'user', '請問營業時間', '2024-03-01 10:00:00.000');
INSERT INTO conversation_message(userId, role, text, createdAt) VALUES ('U2', 'user', '今天有營業', '2024-03-02 10:00:00.000');
INSERT INTO conversation_message(userId, role, text, createdAt) VALUES ('U2', 'assistant', 'Open 9:00', '2024-03-03 10:00:00.000');
)");
    auto store = openStore(buildFixture(QStringLiteral("MessagesBeforeTheIndex"), 15, data));
    ASSERT_TRUE(store);
    EXPECT_EQ(recorded(*store), allIdentifiers());
    // Returns the texts in the order the search gives them, so the expectations below check the
    // ranking as well as the matches.
    const auto texts = [&](const QString &query) {
        QStringList found;
        for (const MessageHit &hit : store->searchMessages(query, 10))
            found.append(hit.text);
        return found;
    };
    // Both messages contain the word, and the later one, of 2 March, comes first.
    EXPECT_EQ(texts(QStringLiteral("營業")), (QStringList{QStringLiteral("今天有營業"), QStringLiteral("請問營業時間")}));
    // The longer query must match as a run of characters: 今天有營業 contains its first two but not the
    // third, so it is left out.
    EXPECT_EQ(texts(QStringLiteral("營業時")), QStringList{QStringLiteral("請問營業時間")});
    EXPECT_EQ(texts(QStringLiteral("open")), QStringList{QStringLiteral("Open 9:00")});
    // The vocabulary has one row per distinct term, not per occurrence, so the term shared by two
    // messages is counted once. The stored form of this two-character term ends with character 31,
    // and the query has to add it to find the row.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT COUNT(*) FROM message_fts_terms WHERE term = '營業' || char(31)")),
              QStringList{QStringLiteral("1")});

    // The changes are made in plain SQL, past the store's own methods, so nothing but the triggers
    // can bring the index up to date. One message that contains 營業 is changed and the other
    // deleted.
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("UPDATE conversation_message SET text = '今天公休' WHERE text = '今天有營業'"));
        db.execute(QStringLiteral("DELETE FROM conversation_message WHERE userId = 'U1'"));
    }));
    EXPECT_TRUE(texts(QStringLiteral("營業")).isEmpty());
    EXPECT_EQ(texts(QStringLiteral("公休")), QStringList{QStringLiteral("今天公休")});
    // The two counts agree just when no term is listed twice and none is left with zero messages.
    // Terms of the changed and deleted texts must therefore have disappeared from the vocabulary.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT COUNT(*) FROM message_fts_terms")),
              strings(*store, QStringLiteral("SELECT COUNT(DISTINCT term) FROM message_fts_terms WHERE doc > 0")));
}

// Older builds let FTS5 pick the passages' full-text rowids; once keyed by the
// passage's id, every existing passage must still be found, and saving or
// deleting its document must remove its old row rather than leave it behind.
TEST_F(SchemaMigrationTest, AppliedThroughV13KeysPassageRowsByPassageAndKeepsThemSearchable)
{
    // The full-text rowids deliberately differ from the passage ids: row 1 belongs to passage 9
    // and row 2 to passage 5. Row 3 points to passage 77, which does not exist, and row 4 is a
    // second row for passage 9. The recipient row is there to show that replacing an index leaves
    // the data alone.
    const QString data = QStringLiteral(R"(
INSERT INTO document(id, title, content, createdAt, updatedAt) VALUES (1, '停車', '本店附設停車場。',
  '2024-03-01 00:00:00.000', '2024-03-01 00:00:00.000');
INSERT INTO document(id, title, content, createdAt, updatedAt) VALUES (2, '付款', '可以刷卡。',
  '2024-03-01 00:00:00.000', '2024-03-01 00:00:00.000');
INSERT INTO chunk(id, documentId, ordinal, heading, content) VALUES (5, 1, 0, '', '本店附設停車場。');
INSERT INTO chunk(id, documentId, ordinal, heading, content) VALUES (9, 2, 0, '', '可以刷卡。');
INSERT INTO chunk_fts(rowid, chunkId, tokens) VALUES (1, 9, '付 款 可 以 刷 卡 付款 可以 以刷 刷卡');
INSERT INTO chunk_fts(rowid, chunkId, tokens) VALUES (2, 5, '停 車 本 店 附 設 停 車 場 停車 本店 店附 附設 設停 停車 車場');
INSERT INTO chunk_fts(rowid, chunkId, tokens) VALUES (3, 77, '停 車 場 停車 車場');
INSERT INTO chunk_fts(rowid, chunkId, tokens) VALUES (4, 9, '付 款 付款');
INSERT INTO broadcast_recipient(broadcastId, userId, position, status, sentAt)
  VALUES ('b1', 'U1', 0, 'sent', '2024-03-02 00:00:00.000');
)");
    auto store = openStore(buildFixture(QStringLiteral("AppliedThroughV13"), 13, data));
    ASSERT_TRUE(store);
    EXPECT_EQ(recorded(*store), allIdentifiers());

    // One row per existing passage, under its id; the row of a passage that is
    // gone is dropped, and a passage with two rows keeps its first.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT rowid || ' ' || chunkId || ' ' || tokens FROM chunk_fts ORDER BY rowid")),
              (QStringList{QStringLiteral("5 5 停 車 本 店 附 設 停 車 場 停車 本店 店附 附設 設停 停車 車場"),
                           QStringLiteral("9 9 付 款 可 以 刷 卡 付款 可以 以刷 刷卡")}));
    // The question has words around 停車場 that the passage lacks and must still find it. Exactly one
    // hit also shows that the row of the missing passage 77 is no longer served.
    const auto found = store->searchChunks(QStringLiteral("有停車場嗎"), 20);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(found->first().id, 5);
    EXPECT_EQ(found->first().documentTitle, QStringLiteral("停車"));
    const auto paying = store->searchChunks(QStringLiteral("刷卡"), 20);
    ASSERT_TRUE(paying);
    ASSERT_EQ(paying->size(), 1);
    EXPECT_EQ(paying->first().id, 9);

    // Saving a migrated document replaces its passage's row; deleting one
    // removes it.
    auto documents = store->allDocuments();
    ASSERT_TRUE(documents);
    // Document 1 takes the saving path and document 2 the deleting path, so both ways of removing
    // an old full-text row are tried on migrated data.
    for (const KnowledgeDocument &document : *documents) {
        if (document.id == 1)
            ASSERT_TRUE(store->saveDocument(document));
        else
            ASSERT_TRUE(store->deleteDocument(*document.id));
    }
    // Looks for rows without a passage and for rows whose chunkId differs from their rowid. Either
    // would mean that a save or delete had missed the old row.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT COUNT(*) FROM chunk_fts WHERE rowid NOT IN (SELECT id FROM chunk) "
                                             "OR chunkId <> rowid")),
              QStringList{QStringLiteral("0")});
    // The check above would also pass on an empty table, so the count shows that the saved
    // document still has its one row.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT COUNT(*) FROM chunk_fts")), QStringList{QStringLiteral("1")});
    const auto again = store->searchChunks(QStringLiteral("停車場"), 20);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), 1);
    // Compared by document and not by passage id, since saving a document replaces its passages
    // and the test does not rely on the ids they get.
    EXPECT_EQ(again->first().documentId, 1);
    EXPECT_TRUE(store->searchChunks(QStringLiteral("刷卡"), 20)->isEmpty());

    // The recipients' per-customer index carries the delivery time; its rows stay.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT group_concat(name, ',') FROM pragma_index_info('broadcast_recipient_sent')")),
              QStringList{QStringLiteral("userId,sentAt")});
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT COUNT(*) FROM broadcast_recipient")), QStringList{QStringLiteral("1")});
}

// A database of the previous version: every recipient row is kept as it was in
// the table keyed by (broadcast, user), and each customer's latest delivery is
// the latest time of their sent rows, then follows later changes.
TEST_F(SchemaMigrationTest, AppliedThroughV15KeepsEveryRecipientAndEachCustomersLatestDelivery)
{
    // The rows cover the cases that decide the latest delivery. U1 has three sent rows whose
    // latest is not the last written. U2 has a failed row dated later than the sent one. U3 has a
    // sent row without a time, and U4 was never sent anything. U9 received a broadcast but has no
    // customer_state row.
    const QString data = QStringLiteral(R"(
INSERT INTO customer_state(userId, firstSeenAt, lastActiveAt) VALUES
  ('U1', '2024-03-01 00:00:00.000', '2024-03-01 00:00:00.000'),
  ('U2', '2024-03-01 00:00:00.000', '2024-03-01 00:00:00.000'),
  ('U3', '2024-03-01 00:00:00.000', '2024-03-01 00:00:00.000'),
  ('U4', '2024-03-01 00:00:00.000', '2024-03-01 00:00:00.000');
INSERT INTO broadcast_recipient(broadcastId, userId, position, status, sentAt, error, batchKey) VALUES
  ('b1', 'U1', 0, 'sent', '2024-03-02 00:00:00.000', '', 'k1'),
  ('b1', 'U2', 1, 'failed', '2024-03-09 00:00:00.000', '封鎖', 'k1'),
  ('b1', 'U3', 2, 'pending', NULL, '', 'k2'),
  ('b2', 'U1', 5, 'sent', '2024-03-05 00:00:00.000', '', ''),
  ('b2', 'U2', 6, 'sent', '2024-03-04 00:00:00.000', '', ''),
  ('b2', 'U3', 7, 'sent', NULL, '', ''),
  ('b2', 'U4', 8, 'held', NULL, '', ''),
  ('b3', 'U1', 0, 'sent', '2024-03-03 00:00:00.000', '', ''),
  ('b3', 'U9', 1, 'sent', '2024-03-07 00:00:00.000', '', '');
)");
    const QString file = buildFixture(QStringLiteral("AppliedThroughV15"), 15, data);
    // Joins all columns of a row into one text, so a single list comparison covers the whole
    // table. COALESCE is needed because in SQL joining with NULL makes the entire text NULL, which
    // would hide the other columns. The fixed order makes the lists before and after the migration
    // comparable.
    const QString rowsQuery = QStringLiteral(
        "SELECT broadcastId || '|' || userId || '|' || position || '|' || status || '|' || COALESCE(sentAt, 'none') "
        "|| '|' || error || '|' || batchKey FROM broadcast_recipient ORDER BY broadcastId, userId");
    QStringList before;
    {
        // Reads through a bare connection, because opening the file as a store would migrate it
        // first. The block closes the connection and its statement before the store opens the
        // file.
        auto connection = SqlConnection::open(file);
        ASSERT_TRUE(connection);
        SqlStatement select = (*connection)->prepare(rowsQuery);
        while (select.step())
            before.append(select.text(0));
    }
    // Confirms that all nine rows were written and read; otherwise two empty lists could match
    // below.
    ASSERT_EQ(before.size(), 9);
    auto store = openStore(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(recorded(*store), allIdentifiers());
    EXPECT_EQ(strings(*store, rowsQuery), before);
    // The rebuilt table has no rowid and is stored by its primary key. SQLite keeps that choice in
    // the CREATE text, so the text is tested; LIKE yields 1 for a match.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT sql LIKE '%WITHOUT ROWID' FROM sqlite_master WHERE name = "
                                             "'broadcast_recipient'")),
              QStringList{QStringLiteral("1")});
    // U1 gets 5 March, the latest of 2, 5 and 3 March. U2 gets 4 March, since the failed row of 9
    // March does not count. U3 and U4 have no sent row with a time and so no entry. U9 gets one
    // without being a known customer.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT userId || ' ' || sentAt FROM customer_last_broadcast ORDER BY userId")),
              (QStringList{QStringLiteral("U1 2024-03-05 00:00:00.000"), QStringLiteral("U2 2024-03-04 00:00:00.000"),
                           QStringLiteral("U9 2024-03-07 00:00:00.000")}));
    // Reads the same dates through the store's customer list, keyed by user because the order of
    // the list is not what is tested here. A customer without a delivery carries an empty
    // optional.
    QHash<QString, std::optional<QDateTime>> listed;
    for (const CustomerSummary &summary : store->customerSummaries())
        listed.insert(summary.userId, summary.lastBroadcastAt);
    EXPECT_EQ(listed.value(QStringLiteral("U1")), SqlTime::fromText(u"2024-03-05 00:00:00.000"));
    EXPECT_EQ(listed.value(QStringLiteral("U2")), SqlTime::fromText(u"2024-03-04 00:00:00.000"));
    EXPECT_EQ(listed.value(QStringLiteral("U3")), std::nullopt);
    EXPECT_EQ(listed.value(QStringLiteral("U4")), std::nullopt);

    // The migrated rows take part in plans and deliveries as before.
    ASSERT_TRUE(store->planRecipients(QStringLiteral("b1"), {QStringLiteral("U3"), QStringLiteral("U4")}, {}));
    QStringList planned;
    for (const BroadcastRecipient &r : store->recipients(QStringLiteral("b1"))) {
        planned.append(r.userId + QLatin1Char(' ') + QString::number(r.position) + QLatin1Char(' ')
                       + enumToString(r.status) + QLatin1Char(' ') + r.batchKey);
    }
    // Planning b1 anew for U3 and U4 keeps U1, who was already sent the broadcast, and drops U2,
    // whose row had failed. U3 keeps its batch key k2 but moves from position 2 to 1, and U4 is
    // added behind it at 2. The text for U4 ends in a space because its batch key is empty.
    EXPECT_EQ(planned, (QStringList{QStringLiteral("U1 0 sent k1"), QStringLiteral("U3 1 pending k2"),
                                    QStringLiteral("U4 2 pending ")}));
    // Gives U3 a first dated delivery, for which a new entry must appear.
    EXPECT_TRUE(store->markRecipients(QStringLiteral("b1"), {QStringLiteral("U3")}, BroadcastRecipient::Status::Sent, QString(),
                          *SqlTime::fromText(u"2024-03-10 00:00:00.000")));
    // Deleting a broadcast takes its deliveries away, so a customer's latest date may have to move
    // back or vanish.
    store->deleteBroadcast(QStringLiteral("b2"));
    // U1 falls back from 5 March to the delivery of 3 March in b3. U2 had no other sent row than
    // the one in b2 and loses the entry. U3 now has the delivery of 10 March, and U9, served by
    // b3, is unchanged.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT userId || ' ' || sentAt FROM customer_last_broadcast ORDER BY userId")),
              (QStringList{QStringLiteral("U1 2024-03-03 00:00:00.000"), QStringLiteral("U3 2024-03-10 00:00:00.000"),
                           QStringLiteral("U9 2024-03-07 00:00:00.000")}));
}

// Follows a failed upgrade from start to finish: the opening reports an error, the file remains a
// usable v6 database, and once the obstacle is removed the same file upgrades completely.
TEST_F(SchemaMigrationTest, FailingMigrationLeavesTheDatabaseAtThePreviousVersion)
{
    // A stray table of the name that "v7" creates makes that migration fail.
    const QString file = buildFixture(QStringLiteral("AppliedThroughV6WithClashingCustomerNote"), 6,
                                      QStringLiteral("CREATE TABLE customer_note (userId TEXT);"));
    // The prefix names both the failing migration and the version kept, so the count rises just
    // when the store reports v7 as failed and v6 as the state of the file.
    const int failuresBefore = storeLogEntries(QStringLiteral("資料庫升級到 v7 失敗，維持在 v6"));
    // Calls KnowledgeStore::open directly, since openStore() would record the expected failure as
    // a test failure.
    auto opened = KnowledgeStore::open(file);
    ASSERT_FALSE(opened);
    // SQLite's own words name the clash for the log; the user reads a sentence.
    EXPECT_TRUE(opened.error().detail.contains(QStringLiteral("customer_note"))) << opened.error().logText().toStdString();
    EXPECT_FALSE(opened.error().message.contains(QStringLiteral("customer_note")));
    EXPECT_EQ(storeLogEntries(QStringLiteral("資料庫升級到 v7 失敗，維持在 v6")), failuresBefore + 1);

    {
        auto connection = SqlConnection::open(file);
        ASSERT_TRUE(connection);
        SqlConnection &db = **connection;
        // Read through a bare connection so that looking at the file does not start another
        // upgrade. The first six identifiers and no more must be recorded.
        EXPECT_EQ(Migrator::appliedIdentifiers(db), allIdentifiers().mid(0, 6));
        // Nothing of "v7" stayed: its column additions were rolled back with it.
        {
            // The block around this statement ends it before the DROP below. SQLite refuses to
            // drop a table while a query is still active on the same connection.
            SqlStatement info = db.prepare(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('booking') "
                                                          "WHERE name = 'remindersSent'"));
            ASSERT_TRUE(info.step());
            EXPECT_EQ(info.int64(0), 0);
        }
        try {
            // Removes the planted table, the one thing that stood in the way of v7, so that the
            // next opening can succeed.
            db.execute(QStringLiteral("DROP TABLE customer_note"));
        } catch (const SqlException &failure) {
            FAIL() << failure.error().message.toStdString();
        }
    }
    // The next opening retries from the failed migration.
    auto store = openStore(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(recorded(*store), allIdentifiers());
}

// Shows that a migration is checked for broken references before it is kept, even if the broken
// row was there beforehand and the migration did not touch it.
TEST_F(SchemaMigrationTest, ForeignKeyViolationFailsTheMigration)
{
    // The passage refers to document 99, which does not exist. It can be planted because the
    // fixture's bare connection does not enforce foreign keys. With twelve steps applied, v13 is
    // the first migration the store runs.
    const QString file = buildFixture(QStringLiteral("AppliedThroughV12WithOrphanChunk"), 12,
                                      QStringLiteral("INSERT INTO chunk(documentId, ordinal, content) "
                                                     "VALUES (99, 0, '孤兒段落');"));
    auto opened = KnowledgeStore::open(file);
    ASSERT_FALSE(opened);
    // The extended result code tells a foreign key violation from other constraint failures, so an
    // unrelated error in v13 would not pass for the expected one.
    EXPECT_EQ(opened.error().code, SQLITE_CONSTRAINT_FOREIGNKEY);
    auto connection = SqlConnection::open(file);
    ASSERT_TRUE(connection);
    EXPECT_EQ(Migrator::appliedIdentifiers(**connection), allIdentifiers().mid(0, 12));
    // doc_qa is the table v13 creates. Its absence, along with the record ending at v12, shows
    // that the work of the migration was undone and not just left unrecorded.
    SqlStatement table = (*connection)->prepare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'doc_qa'"));
    ASSERT_TRUE(table.step());
    EXPECT_EQ(table.int64(0), 0);
}

// Two ways in which no store can be opened: the folder is missing, or the file is something other
// than a database. Both must come back as an error result.
TEST_F(SchemaMigrationTest, OpeningFailsWithoutAWritableDatabaseFile)
{
    const QString missingFolder = path(QStringLiteral("no-such-folder/ostrel.sqlite"));
    EXPECT_FALSE(KnowledgeStore::open(missingFolder));
    // The failed attempt must leave nothing behind at that path, neither the file nor a folder
    // made for it.
    EXPECT_FALSE(QFile::exists(missingFolder));

    const QString notADatabase = path(QStringLiteral("NotADatabase.sqlite"));
    // The content has to be long enough for SQLite to read a full header and reject it, since an
    // empty file counts as a new database.
    writeFile(notADatabase, QByteArray("this is a text file, not a database, and it is long enough to tell"));
    auto opened = KnowledgeStore::open(notADatabase);
    ASSERT_FALSE(opened);
    // The low eight bits of an SQLite result code hold the primary code. Masking accepts NOTADB
    // with or without extended detail.
    EXPECT_EQ(opened.error().code & 0xff, SQLITE_NOTADB);
}

// In-memory stores pass through the same migrations as files, and two of them open at the same
// time must not share data.
TEST_F(SchemaMigrationTest, InMemoryStoresAreIndependentAndMigrated)
{
    auto first = KnowledgeStore::inMemory();
    auto second = KnowledgeStore::inMemory();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(recorded(**first), allIdentifiers());
    // Written to the first store alone; the second must still be empty at the end. If both used
    // one shared in-memory database, the message would appear in each.
    ASSERT_TRUE((*first)->appendMessage(QStringLiteral("U1"), QStringLiteral("user"), QStringLiteral("hi"), QString()));
    EXPECT_EQ((*first)->recentConversations(10)->size(), 1);
    EXPECT_TRUE((*second)->recentConversations(10)->isEmpty());
}

// Deletes the document in plain SQL, so nothing but the schema acts on the related rows. FTS5
// tables are virtual and cannot carry foreign keys, which is why the cascade does not reach
// chunk_fts: code that deletes a document has to remove those rows itself.
TEST_F(SchemaMigrationTest, DeletingADocumentRowCascadesToItsPassagesAndPairsButNotItsFullTextRows)
{
    auto store = openStore(path(QStringLiteral("Cascade.sqlite")));
    ASSERT_TRUE(store);
    auto deleted = store->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral(R"(
INSERT INTO document(id, title, content, createdAt, updatedAt) VALUES (7, 't', 'c', '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000');
INSERT INTO chunk(id, documentId, ordinal, content) VALUES (70, 7, 0, 'c');
INSERT INTO chunk_fts(chunkId, tokens) VALUES (70, 'c');
INSERT INTO doc_qa(documentId, question, answer) VALUES (7, 'q', 'a');
DELETE FROM document WHERE id = 7;
)"));
    });
    ASSERT_TRUE(deleted) << deleted.error().message.toStdString();
    // Three counts in one text: no passages, no question pairs and one full-text row left over.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT (SELECT COUNT(*) FROM chunk) || ' ' || (SELECT COUNT(*) FROM "
                                             "doc_qa) || ' ' || (SELECT COUNT(*) FROM chunk_fts)")),
              QStringList{QStringLiteral("0 0 1")});
}

// A table name for failure messages and an insert that is run twice unchanged.
struct DuplicateCase
{
    const char *name;
    const char *insert;
};

// These keys are what makes a repeated event, counter or handoff show up as a conflict instead of
// a second row. The key of stat_event is the pair of day and kind, so the repeated insert has to
// match in both.
TEST_F(SchemaMigrationTest, SecondRowWithTheSameKeyFails)
{
    auto store = openStore(path(QStringLiteral("DuplicateKeys.sqlite")));
    ASSERT_TRUE(store);
    const DuplicateCase cases[] = {
        {"processed_event", "INSERT INTO processed_event(eventId, createdAt) VALUES ('E1', '2024-01-01 00:00:00.000')"},
        {"stat_event", "INSERT INTO stat_event(day, kind, count) VALUES ('2024-01-01', 'received', 1)"},
        {"handoff", "INSERT INTO handoff(userId, until) VALUES ('U1', '2024-01-01 00:00:00.000')"},
    };
    for (const DuplicateCase &c : cases) {
        const QString sql = QString::fromUtf8(c.insert);
        // Each insert runs in a write unit of its own. The first must be committed, so that the
        // second meets a stored row and not one from the same unit.
        ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) { db.execute(sql); })) << c.name;
        auto second = store->dbQueue().write([&](SqlConnection &db) { db.execute(sql); });
        ASSERT_FALSE(second) << c.name;
        // SQLite reports a clash with the primary key under a different extended code than one
        // with another unique index, so this also shows which constraint was hit.
        EXPECT_EQ(second.error().code, SQLITE_CONSTRAINT_PRIMARYKEY) << c.name;
    }
}

// Checks the two promises of the database queue that the store's methods build on: a write unit
// takes effect completely or not at all, and a read unit cannot change data.
TEST_F(SchemaMigrationTest, UnitsRollBackWholeAndReadUnitsCannotWrite)
{
    auto store = openStore(path(QStringLiteral("Units.sqlite")));
    ASSERT_TRUE(store);
    auto failed = store->dbQueue().write([](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT INTO url_change(hostname, at) VALUES (?, ?)"))
            .bindAll(QStringLiteral("a.example"), QDateTime::currentDateTimeUtc())
            .run();
        // A NOT NULL violation: the first insert must go too.
        db.prepare(QStringLiteral("INSERT INTO url_change(hostname, at) VALUES (?, ?)"))
            .bindAll(QStringLiteral("b.example"), QDateTime())
            .run();
    });
    ASSERT_FALSE(failed);
    // The invalid QDateTime of the second insert is bound as NULL, and the column forbids that.
    // The code shows that the unit failed for this reason and not already at the first insert.
    EXPECT_EQ(failed.error().code, SQLITE_CONSTRAINT_NOTNULL);
    // The first insert was valid by itself, so a count of 0 proves that it was undone together
    // with the failing one.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT COUNT(*) FROM url_change")), QStringList{QStringLiteral("0")});

    // Both values are non-null texts, so the table itself would accept this row; the refusal comes
    // from running it in a read unit.
    auto sneaky = store->dbQueue().read([](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT INTO url_change(hostname, at) VALUES ('c', 'd')")).run();
    });
    ASSERT_FALSE(sneaky);
    // Looks at the table as well as the error, since a unit could report a failure after the row
    // had been stored.
    EXPECT_EQ(strings(*store, QStringLiteral("SELECT COUNT(*) FROM url_change")), QStringList{QStringLiteral("0")});
    // The store is usable after both failures.
    EXPECT_TRUE(store->appendMessage(QStringLiteral("U1"), QStringLiteral("user"), QStringLiteral("hi"), QString()));
}

} // namespace

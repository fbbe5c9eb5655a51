#include "core/store/Schema.h"

#include "core/store/KnowledgeStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Ostrel::Schema {

namespace {

Migration statements(const char16_t *identifier, const char16_t *sql)
{
    return {QString::fromUtf16(identifier),
            [text = QString::fromUtf16(sql)](SqlConnection &db) { db.execute(text); }};
}

// Every stored customer message counts once as "received" and every assistant
// message once as "replied", in the local clock hour of its time.
const char16_t *const v3Backfill =
    u"INSERT OR IGNORE INTO stat_hour(hour, kind, count)\n"
    u"SELECT strftime('%Y-%m-%d %H', createdAt, 'localtime'),\n"
    u"       CASE role WHEN 'user' THEN 'received' ELSE 'replied' END,\n"
    u"       COUNT(*)\n"
    u"FROM conversation_message\n"
    u"WHERE role IN ('user', 'assistant')\n"
    u"GROUP BY 1, 2";

// First seen: the earlier of the profile's time and the first message of any role;
// last active: the last customer message, else the profile's time.
const char16_t *const v10Backfill =
    u"INSERT OR IGNORE INTO customer_state(userId, firstSeenAt, lastActiveAt)\n"
    u"SELECT p.userId,\n"
    u"       MIN(p.updatedAt, COALESCE((SELECT MIN(createdAt) FROM conversation_message m WHERE m.userId = "
    u"p.userId), p.updatedAt)),\n"
    u"       COALESCE((SELECT MAX(createdAt) FROM conversation_message m WHERE m.userId = p.userId AND m.role = "
    u"'user'), p.updatedAt)\n"
    u"FROM user_profile p";

// Bookings of the first form kept people, name and note in columns of their own;
// the second form keeps a list of answered fields.
void backfillBookingFields(SqlConnection &db)
{
    struct Row
    {
        qint64 id;
        qint64 people;
        QString name;
        QString note;
    };
    QList<Row> rows;
    {
        SqlStatement select = db.prepare(QStringLiteral("SELECT id, people, name, note FROM booking"));
        while (select.step())
            rows.append({select.int64(0), select.int64(1), select.text(2), select.text(3)});
    }
    for (const Row &row : rows) {
        QJsonArray entries;
        const auto entry = [&](const char16_t *label, const QString &value) {
            entries.append(QJsonObject{{QStringLiteral("name"), QString::fromUtf16(label)},
                                       {QStringLiteral("value"), value}});
        };
        if (row.people >= 1)
            entry(u"人數", QString::number(row.people));
        if (!row.name.isEmpty())
            entry(u"姓名", row.name);
        if (!row.note.isEmpty())
            entry(u"備註", row.note);
        const QString json = QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
        db.prepare(QStringLiteral("UPDATE booking SET fields = ? WHERE id = ?")).bindAll(json, row.id).run();
    }
}

void backfillDocumentQA(SqlConnection &db)
{
    QList<std::pair<qint64, QString>> documents;
    {
        SqlStatement select = db.prepare(QStringLiteral("SELECT id, content FROM document"));
        while (select.step())
            documents.append({select.int64(0), select.text(1)});
    }
    for (const auto &[id, content] : documents)
        KnowledgeStore::insertDocumentQA(db, id, content);
}

} // namespace

QList<Migration> migrations()
{
    QList<Migration> list;

    list.append(statements(u"v1", uR"(
CREATE TABLE faq (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  question TEXT NOT NULL,
  aliases TEXT NOT NULL DEFAULT '',
  answer TEXT NOT NULL,
  enabled BOOLEAN NOT NULL DEFAULT 1,
  createdAt DATETIME NOT NULL,
  updatedAt DATETIME NOT NULL
);
CREATE VIRTUAL TABLE faq_fts USING fts5(faqId UNINDEXED, tokens, tokenize = 'unicode61');
CREATE TABLE document (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  sourceType TEXT NOT NULL DEFAULT 'text',
  createdAt DATETIME NOT NULL,
  updatedAt DATETIME NOT NULL
);
CREATE TABLE chunk (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  documentId INTEGER NOT NULL REFERENCES document(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  heading TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL
);
CREATE INDEX index_chunk_on_documentId ON chunk(documentId);
CREATE VIRTUAL TABLE chunk_fts USING fts5(chunkId UNINDEXED, tokens, tokenize = 'unicode61');
CREATE TABLE conversation_message (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  userId TEXT NOT NULL,
  role TEXT NOT NULL,
  text TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT '',
  createdAt DATETIME NOT NULL
);
CREATE INDEX conversation_message_on_userId ON conversation_message(userId);
CREATE INDEX conversation_message_on_createdAt ON conversation_message(createdAt);
CREATE TABLE processed_event (
  eventId TEXT NOT NULL PRIMARY KEY,
  createdAt DATETIME NOT NULL
);
CREATE INDEX processed_event_on_createdAt ON processed_event(createdAt);
CREATE TABLE handoff (
  userId TEXT NOT NULL PRIMARY KEY,
  until DATETIME NOT NULL,
  reason TEXT NOT NULL DEFAULT ''
);
CREATE TABLE url_change (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  hostname TEXT NOT NULL,
  at DATETIME NOT NULL
);
CREATE INDEX url_change_on_at ON url_change(at);
CREATE TABLE stat_event (
  day TEXT NOT NULL,
  kind TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, kind)
);
)"));

    list.append(statements(u"v2", uR"(
CREATE TABLE handoff_offer (
  userId TEXT NOT NULL PRIMARY KEY,
  until DATETIME NOT NULL,
  reason TEXT NOT NULL DEFAULT ''
);
CREATE TABLE user_profile (
  userId TEXT NOT NULL PRIMARY KEY,
  displayName TEXT NOT NULL,
  pictureUrl TEXT,
  updatedAt DATETIME NOT NULL
);
)"));

    list.append({QStringLiteral("v3"), [](SqlConnection &db) {
                     db.execute(QStringLiteral(R"(
CREATE TABLE stat_hour (
  hour TEXT NOT NULL,
  kind TEXT NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (hour, kind)
);
)"));
                     db.execute(QString::fromUtf16(v3Backfill));
                 }});

    list.append(statements(u"v4", uR"(
CREATE TABLE gap_question (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  userId TEXT NOT NULL,
  question TEXT NOT NULL,
  normalized TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'open',
  faqId INTEGER,
  createdAt DATETIME NOT NULL
);
CREATE INDEX gap_question_on_normalized ON gap_question(normalized);
CREATE INDEX gap_question_on_status ON gap_question(status);
CREATE INDEX gap_question_on_createdAt ON gap_question(createdAt);
CREATE TABLE booking_session (
  userId TEXT NOT NULL PRIMARY KEY,
  date TEXT,
  time TEXT,
  people INTEGER,
  name TEXT,
  note TEXT,
  askedNote BOOLEAN NOT NULL DEFAULT 0,
  awaitingConfirm BOOLEAN NOT NULL DEFAULT 0,
  startedAt DATETIME NOT NULL,
  updatedAt DATETIME NOT NULL
);
CREATE TABLE booking (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  userId TEXT NOT NULL,
  date TEXT NOT NULL,
  time TEXT NOT NULL,
  people INTEGER NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending',
  createdAt DATETIME NOT NULL
);
CREATE INDEX booking_on_userId ON booking(userId);
CREATE INDEX booking_on_date ON booking(date);
CREATE TABLE message_rating (
  messageId INTEGER PRIMARY KEY,
  rating INTEGER NOT NULL,
  createdAt DATETIME NOT NULL
);
)"));

    list.append(statements(u"v5", uR"(
ALTER TABLE booking ADD COLUMN staffNote TEXT NOT NULL DEFAULT '';
)"));

    // Dropping the first form discards every booking dialogue in progress.
    list.append({QStringLiteral("v6"), [](SqlConnection &db) {
                     db.execute(QStringLiteral("ALTER TABLE booking ADD COLUMN fields TEXT NOT NULL DEFAULT '[]'"));
                     backfillBookingFields(db);
                     db.execute(QStringLiteral(R"(
DROP TABLE booking_session;
CREATE TABLE booking_session (
  userId TEXT NOT NULL PRIMARY KEY,
  date TEXT,
  time TEXT,
  valuesJSON TEXT NOT NULL DEFAULT '{}',
  askedJSON TEXT NOT NULL DEFAULT '[]',
  awaitingConfirm BOOLEAN NOT NULL DEFAULT 0,
  choosingField BOOLEAN NOT NULL DEFAULT 0,
  editingKey TEXT,
  startedAt DATETIME NOT NULL,
  updatedAt DATETIME NOT NULL
);
)"));
                 }});

    list.append(statements(u"v7", uR"(
CREATE TABLE customer_note (
  userId TEXT NOT NULL PRIMARY KEY,
  tags TEXT NOT NULL DEFAULT '',
  memo TEXT NOT NULL DEFAULT '',
  blocked BOOLEAN NOT NULL DEFAULT 0,
  updatedAt DATETIME NOT NULL
);
ALTER TABLE booking ADD COLUMN remindersSent TEXT NOT NULL DEFAULT '';
ALTER TABLE booking ADD COLUMN attendance TEXT NOT NULL DEFAULT '';
)"));

    list.append(statements(u"v8", uR"(
CREATE TABLE handoff_request (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  userId TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  question TEXT NOT NULL DEFAULT '',
  count INTEGER NOT NULL DEFAULT 1,
  status TEXT NOT NULL DEFAULT 'open',
  createdAt DATETIME NOT NULL,
  lastAt DATETIME NOT NULL,
  resolvedAt DATETIME
);
CREATE INDEX handoff_request_on_userId ON handoff_request(userId);
CREATE INDEX handoff_request_on_status ON handoff_request(status);
)"));

    list.append(statements(u"v9", uR"(
CREATE TABLE rich_menu (
  id TEXT NOT NULL PRIMARY KEY,
  json TEXT NOT NULL,
  updatedAt DATETIME NOT NULL
);
CREATE TABLE content_deck (
  id TEXT NOT NULL PRIMARY KEY,
  json TEXT NOT NULL,
  updatedAt DATETIME NOT NULL
);
CREATE TABLE media_asset (
  url TEXT NOT NULL PRIMARY KEY,
  "key" TEXT NOT NULL DEFAULT '',
  bytes INTEGER NOT NULL DEFAULT 0,
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  createdAt DATETIME NOT NULL
);
)"));

    list.append({QStringLiteral("v10"), [](SqlConnection &db) {
                     db.execute(QStringLiteral(R"(
CREATE TABLE broadcast (
  id TEXT NOT NULL PRIMARY KEY,
  json TEXT NOT NULL,
  updatedAt DATETIME NOT NULL
);
CREATE TABLE broadcast_recipient (
  broadcastId TEXT NOT NULL,
  userId TEXT NOT NULL,
  position INTEGER NOT NULL,
  status TEXT NOT NULL,
  sentAt DATETIME,
  error TEXT NOT NULL DEFAULT '',
  batchKey TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (broadcastId, userId)
);
CREATE INDEX broadcast_recipient_user ON broadcast_recipient(userId, status);
CREATE TABLE customer_state (
  userId TEXT NOT NULL PRIMARY KEY,
  firstSeenAt DATETIME NOT NULL,
  lastActiveAt DATETIME NOT NULL,
  unfollowedAt DATETIME
);
)"));
                     db.execute(QString::fromUtf16(v10Backfill));
                 }});

    list.append(statements(u"v11", uR"(
CREATE TABLE quote_request (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  userId TEXT NOT NULL,
  entries TEXT NOT NULL DEFAULT '[]',
  status TEXT NOT NULL,
  staffNote TEXT NOT NULL DEFAULT '',
  origin TEXT NOT NULL DEFAULT '',
  cancelled BOOLEAN NOT NULL DEFAULT 0,
  createdAt DATETIME NOT NULL,
  updatedAt DATETIME NOT NULL
);
CREATE INDEX quote_request_status ON quote_request(status, updatedAt);
CREATE TABLE quote_session (
  userId TEXT NOT NULL PRIMARY KEY,
  requestId INTEGER NOT NULL,
  valuesJSON TEXT NOT NULL DEFAULT '{}',
  askedJSON TEXT NOT NULL DEFAULT '[]',
  awaitingConfirm BOOLEAN NOT NULL DEFAULT 0,
  choosingField BOOLEAN NOT NULL DEFAULT 0,
  editingKey TEXT,
  askingKey TEXT,
  startedAt DATETIME NOT NULL,
  updatedAt DATETIME NOT NULL
);
ALTER TABLE booking_session ADD COLUMN askingKey TEXT;
)"));

    list.append(statements(u"v12", uR"(
ALTER TABLE booking_session ADD COLUMN misses INTEGER NOT NULL DEFAULT 0;
ALTER TABLE quote_session ADD COLUMN misses INTEGER NOT NULL DEFAULT 0;
)"));

    list.append({QStringLiteral("v13"), [](SqlConnection &db) {
                     db.execute(QStringLiteral(R"(
CREATE TABLE doc_qa (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  documentId INTEGER NOT NULL REFERENCES document(id) ON DELETE CASCADE,
  question TEXT NOT NULL,
  aliases TEXT NOT NULL DEFAULT '',
  answer TEXT NOT NULL
);
CREATE INDEX doc_qa_on_documentId ON doc_qa(documentId);
)"));
                     backfillDocumentQA(db);
                 }});

    // Full-text rows of the passages keyed by the passage itself (rowid = chunkId),
    // so that a passage's row is found and deleted through the table's key instead
    // of a scan of every row. Existing rows are copied over under their passage's
    // id; rows of passages that no longer exist are dropped (the search joins the
    // passages and could never return them), and a passage with several rows keeps
    // its first.
    list.append(statements(u"v14", uR"(
CREATE TEMP TABLE chunk_fts_rekeyed AS
  SELECT chunkId AS id, tokens, MIN(rowid) AS firstRow FROM chunk_fts
  WHERE chunkId IN (SELECT id FROM chunk)
  GROUP BY chunkId;
DELETE FROM chunk_fts;
INSERT INTO chunk_fts(rowid, chunkId, tokens) SELECT id, id, tokens FROM temp.chunk_fts_rekeyed ORDER BY id;
DROP TABLE temp.chunk_fts_rekeyed;
)"));

    // The recipients' per-customer index also holds the delivery time, so the
    // customer list finds each customer's latest delivered broadcast with one
    // seek instead of reading every recipient row of that customer.
    list.append(statements(u"v15", uR"(
DROP INDEX broadcast_recipient_user;
CREATE INDEX broadcast_recipient_user ON broadcast_recipient(userId, status, sentAt);
)"));

    // Recipients are stored in the order of their key (broadcast, user) with no
    // rowid of their own: a plan writes one B-tree instead of the table and its
    // key's index, and a broadcast's rows are one range of it. Every row is
    // copied over as it was.
    //
    // Each customer's latest delivery (the latest time of their sent rows) is
    // kept in a table of its own, one row per customer who has one, so the
    // customer list reads it whole instead of seeking into the recipients once
    // per customer. Triggers keep it equal to that latest time on every change
    // of a row: a newly delivered row can only raise it; a delivered row that
    // changes or goes has it found again through the index of delivered rows,
    // which planned rows never enter.
    list.append(statements(u"v16", uR"(
CREATE TABLE broadcast_recipient_keyed (
  broadcastId TEXT NOT NULL,
  userId TEXT NOT NULL,
  position INTEGER NOT NULL,
  status TEXT NOT NULL,
  sentAt DATETIME,
  error TEXT NOT NULL DEFAULT '',
  batchKey TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (broadcastId, userId)
) WITHOUT ROWID;
INSERT INTO broadcast_recipient_keyed(broadcastId, userId, position, status, sentAt, error, batchKey)
  SELECT broadcastId, userId, position, status, sentAt, error, batchKey FROM broadcast_recipient;
DROP TABLE broadcast_recipient;
ALTER TABLE broadcast_recipient_keyed RENAME TO broadcast_recipient;
CREATE INDEX broadcast_recipient_sent ON broadcast_recipient(userId, sentAt) WHERE status = 'sent';

CREATE TABLE customer_last_broadcast (
  userId TEXT NOT NULL PRIMARY KEY,
  sentAt DATETIME NOT NULL
) WITHOUT ROWID;
INSERT INTO customer_last_broadcast(userId, sentAt)
  SELECT userId, MAX(sentAt) FROM broadcast_recipient WHERE status = 'sent' AND sentAt IS NOT NULL GROUP BY userId;

CREATE TRIGGER broadcast_recipient_delivered AFTER INSERT ON broadcast_recipient
  WHEN NEW.status = 'sent' AND NEW.sentAt IS NOT NULL
BEGIN
  INSERT INTO customer_last_broadcast(userId, sentAt) VALUES (NEW.userId, NEW.sentAt)
    ON CONFLICT(userId) DO UPDATE SET sentAt = excluded.sentAt WHERE excluded.sentAt > customer_last_broadcast.sentAt;
END;
CREATE TRIGGER broadcast_recipient_now_delivered AFTER UPDATE OF userId, status, sentAt ON broadcast_recipient
  WHEN NOT (OLD.status = 'sent' AND OLD.sentAt IS NOT NULL) AND NEW.status = 'sent' AND NEW.sentAt IS NOT NULL
BEGIN
  INSERT INTO customer_last_broadcast(userId, sentAt) VALUES (NEW.userId, NEW.sentAt)
    ON CONFLICT(userId) DO UPDATE SET sentAt = excluded.sentAt WHERE excluded.sentAt > customer_last_broadcast.sentAt;
END;
CREATE TRIGGER broadcast_recipient_delivery_changed AFTER UPDATE OF userId, status, sentAt ON broadcast_recipient
  WHEN OLD.status = 'sent' AND OLD.sentAt IS NOT NULL
BEGIN
  DELETE FROM customer_last_broadcast WHERE userId IN (OLD.userId, NEW.userId);
  INSERT INTO customer_last_broadcast(userId, sentAt)
    SELECT userId, MAX(sentAt) FROM broadcast_recipient
    WHERE userId IN (OLD.userId, NEW.userId) AND status = 'sent' AND sentAt IS NOT NULL GROUP BY userId;
END;
CREATE TRIGGER broadcast_recipient_delivery_removed AFTER DELETE ON broadcast_recipient
  WHEN OLD.status = 'sent' AND OLD.sentAt IS NOT NULL
BEGIN
  DELETE FROM customer_last_broadcast WHERE userId = OLD.userId;
  INSERT INTO customer_last_broadcast(userId, sentAt)
    SELECT userId, MAX(sentAt) FROM broadcast_recipient
    WHERE userId = OLD.userId AND status = 'sent' AND sentAt IS NOT NULL GROUP BY userId;
END;
)"));

    // A delivered row that changes or goes can only lower its customer's latest
    // delivery if it was that latest one: only then is it found again, so that
    // deleting or changing older deliveries costs one lookup per row. A row that
    // is delivered by a change raises it as a new one does, whatever it was.
    list.append(statements(u"v17", uR"(
DROP TRIGGER broadcast_recipient_now_delivered;
DROP TRIGGER broadcast_recipient_delivery_changed;
DROP TRIGGER broadcast_recipient_delivery_removed;
CREATE TRIGGER broadcast_recipient_now_delivered AFTER UPDATE OF userId, status, sentAt ON broadcast_recipient
  WHEN NEW.status = 'sent' AND NEW.sentAt IS NOT NULL
BEGIN
  INSERT INTO customer_last_broadcast(userId, sentAt) VALUES (NEW.userId, NEW.sentAt)
    ON CONFLICT(userId) DO UPDATE SET sentAt = excluded.sentAt WHERE excluded.sentAt > customer_last_broadcast.sentAt;
END;
CREATE TRIGGER broadcast_recipient_delivery_changed AFTER UPDATE OF userId, status, sentAt ON broadcast_recipient
  WHEN OLD.status = 'sent' AND OLD.sentAt IS NOT NULL
    AND NOT COALESCE(OLD.sentAt < (SELECT sentAt FROM customer_last_broadcast WHERE userId = OLD.userId), 0)
BEGIN
  DELETE FROM customer_last_broadcast WHERE userId = OLD.userId;
  INSERT INTO customer_last_broadcast(userId, sentAt)
    SELECT userId, MAX(sentAt) FROM broadcast_recipient
    WHERE userId = OLD.userId AND status = 'sent' AND sentAt IS NOT NULL GROUP BY userId;
END;
CREATE TRIGGER broadcast_recipient_delivery_removed AFTER DELETE ON broadcast_recipient
  WHEN OLD.status = 'sent' AND OLD.sentAt IS NOT NULL
    AND NOT COALESCE(OLD.sentAt < (SELECT sentAt FROM customer_last_broadcast WHERE userId = OLD.userId), 0)
BEGIN
  DELETE FROM customer_last_broadcast WHERE userId = OLD.userId;
  INSERT INTO customer_last_broadcast(userId, sentAt)
    SELECT userId, MAX(sentAt) FROM broadcast_recipient
    WHERE userId = OLD.userId AND status = 'sent' AND sentAt IS NOT NULL GROUP BY userId;
END;
)"));

    // A list broadcast's plan is kept in pieces: each a run of consecutive send
    // positions of one status (pending or held), its users' IDs packed into one
    // text. Writing a plan of 100,000 customers as rows cost SQLite a B-tree
    // insert per customer; a piece is one. A recipient gets a row of its own in
    // broadcast_recipient once it has a state of its own (a retry key, a
    // delivery, a failure); a row whose position lies in a piece's run stands for
    // that piece's user at that position. Rows before every piece are the
    // deliveries of earlier plans, which a plan never touches.
    list.append(statements(u"v18", uR"(
CREATE TABLE broadcast_plan (
  broadcastId TEXT NOT NULL,
  firstPosition INTEGER NOT NULL,
  userCount INTEGER NOT NULL,
  status TEXT NOT NULL,
  userIds TEXT NOT NULL,
  PRIMARY KEY (broadcastId, firstPosition)
) WITHOUT ROWID;
)"));

    // An event whose reply or push may have gone out. Written in the same
    // commit as the event's other writes, before the request leaves, so that
    // the sync of this file alone is what stands between a crash and a second
    // answer; the journal's own mark of that step may follow later. The row
    // goes once the event is recorded as handled, in the same commit.
    list.append(statements(u"v19", uR"(
CREATE TABLE sending_event (
  eventId TEXT NOT NULL PRIMARY KEY,
  stage INTEGER NOT NULL,
  createdAt DATETIME NOT NULL
) WITHOUT ROWID;
)"));

    // The message search's index: each message's text cut into every run of
    // three characters (FTS5's trigram tokenizer, case folded), so a search for
    // any text of three or more characters finds it literally without reading
    // every message. Each text is indexed with an end mark (U+001F), so every
    // two characters of a text begin one of its trigrams, and a search for two
    // characters is the trigrams that begin with them (found in the index's
    // term list, `message_fts_terms`). The table keeps no copy of the texts;
    // the triggers hand it exactly what was indexed when a row goes or changes.
    list.append(statements(u"v20", uR"(
CREATE VIRTUAL TABLE message_fts USING fts5(text, content = '', tokenize = 'trigram');
CREATE VIRTUAL TABLE message_fts_terms USING fts5vocab(message_fts, 'row');
INSERT INTO message_fts(rowid, text) SELECT id, text || char(31) FROM conversation_message;
CREATE TRIGGER conversation_message_indexed AFTER INSERT ON conversation_message
BEGIN
  INSERT INTO message_fts(rowid, text) VALUES (NEW.id, NEW.text || char(31));
END;
CREATE TRIGGER conversation_message_unindexed AFTER DELETE ON conversation_message
BEGIN
  INSERT INTO message_fts(message_fts, rowid, text) VALUES ('delete', OLD.id, OLD.text || char(31));
END;
CREATE TRIGGER conversation_message_reindexed AFTER UPDATE OF id, text ON conversation_message
BEGIN
  INSERT INTO message_fts(message_fts, rowid, text) VALUES ('delete', OLD.id, OLD.text || char(31));
  INSERT INTO message_fts(rowid, text) VALUES (NEW.id, NEW.text || char(31));
END;
)"));

    return list;
}

} // namespace Ostrel::Schema

// Bookings, quote requests and the customers' unfinished booking and quote
// dialogues.

#include "core/store/KnowledgeStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Ostrel {

namespace {

// Stores bookings, quote requests and the half-finished dialogues for both, and reads them back.
// Each query runs in a callback handed to m_dbQueue, as a read or a write, and the row readers
// below turn result rows into structs while the JSON helpers pack maps, sets and entries into text
// columns. Methods that return a plain list or optional report a database failure as an empty
// result; those that return DatabaseExpected or DatabaseResult pass it on. Date filters compare
// the date column with today(). Saving a record without an id inserts it, and the returned copy
// carries the new id.
constexpr qint64 secondsPerDay = 86400;

std::optional<QString> optionalText(const SqlStatement &row, QStringView column)
{
    return row.optText(column);
}

// Needs every booking column in the row, hence the SELECT * in the callers. NULL in fields,
// staffNote, attendance or remindersSent is read as an empty string.
Booking readBooking(const SqlStatement &row)
{
    Booking booking;
    booking.id = row.optInt64(u"id");
    booking.userId = row.text(u"userId");
    booking.date = row.text(u"date");
    booking.time = row.text(u"time");
    booking.entries = Booking::entriesFromJson(optionalText(row, u"fields").value_or(QString()));
    booking.staffNote = optionalText(row, u"staffNote").value_or(QString());
    booking.status = row.text(u"status");
    booking.createdAt = row.time(u"createdAt");
    booking.attendance = optionalText(row, u"attendance").value_or(QString());
    booking.remindersSent = optionalText(row, u"remindersSent").value_or(QString());
    return booking;
}

// Steps the statement to its end, so its parameters must be bound beforehand. The list keeps the
// order of the query's ORDER BY.
QList<Booking> readBookings(SqlStatement &select)
{
    QList<Booking> bookings;
    while (select.step())
        bookings.append(readBooking(select));
    return bookings;
}

QuoteRequest readQuote(const SqlStatement &row)
{
    QuoteRequest request;
    request.id = row.optInt64(u"id");
    request.userId = row.text(u"userId");
    // Quote entries use the same JSON format as booking entries; saveQuote writes them through a
    // Booking as well.
    request.entries = Booking::entriesFromJson(optionalText(row, u"entries").value_or(QString()));
    // A status text that the enum does not know becomes Incomplete instead of failing the read.
    // Passing such a request to saveQuote then writes Incomplete's text over the unknown one.
    request.status =
        enumFromString<QuoteRequest::Status>(row.text(u"status")).value_or(QuoteRequest::Status::Incomplete);
    request.staffNote = optionalText(row, u"staffNote").value_or(QString());
    request.origin = optionalText(row, u"origin").value_or(QString());
    request.cancelledByCustomer = row.flag(u"cancelled");
    request.createdAt = row.time(u"createdAt");
    request.updatedAt = row.time(u"updatedAt");
    return request;
}

QList<QuoteRequest> readQuotes(SqlStatement &select)
{
    QList<QuoteRequest> requests;
    while (select.step())
        requests.append(readQuote(select));
    return requests;
}

// Packs the answers into one compact JSON object, for example {"a":"1"}; an empty map gives {}.
// valuesFromJson is the inverse.
QString valuesJson(const QMap<QString, QString> &values)
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString askedJson(const QSet<QString> &asked)
{
    // A QSet has no fixed iteration order, so the keys are sorted to give equal sets equal text: b
    // and a are stored as ["a","b"].
    QStringList sorted(asked.begin(), asked.end());
    sorted.sort();
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(sorted)).toJson(QJsonDocument::Compact));
}

// Empty, malformed or non-object text gives an empty map, so a dialogue with an unreadable column
// loads without answers rather than failing.
QMap<QString, QString> valuesFromJson(const QString &json)
{
    QMap<QString, QString> values;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return values;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One value that is not a string discards the whole map: {"a":"1","b":2} gives no values
        // at all, not just a.
        if (!it.value().isString())
            return {};
        values.insert(it.key(), it.value().toString());
    }
    return values;
}

// Inverse of askedJson with the same all-or-nothing rule: text that is not an array, or an array
// holding one non-string, gives an empty set.
QSet<QString> askedFromJson(const QString &json)
{
    QSet<QString> asked;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isArray())
        return asked;
    for (const QJsonValue &value : document.array()) {
        if (!value.isString())
            return {};
        asked.insert(value.toString());
    }
    return asked;
}

// The dialogue columns shared by both session tables.
BookingSession readSession(const SqlStatement &row, bool withDateAndTime)
{
    BookingSession session;
    session.userId = row.text(u"userId");
    // The statement that fills quote_session has no date or time column, so quoteSession passes
    // false and both fields keep their defaults.
    if (withDateAndTime) {
        // Date, time and the two keys stay optional here, so NULL remains distinct from an empty
        // string, unlike the JSON columns below.
        session.date = row.optText(u"date");
        session.time = row.optText(u"time");
    }
    session.values = valuesFromJson(optionalText(row, u"valuesJSON").value_or(QString()));
    session.askedOptional = askedFromJson(optionalText(row, u"askedJSON").value_or(QString()));
    session.awaitingConfirm = row.flag(u"awaitingConfirm");
    session.choosingField = row.flag(u"choosingField");
    session.editingKey = row.optText(u"editingKey");
    session.askingKey = row.optText(u"askingKey");
    session.misses = int(row.int64(u"misses"));
    session.startedAt = row.time(u"startedAt");
    session.updatedAt = row.time(u"updatedAt");
    return session;
}

// The value of "人數" when it is, as a whole, an optionally signed decimal
// integer that fits 64 bits; 0 otherwise (nothing is trimmed).
qint64 peopleOf(const Booking &booking)
{
    const std::optional<QString> value = booking.value(QStringLiteral("人數"));
    if (!value || value->isEmpty())
        return 0;
    // The sign is cut off only for the digit check; the conversion further down gets the full
    // text, so "+12" gives 12 and "-3" gives -3.
    QStringView digits(*value);
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.sliced(1);
    // Catches a lone "+" or "-", which the digit loop would let through because it has nothing to
    // check.
    if (digits.isEmpty())
        return 0;
    // Accepts ASCII digits only, so "4人" gives 0. So does " 4", although toLongLong by itself
    // would skip the space.
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
    }
    bool ok = false;
    const qint64 people = value->toLongLong(&ok, 10);
    // Text made of digits can still be too large: 9223372036854775808 is one above the 64-bit
    // maximum, so ok is false and the result is 0.
    return ok ? people : 0;
}

} // namespace

// The date queries compare this text with the stored date, so both must share one format whose
// text order is also day order.
QString KnowledgeStore::today() const
{
    return dayKey(now());
}

std::optional<BookingSession> KnowledgeStore::bookingSession(const QString &userId)
{
    auto session = m_dbQueue->read([&](SqlConnection &db) -> std::optional<BookingSession> {
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM booking_session WHERE userId = ?"));
        select.bind(userId);
        if (!select.step())
            return std::nullopt;
        return readSession(select, true);
    });
    // Two kinds of empty meet here: the outer result is empty when the read failed, the inner one
    // when the customer has no row. Callers see nullopt for both.
    return session ? *session : std::nullopt;
}

// The update time comes from now(), not from session.updatedAt, and the caller's struct is not
// changed.
void KnowledgeStore::saveBookingSession(const BookingSession &session)
{
    const QDateTime savedAt = now();
    const auto saved = m_dbQueue->write([&](SqlConnection &db) {
        // OR REPLACE deletes a row that collides on a unique key and inserts a new one, so a
        // column left out of this list would fall back to its default instead of keeping its old
        // value.
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO booking_session(userId, date, time, valuesJSON, askedJSON, "
                                  "awaitingConfirm, choosingField, editingKey, askingKey, misses, startedAt, "
                                  "updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
            .bindAll(session.userId, session.date, session.time, valuesJson(session.values),
                     askedJson(session.askedOptional), session.awaitingConfirm, session.choosingField,
                     session.editingKey, session.askingKey, qint64(session.misses), session.startedAt, savedAt)
            .run();
    });
    Q_UNUSED(saved) // dropped: the dialogue goes on from its earlier state
}

// Clearing a customer who has no dialogue changes nothing. A failed delete is not reported, and
// the stored dialogue then stays.
void KnowledgeStore::clearBookingSession(const QString &userId)
{
    const auto cleared = m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("DELETE FROM booking_session WHERE userId = ?")).bind(userId).run();
    });
    Q_UNUSED(cleared)
}

// Inserts when the id is empty and otherwise updates that row. Callers must go on with the
// returned copy, since saving the original again without its id would insert a second booking.
DatabaseExpected<Booking> KnowledgeStore::saveBooking(const Booking &booking)
{
    Booking saved = booking;
    // The older fixed columns are filled from the entries; no read uses them.
    const qint64 people = peopleOf(saved);
    const QString name = saved.displayName().value_or(QString());
    const QString note = saved.value(QStringLiteral("備註")).value_or(QString());
    const QString fields = saved.entriesJson();
    return m_dbQueue->write([&](SqlConnection &db) {
        if (!saved.id) {
            db.prepare(QStringLiteral("INSERT INTO booking(userId, date, time, people, name, note, fields, staffNote, "
                                      "status, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
                .bindAll(saved.userId, saved.date, saved.time, people, name, note, fields, saved.staffNote,
                         saved.status, saved.createdAt)
                .run();
            // Has to be read on this connection right after the insert, within the same write, so
            // that it is the id of this booking.
            saved.id = db.lastInsertRowId();
        } else {
            // The customer, creation time, attendance and sent reminders are not written here.
            // Changes to the last two go through setAttendance and markReminderSent.
            db.prepare(QStringLiteral("UPDATE booking SET date=?, time=?, people=?, name=?, note=?, fields=?, "
                                      "staffNote=?, status=? WHERE id=?"))
                .bindAll(saved.date, saved.time, people, name, note, fields, saved.staffNote, saved.status, *saved.id)
                .run();
        }
        return saved;
    });
}

// Returns nullopt both for an unknown id and for a failed read.
std::optional<Booking> KnowledgeStore::booking(qint64 id)
{
    auto found = m_dbQueue->read([&](SqlConnection &db) -> std::optional<Booking> {
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM booking WHERE id = ?"));
        select.bind(id);
        if (!select.step())
            return std::nullopt;
        return readBooking(select);
    });
    return found ? *found : std::nullopt;
}

// With includePast the list holds every status, cancelled ones too, latest first. Without it the
// list starts at today, leaves out cancelled bookings and runs earliest first.
QList<Booking> KnowledgeStore::bookings(bool includePast, int limit)
{
    const QString from = today();
    auto list = m_dbQueue->read([&](SqlConnection &db) {
        if (includePast) {
            SqlStatement select =
                db.prepare(QStringLiteral("SELECT * FROM booking ORDER BY date DESC, time DESC LIMIT ?"));
            // SQLite takes a negative LIMIT as no limit, so a limit of -1 is raised to 0 and
            // returns no rows instead of the whole table.
            select.bind(qint64(std::max(0, limit)));
            return readBookings(select);
        }
        // Only the date is compared, so a booking for earlier today is still listed.
        SqlStatement select = db.prepare(QStringLiteral(
            "SELECT * FROM booking WHERE date >= ? AND status != 'cancelled' ORDER BY date, time LIMIT ?"));
        select.bindAll(from, qint64(std::max(0, limit)));
        return readBookings(select);
    });
    return list ? std::move(list).value() : QList<Booking>();
}

// Names the statuses it accepts, whereas bookings() only excludes cancelled ones; a booking with
// some other status shows up there but not here. Bookings from earlier today still count.
QList<Booking> KnowledgeStore::upcomingBookings(const QString &userId)
{
    const QString from = today();
    auto list = m_dbQueue->read([&](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM booking WHERE userId = ? AND date >= ? AND "
                                                        "status IN ('pending','confirmed') ORDER BY date, time"));
        select.bindAll(userId, from);
        return readBookings(select);
    });
    return list ? std::move(list).value() : QList<Booking>();
}

// Finds confirmed bookings from today on whose remindersSent list does not contain the kind.
// markReminderSent adds the kind and so takes the booking out of this result.
QList<Booking> KnowledgeStore::bookingsNeedingReminder(const QString &kind)
{
    const QString from = today();
    auto list = m_dbQueue->read([&](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM booking WHERE status = 'confirmed' AND date >= "
                                                        "? AND remindersSent NOT LIKE ? ORDER BY date, time"));
        // The kind is matched anywhere in the comma-separated text: for kind b the pattern %b%
        // matches "a,b" and the booking is skipped. Kinds therefore need names that do not contain
        // one another, and no % or _, which LIKE treats as wildcards.
        const QString pattern = QLatin1Char('%') + kind + QLatin1Char('%');
        select.bindAll(from, pattern);
        return readBookings(select);
    });
    return list ? std::move(list).value() : QList<Booking>();
}

// If the write fails, nothing is reported and bookingsNeedingReminder still returns the booking.
void KnowledgeStore::markReminderSent(qint64 bookingId, const QString &kind)
{
    const auto marked = m_dbQueue->write([&](SqlConnection &db) {
        // The first kind is stored without a comma and later ones are appended: "" becomes "a",
        // then "a,b". The kind is bound twice, once for each branch of the CASE.
        db.prepare(QStringLiteral("UPDATE booking SET remindersSent = CASE WHEN remindersSent = '' THEN ? ELSE "
                                  "remindersSent || ',' || ? END WHERE id = ?"))
            .bindAll(kind, kind, bookingId)
            .run();
    });
    Q_UNUSED(marked)
}

// Stores the value unchecked; an id without a row changes nothing, and a failure is not reported.
void KnowledgeStore::setAttendance(qint64 bookingId, const QString &value)
{
    const auto set = m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("UPDATE booking SET attendance = ? WHERE id = ?")).bindAll(value, bookingId).run();
    });
    Q_UNUSED(set)
}

namespace {

// Works on the connection of a write already in progress, so the setters can read back the row
// they have just changed. booking() would instead start a separate read on the queue.
std::optional<Booking> bookingIn(SqlConnection &db, qint64 id)
{
    SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM booking WHERE id = ?"));
    select.bind(id);
    if (!select.step())
        return std::nullopt;
    return readBooking(select);
}

// Counterpart of bookingIn for quotes, run both before and after an update to capture the two
// states.
std::optional<QuoteRequest> quoteIn(SqlConnection &db, qint64 id)
{
    SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM quote_request WHERE id = ?"));
    select.bind(id);
    if (!select.step())
        return std::nullopt;
    return readQuote(select);
}

} // namespace

// An unknown id is not an error: the update touches no row, the reread finds none, and the inner
// optional is empty. A database failure shows in the outer result. The status text is not checked
// here, yet the list queries look for the exact words pending, confirmed and cancelled.
DatabaseExpected<std::optional<Booking>> KnowledgeStore::setBookingStatus(qint64 id, const QString &status)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("UPDATE booking SET status = ? WHERE id = ?")).bindAll(status, id).run();
        return bookingIn(db, id);
    });
}

DatabaseExpected<std::optional<Booking>> KnowledgeStore::setBookingStaffNote(qint64 id, const QString &note)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("UPDATE booking SET staffNote = ? WHERE id = ?")).bindAll(note, id).run();
        return bookingIn(db, id);
    });
}

// Returns the quote as it was and as it is now, so the caller can tell what changed. An unknown id
// gives an empty optional and writes nothing.
DatabaseExpected<std::optional<KnowledgeStore::QuoteChange>> KnowledgeStore::setQuoteStatus(qint64 id,
                                                                                          QuoteRequest::Status status)
{
    const QDateTime touched = now();
    // The SQL in this class compares status with the literals 'incomplete' and 'pending', so
    // enumToString must go on producing these texts.
    const QString text = enumToString(status);
    return m_dbQueue->write([&](SqlConnection &db) -> std::optional<QuoteChange> {
        // Must come before the update, or both halves of the pair would show the new status.
        std::optional<QuoteRequest> before = quoteIn(db, id);
        if (!before)
            return std::nullopt;
        // updatedAt moves even when the status stays the same, which brings the quote to the front
        // of the lists ordered by it.
        db.prepare(QStringLiteral("UPDATE quote_request SET status = ?, updatedAt = ? WHERE id = ?"))
            .bindAll(text, touched, id)
            .run();
        std::optional<QuoteRequest> after = quoteIn(db, id);
        if (!after)
            return std::nullopt;
        return QuoteChange{std::move(*before), std::move(*after)};
    });
}

// Works like setQuoteStatus but leaves updatedAt alone, so a staff note changes neither the
// quote's place in the lists nor its age for purgeEmptyQuotes.
DatabaseExpected<std::optional<KnowledgeStore::QuoteChange>> KnowledgeStore::setQuoteStaffNote(qint64 id,
                                                                                             const QString &note)
{
    return m_dbQueue->write([&](SqlConnection &db) -> std::optional<QuoteChange> {
        std::optional<QuoteRequest> before = quoteIn(db, id);
        if (!before)
            return std::nullopt;
        db.prepare(QStringLiteral("UPDATE quote_request SET staffNote = ? WHERE id = ?")).bindAll(note, id).run();
        std::optional<QuoteRequest> after = quoteIn(db, id);
        if (!after)
            return std::nullopt;
        return QuoteChange{std::move(*before), std::move(*after)};
    });
}

// With touch the current time replaces updatedAt; without it the time in the request is stored as
// given. The returned copy holds the stored time and, after an insert, the new id.
DatabaseExpected<QuoteRequest> KnowledgeStore::saveQuote(const QuoteRequest &request, bool touch)
{
    QuoteRequest saved = request;
    if (touch)
        saved.updatedAt = now();
    // A temporary Booking lends its JSON writer. exportQuotes and purgeEmptyQuotes recognise a
    // quote without entries by the exact text [], so a change to how entriesJson writes an empty
    // list must be carried over to both.
    const QString entries = Booking{.entries = saved.entries}.entriesJson();
    const QString status = enumToString(saved.status);
    return m_dbQueue->write([&](SqlConnection &db) {
        if (!saved.id) {
            db.prepare(QStringLiteral("INSERT INTO quote_request(userId, entries, status, staffNote, origin, "
                                      "cancelled, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"))
                .bindAll(saved.userId, entries, status, saved.staffNote, saved.origin, saved.cancelledByCustomer,
                         saved.createdAt, saved.updatedAt)
                .run();
            saved.id = db.lastInsertRowId();
        } else {
            // The customer and createdAt are fixed at insert and not updated.
            db.prepare(QStringLiteral("UPDATE quote_request SET entries=?, status=?, staffNote=?, origin=?, "
                                      "cancelled=?, updatedAt=? WHERE id=?"))
                .bindAll(entries, status, saved.staffNote, saved.origin, saved.cancelledByCustomer, saved.updatedAt,
                         *saved.id)
                .run();
        }
        return saved;
    });
}

std::optional<QuoteRequest> KnowledgeStore::quote(qint64 id)
{
    auto found = m_dbQueue->read([&](SqlConnection &db) -> std::optional<QuoteRequest> {
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM quote_request WHERE id = ?"));
        select.bind(id);
        if (!select.step())
            return std::nullopt;
        return readQuote(select);
    });
    return found ? *found : std::nullopt;
}

// Same list as exportQuotes, but a failed read looks like an empty one; use exportQuotes where the
// difference matters.
QList<QuoteRequest> KnowledgeStore::quotes(int limit)
{
    auto list = exportQuotes(limit);
    return list ? std::move(list).value() : QList<QuoteRequest>();
}

DatabaseExpected<QList<QuoteRequest>> KnowledgeStore::exportQuotes(int limit)
{
    return m_dbQueue->read([&](SqlConnection &db) {
        // Hides only quotes that are both incomplete and without entries: an incomplete one with
        // an entry is listed, and so is a pending one with none. The id decides the order when
        // update times are equal, which keeps it stable under the limit.
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM quote_request WHERE NOT (status = 'incomplete' "
                                                        "AND entries = '[]') ORDER BY updatedAt DESC, id DESC LIMIT ?"));
        select.bind(qint64(std::max(0, limit)));
        return readQuotes(select);
    });
}

// Returns all of the customer's pending quotes, the most recently updated first, with no limit.
QList<QuoteRequest> KnowledgeStore::pendingQuotes(const QString &userId)
{
    auto list = m_dbQueue->read([&](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral(
            "SELECT * FROM quote_request WHERE userId = ? AND status = 'pending' ORDER BY updatedAt DESC, id DESC"));
        select.bind(userId);
        return readQuotes(select);
    });
    return list ? std::move(list).value() : QList<QuoteRequest>();
}

// Removes the dialogues that point to the quote in the same write, so none is left with a
// requestId whose quote is gone.
DatabaseResult KnowledgeStore::deleteQuote(qint64 id)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("DELETE FROM quote_session WHERE requestId = ?")).bind(id).run();
        db.prepare(QStringLiteral("DELETE FROM quote_request WHERE id = ?")).bind(id).run();
    });
}

void KnowledgeStore::purgeEmptyQuotes()
{
    // At 10:00 on 2 May the cutoff is 10:00 on 1 May. An empty quote last updated at 09:59 that
    // day is deleted, while one updated at exactly 10:00 stays, because the comparison is strict.
    const QDateTime cutoff = now().addSecs(-secondsPerDay);
    const auto purged = m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral(
                       "DELETE FROM quote_request WHERE status = 'incomplete' AND entries = '[]' AND updatedAt < ?"))
            .bind(cutoff)
            .run();
    });
    Q_UNUSED(purged)
}

// Pairs the dialogue with the id of the quote request it fills in. No row and a failed read both
// give nullopt.
std::optional<std::pair<BookingSession, qint64>> KnowledgeStore::quoteSession(const QString &userId)
{
    auto session = m_dbQueue->read([&](SqlConnection &db) -> std::optional<std::pair<BookingSession, qint64>> {
        SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM quote_session WHERE userId = ?"));
        select.bind(userId);
        if (!select.step())
            return std::nullopt;
        return std::make_pair(readSession(select, false), select.int64(u"requestId"));
    });
    return session ? *session : std::nullopt;
}

// Unlike saveBookingSession, this takes the update time from the caller; session.updatedAt is
// ignored here too.
void KnowledgeStore::saveQuoteSession(const BookingSession &session, qint64 requestId, const QDateTime &updatedAt)
{
    const auto saved = m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO quote_session(userId, requestId, valuesJSON, askedJSON, "
                                  "awaitingConfirm, choosingField, editingKey, askingKey, misses, startedAt, "
                                  "updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
            .bindAll(session.userId, requestId, valuesJson(session.values), askedJson(session.askedOptional),
                     session.awaitingConfirm, session.choosingField, session.editingKey, session.askingKey,
                     qint64(session.misses), session.startedAt, updatedAt)
            .run();
    });
    Q_UNUSED(saved)
}

// Deletes only the dialogue and leaves its quote request in place. Unlike clearBookingSession, it
// reports a failure to the caller.
DatabaseResult KnowledgeStore::clearQuoteSession(const QString &userId)
{
    return m_dbQueue->write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("DELETE FROM quote_session WHERE userId = ?")).bind(userId).run();
    });
}

} // namespace Ostrel

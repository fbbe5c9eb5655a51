#include "app/jobs/BookingCalendar.h"

#include "core/util/Files.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTimeZone>

namespace OstrelApp {

namespace {

constexpr int maxLineOctets = 75;

QString utcStamp(const QDateTime &instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString propertyName(const QString &line)
{
    qsizetype end = line.size();
    for (const QChar separator : {u':', u';'}) {
        const qsizetype at = line.indexOf(separator);
        if (at >= 0 && at < end)
            end = at;
    }
    return line.left(end).toUpper();
}

QString propertyValue(const QString &line)
{
    // The value follows the first colon outside a quoted parameter value.
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"')
            quoted = !quoted;
        else if (line[i] == u':' && !quoted)
            return line.mid(i + 1);
    }
    return {};
}

QString uidOf(const QStringList &block)
{
    for (const QString &line : block) {
        if (propertyName(line) == u"UID")
            return propertyValue(line);
    }
    return {};
}

} // namespace

BookingCalendar::BookingCalendar(QString path) : m_path(std::move(path)) {}

QString BookingCalendar::uidFor(const QString &accountId, const Ostrel::Booking &booking)
{
    if (booking.id)
        return QStringLiteral("booking-%1-%2@vorsk").arg(accountId).arg(*booking.id);
    const QByteArray identity = (booking.userId + u'|' + booking.date + u'|' + booking.time + u'|'
                                 + QString::number(booking.createdAt.toMSecsSinceEpoch()))
                                    .toUtf8();
    const QByteArray digest = QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("booking-%1-%2@vorsk").arg(accountId, QString::fromLatin1(digest));
}

std::optional<BookingCalendar::Event> BookingCalendar::eventFor(const Ostrel::Booking &booking,
                                                               const QString &accountId, const QString &accountName,
                                                               const QString &customerName, int durationMinutes)
{
    const std::optional<QDateTime> start = booking.startDate();
    if (!start)
        return std::nullopt;
    Event event;
    event.uid = uidFor(accountId, booking);
    const QString shortSummary = booking.shortSummary();
    event.summary = QStringLiteral("預約：") + (shortSummary.isEmpty() ? customerName : shortSummary);
    event.start = *start;
    event.allDay = booking.time.isEmpty();
    event.end = event.allDay ? *start : start->addSecs(qint64(durationMinutes) * 60);
    event.description = QStringList{QStringLiteral("來自 LINE 官方帳號「") + accountName + u'」',
                                    QStringLiteral("顧客：") + customerName, booking.summary()}
                            .join(u'\n');
    return event;
}

QString BookingCalendar::escapeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    for (const QChar c : normalized) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u';': out += QStringLiteral("\\;"); break;
        case u',': out += QStringLiteral("\\,"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        default:
            // Other control characters are not allowed in a TEXT value.
            if (c.unicode() < 0x20 && c != u'\t')
                continue;
            out += c;
        }
    }
    return out;
}

QByteArray BookingCalendar::fold(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    QByteArray out;
    qsizetype start = 0;
    int limit = maxLineOctets; // continuation lines spend one octet on the leading blank
    while (utf8.size() - start > limit) {
        qsizetype cut = start + limit;
        // Step back to the first octet of a UTF-8 sequence.
        while (cut > start && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        out += utf8.mid(start, cut - start);
        out += "\r\n ";
        start = cut;
        limit = maxLineOctets - 1;
    }
    out += utf8.mid(start);
    out += "\r\n";
    return out;
}

QStringList BookingCalendar::eventLines(const Event &event, const QDateTime &stamp)
{
    QStringList lines;
    lines << QStringLiteral("BEGIN:VEVENT");
    lines << QStringLiteral("UID:") + event.uid;
    lines << QStringLiteral("DTSTAMP:") + utcStamp(stamp);
    if (event.allDay) {
        // A DATE start without DTEND is an event of that one whole day (RFC 5545
        // 3.6.1); an end equal to the start would be an event of no length.
        lines << QStringLiteral("DTSTART;VALUE=DATE:") + event.start.date().toString(QStringLiteral("yyyyMMdd"));
    } else {
        lines << QStringLiteral("DTSTART:") + utcStamp(event.start);
        lines << QStringLiteral("DTEND:") + utcStamp(event.end);
    }
    lines << QStringLiteral("SUMMARY:") + escapeText(event.summary);
    if (!event.description.isEmpty())
        lines << QStringLiteral("DESCRIPTION:") + escapeText(event.description);
    lines << QStringLiteral("END:VEVENT");
    return lines;
}

QByteArray BookingCalendar::render(const QList<QStringList> &events)
{
    QByteArray out;
    out += fold(QStringLiteral("BEGIN:VCALENDAR"));
    out += fold(QStringLiteral("VERSION:2.0"));
    out += fold(QStringLiteral("PRODID:") + QString::fromLatin1(productId));
    out += fold(QStringLiteral("CALSCALE:GREGORIAN"));
    for (const QStringList &block : events) {
        for (const QString &line : block)
            out += fold(line);
    }
    out += fold(QStringLiteral("END:VCALENDAR"));
    return out;
}

std::optional<QList<QStringList>> BookingCalendar::parseEvents(const QByteArray &bytes)
{
    // Unfold: a line end followed by one blank or tab continues the line.
    QStringList lines;
    const QString text = QString::fromUtf8(bytes);
    QString current;
    bool haveCurrent = false;
    const QStringList raw = text.split(u'\n');
    for (QString line : raw) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!line.isEmpty() && (line[0] == u' ' || line[0] == u'\t') && haveCurrent) {
            current += line.mid(1);
            continue;
        }
        if (haveCurrent)
            lines << current;
        current = line;
        haveCurrent = true;
    }
    if (haveCurrent && !current.isEmpty())
        lines << current;

    lines.removeAll(QString());
    if (lines.isEmpty() || lines.first().compare(u"BEGIN:VCALENDAR", Qt::CaseInsensitive) != 0
        || lines.last().compare(u"END:VCALENDAR", Qt::CaseInsensitive) != 0)
        return std::nullopt;

    QList<QStringList> events;
    QStringList block;
    bool inEvent = false;
    for (const QString &line : lines) {
        if (!inEvent && line.compare(u"BEGIN:VEVENT", Qt::CaseInsensitive) == 0) {
            inEvent = true;
            block = {line};
        } else if (inEvent) {
            block << line;
            if (line.compare(u"END:VEVENT", Qt::CaseInsensitive) == 0) {
                events << block;
                inEvent = false;
            }
        }
    }
    if (inEvent)
        return std::nullopt;
    return events;
}

Ostrel::Expected<QList<QStringList>, QString> BookingCalendar::readEvents() const
{
    if (!QFileInfo::exists(m_path))
        return QList<QStringList>();
    const auto bytes = Ostrel::Files::readAll(m_path);
    if (!bytes)
        return Ostrel::unexpected(QStringLiteral("無法讀取 %1").arg(QFileInfo(m_path).fileName()));
    auto parsed = parseEvents(*bytes);
    if (!parsed)
        return Ostrel::unexpected(QStringLiteral("%1 不是可讀的行事曆檔").arg(QFileInfo(m_path).fileName()));
    return std::move(*parsed);
}

Ostrel::Expected<void, QString> BookingCalendar::write(const Event &event, const QDateTime &stamp) const
{
    auto read = readEvents();
    if (!read)
        return Ostrel::unexpected(read.error());
    QList<QStringList> events = std::move(read).value();

    const QStringList block = eventLines(event, stamp);
    bool replaced = false;
    for (QStringList &existing : events) {
        if (uidOf(existing) == event.uid) {
            existing = block;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        events << block;
    return Ostrel::Files::writeAtomically(m_path, render(events));
}

Ostrel::Expected<void, QString> BookingCalendar::remove(const QString &uid) const
{
    auto read = readEvents();
    if (!read)
        return Ostrel::unexpected(read.error());
    QList<QStringList> events = std::move(read).value();
    const qsizetype before = events.size();
    events.removeIf([&uid](const QStringList &block) { return uidOf(block) == uid; });
    if (events.size() == before)
        return {};
    return Ostrel::Files::writeAtomically(m_path, render(events));
}

QStringList BookingCalendar::uids() const
{
    QStringList out;
    const auto bytes = Ostrel::Files::readAll(m_path);
    if (!bytes)
        return out;
    if (const auto events = parseEvents(*bytes)) {
        for (const QStringList &block : *events)
            out << uidOf(block);
    }
    return out;
}

} // namespace OstrelApp

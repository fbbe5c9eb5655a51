#include "core/booking/Booking.h"

#include "core/booking/BookingFlowReading.h"
#include "core/util/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace Ostrel {

QJsonObject Booking::Entry::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}};
}

std::optional<Booking::Entry> Booking::Entry::fromJson(const QJsonValue &json)
{
    Json::Strict r(json);
    Entry entry;
    entry.name = r.string(u"name");
    entry.value = r.string(u"value");
    if (!r.ok())
        return std::nullopt;
    return entry;
}

std::optional<QString> Booking::value(const QString &name) const
{
    for (const Entry &entry : entries) {
        if (entry.name == name)
            return entry.value;
    }
    return std::nullopt;
}

std::optional<QString> Booking::displayName() const
{
    for (const Entry &entry : entries) {
        if (entry.name.contains(u"姓名") || entry.name.contains(u"稱呼"))
            return entry.value;
    }
    if (entries.isEmpty())
        return std::nullopt;
    return entries.first().value;
}

QString Booking::summary() const
{
    QStringList parts;
    parts.reserve(entries.size());
    for (const Entry &entry : entries)
        parts.append(entry.name + u'：' + entry.value);
    return parts.join(u'／');
}

QString Booking::shortSummary() const
{
    QStringList parts;
    parts.reserve(entries.size());
    for (const Entry &entry : entries)
        parts.append(entry.value);
    return parts.join(u'・');
}

std::optional<QDateTime> Booking::startDate(const QTimeZone &zone) const
{
    const std::optional<QDate> day = BookingFlow::readDate(date);
    if (!day)
        return std::nullopt;
    QTime start(0, 0);
    if (!time.isEmpty()) {
        const std::optional<QTime> clock = BookingFlow::readTime(time);
        if (!clock)
            return std::nullopt;
        start = *clock;
    }
    return QDateTime(*day, start, zone);
}

QString Booking::displayDate(const QTimeZone &zone) const
{
    const std::optional<QDateTime> start = startDate(zone);
    if (!start)
        return date + u' ' + time;
    const QDateTime local = start->toTimeZone(zone);
    QString text = QStringLiteral("%1/%2（%3）")
                       .arg(local.date().month())
                       .arg(local.date().day())
                       .arg(BookingFlow::narrowWeekday(local.date()));
    if (!time.isEmpty())
        text += local.time().toString(QStringLiteral("HH:mm"));
    return text;
}

QString Booking::statusLabel() const
{
    if (status == statusPending)
        return QStringLiteral("待確認");
    if (status == statusConfirmed)
        return QStringLiteral("已確認");
    if (status == statusCancelled)
        return QStringLiteral("已取消");
    if (status == statusDone)
        return QStringLiteral("已完成");
    return status;
}

std::optional<QString> Booking::attendanceLabel() const
{
    if (attendance == attendanceConfirmed)
        return QStringLiteral("顧客已確認出席");
    if (attendance == attendanceReschedule)
        return QStringLiteral("顧客要改期");
    return std::nullopt;
}

QString Booking::entriesJson() const
{
    return QString::fromUtf8(Json::compact(Json::recordArray(entries)));
}

QList<Booking::Entry> Booking::entriesFromJson(const QString &json)
{
    const auto array = Json::parseArray(json.toUtf8());
    if (!array)
        return {};
    QList<Entry> result;
    result.reserve(array->size());
    for (const QJsonValue &element : *array) {
        auto entry = Entry::fromJson(element);
        if (!entry)
            return {};
        result.append(std::move(*entry));
    }
    return result;
}

} // namespace Ostrel

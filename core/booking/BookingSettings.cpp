#include "core/booking/BookingSettings.h"

#include "core/util/Json.h"

namespace Ostrel {

const QList<BookingField> &BookingSettings::restaurantFields()
{
    using Kind = BookingField::Kind;
    static const QList<BookingField> fields{
        BookingField{QUuid::createUuid(), QStringLiteral("人數"), QStringLiteral("請問幾位呢？"), Kind::Number, true},
        BookingField{QUuid::createUuid(), QStringLiteral("姓名"), QStringLiteral("請問怎麼稱呼您？"), Kind::Text, true},
        BookingField{QUuid::createUuid(), QStringLiteral("備註"),
                     QStringLiteral("還有其他需求或備註嗎？沒有的話回「沒有」就可以。"), Kind::Text, false},
    };
    return fields;
}

QJsonObject BookingSettings::toJson() const
{
    QJsonObject object{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("askDate"), askDate},
        {QStringLiteral("askTime"), askTime},
        {QStringLiteral("timeSlots"), Json::stringArray(timeSlots)},
        {QStringLiteral("fields"), Json::recordArray(fields)},
        {QStringLiteral("confirmationMessage"), confirmationMessage},
        {QStringLiteral("acceptedMessage"), acceptedMessage},
        {QStringLiteral("declinedMessage"), declinedMessage},
        {QStringLiteral("remindHoursBefore"), remindHoursBefore},
        {QStringLiteral("reminderMessage"), reminderMessage},
        {QStringLiteral("addToCalendar"), addToCalendar},
        {QStringLiteral("calendarDurationMinutes"), calendarDurationMinutes},
    };
    Json::insertOptional(object, QStringLiteral("remindDayBeforeHour"), remindDayBeforeHour);
    return object;
}

std::optional<BookingSettings> BookingSettings::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    BookingSettings settings;
    settings.enabled = r.boolean(u"enabled");
    settings.askDate = r.boolean(u"askDate");
    settings.askTime = r.boolean(u"askTime");
    settings.timeSlots = r.strings(u"timeSlots");
    settings.fields = r.records<BookingField>(u"fields");
    settings.confirmationMessage = r.string(u"confirmationMessage");
    settings.acceptedMessage = r.string(u"acceptedMessage");
    settings.declinedMessage = r.string(u"declinedMessage");
    settings.remindDayBeforeHour = r.optInteger(u"remindDayBeforeHour");
    settings.remindHoursBefore = r.integer(u"remindHoursBefore");
    settings.reminderMessage = r.string(u"reminderMessage");
    settings.addToCalendar = r.boolean(u"addToCalendar");
    settings.calendarDurationMinutes = r.integer(u"calendarDurationMinutes");
    if (!r.ok())
        return std::nullopt;
    return settings;
}

} // namespace Ostrel

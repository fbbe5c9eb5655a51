/*
 * Supplies the ready-made question sets, the placeholder names for message templates and the JSON
 * form of the booking settings. The question lists are function-local statics handed out by
 * reference, and presetFields merely picks among them. The restaurant list also fills `fields` of
 * every default-constructed record, including the one fromJson starts from. toJson and fromJson
 * repeat the same key names, so a key has to change in both.
 */
#include "core/booking/BookingSettings.h"

#include "core/util/Json.h"

#include <limits>

namespace Ostrel {

const QList<BookingField> &BookingSettings::restaurantFields()
{
    using Kind = BookingField::Kind;
    // createUuid gives a new random identifier on each call, so the list has to stay static: built
    // anew per call, two default records would carry different question identifiers.
    static const QList<BookingField> fields{
        BookingField{QUuid::createUuid(), QStringLiteral("人數"), QStringLiteral("請問幾位呢？"), Kind::Number, true},
        BookingField{QUuid::createUuid(), QStringLiteral("姓名"), QStringLiteral("請問怎麼稱呼您？"), Kind::Text, true},
        BookingField{QUuid::createUuid(), QStringLiteral("備註"),
                     QStringLiteral("還有其他需求或備註嗎？沒有的話回「沒有」就可以。"), Kind::Text, false},
    };
    return fields;
}

const QList<BookingField> &BookingSettings::personalServiceFields()
{
    using Kind = BookingField::Kind;
    // The Choice question alone carries a list of options; the other two leave that last member at
    // its default.
    static const QList<BookingField> fields{
        BookingField{QUuid::createUuid(), QStringLiteral("服務項目"), QStringLiteral("請問要預約哪個項目呢？"), Kind::Choice,
                     true,
                     QStringList{QStringLiteral("剪髮"), QStringLiteral("染髮"), QStringLiteral("燙髮"),
                                 QStringLiteral("護髮")}},
        BookingField{QUuid::createUuid(), QStringLiteral("姓名"), QStringLiteral("請問怎麼稱呼您？"), Kind::Text, true},
        BookingField{QUuid::createUuid(), QStringLiteral("電話"),
                     QStringLiteral("請留一下聯絡電話，方便有異動時通知您。"), Kind::Phone, true},
    };
    return fields;
}

const QList<BookingField> &BookingSettings::classFields()
{
    using Kind = BookingField::Kind;
    // 「姓名」 and 「電話」 share their names with the personal-service questions but get identifiers of
    // their own.
    static const QList<BookingField> fields{
        BookingField{QUuid::createUuid(), QStringLiteral("人數"), QStringLiteral("請問幾位參加呢？"), Kind::Number, true},
        BookingField{QUuid::createUuid(), QStringLiteral("姓名"), QStringLiteral("請問怎麼稱呼您？"), Kind::Text, true},
        BookingField{QUuid::createUuid(), QStringLiteral("電話"), QStringLiteral("請留一下聯絡電話。"), Kind::Phone, true},
    };
    return fields;
}

QString BookingSettings::presetLabel(Preset preset)
{
    // Without a default label, compilers can warn here when a Preset is added but not handled.
    switch (preset) {
    case Preset::Restaurant:
        return QStringLiteral("餐廳（人數、姓名、備註）");
    case Preset::Personal:
        return QStringLiteral("個人服務（項目、姓名、電話）");
    case Preset::Course:
        return QStringLiteral("課程或體驗（人數、姓名、電話）");
    case Preset::Blank:
        return QStringLiteral("空白（只問日期時間）");
    }
    return {};
}

const QList<BookingField> &BookingSettings::presetFields(Preset preset)
{
    // The result is a reference, so the empty list needs static storage; a local one would dangle
    // after the return.
    static const QList<BookingField> none;
    switch (preset) {
    case Preset::Restaurant:
        return restaurantFields();
    case Preset::Personal:
        return personalServiceFields();
    case Preset::Course:
        return classFields();
    case Preset::Blank:
        return none;
    }
    // A value outside the enumerators gets the same empty list as Blank.
    return none;
}

QStringList BookingSettings::placeholders() const
{
    QStringList names;
    // Room for the three fixed names appended after the loop: the restaurant preset gives 3 + 3 =
    // 6 names, from {人數} to {預約內容}.
    names.reserve(fields.size() + 3);
    for (const BookingField &field : fields)
        names.append(u'{' + field.name + u'}');
    names.append(QStringLiteral("{日期}"));
    names.append(QStringLiteral("{時間}"));
    names.append(QStringLiteral("{預約內容}"));
    return names;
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
    // Added after the literal, which would have to hold some value for this key even when the hour
    // is unset.
    Json::insertOptional(object, QStringLiteral("remindDayBeforeHour"), remindDayBeforeHour);
    return object;
}

std::optional<BookingSettings> BookingSettings::fromJson(const QJsonValue &value)
{
    // The reads below run on after a bad key; the single ok() check at the end decides for all of
    // them.
    Json::Strict r(value);
    // Starts with the defaults, but every member is assigned below. A missing remindDayBeforeHour
    // therefore ends up absent rather than 18, and a reminder that was switched off stays off
    // after saving and loading.
    BookingSettings settings;
    settings.enabled = r.boolean(u"enabled");
    settings.askDate = r.boolean(u"askDate");
    settings.askTime = r.boolean(u"askTime");
    settings.timeSlots = r.strings(u"timeSlots");
    settings.fields = r.records<BookingField>(u"fields");
    settings.confirmationMessage = r.string(u"confirmationMessage");
    settings.acceptedMessage = r.string(u"acceptedMessage");
    settings.declinedMessage = r.string(u"declinedMessage");
    settings.remindDayBeforeHour = r.optInteger(u"remindDayBeforeHour", 0, 23); // an hour of the day
    // Zero is within the range and negative numbers are not; the upper bound is that of the int
    // member.
    settings.remindHoursBefore = r.integer(u"remindHoursBefore", 0, std::numeric_limits<int>::max());
    settings.reminderMessage = r.string(u"reminderMessage");
    settings.addToCalendar = r.boolean(u"addToCalendar");
    settings.calendarDurationMinutes = r.integer(u"calendarDurationMinutes", 0, std::numeric_limits<int>::max());
    // One unusable key rejects the whole record, so the caller never gets settings that mix read
    // values with failed ones.
    if (!r.ok())
        return std::nullopt;
    return settings;
}

} // namespace Ostrel

/*
 * Mends the booking and quote parts of a stored settings document so that one bad value does not
 * spoil the rest. appSettings() passes each part to its own function, which checks the members
 * against a table of expected types; question lists go on to field(), element by element. The work
 * is done on copies, and the caller's document stays as it was. Keys outside the tables are kept
 * as they are, so a new setting needs a row here before it is repaired.
 */
#include "core/booking/SettingsRepair.h"

#include "core/booking/BookingField.h"
#include "core/booking/QuoteSettings.h"
#include "core/util/Ids.h"
#include "core/util/Json.h"

#include <QJsonArray>

#include <limits>

namespace Ostrel::SettingsRepair {

namespace {

// The shape a member must have. The list types are mended element by element, while the others are
// either kept or removed whole.
enum class Type { Boolean, Integer, String, Strings, Fields, IntentMode };

// False for a number with a fraction and for one beyond int: 2147483647 passes, 2147483648 does
// not.
bool fitsInt(const QJsonValue &value)
{
    const auto whole = Json::wholeNumber(value);
    return whole && *whole >= std::numeric_limits<int>::min() && *whole <= std::numeric_limits<int>::max();
}

// Keeps the order of what remains: ["10:00", 5, "11:00"] becomes ["10:00", "11:00"].
QJsonArray stringsOnly(const QJsonArray &array)
{
    QJsonArray kept;
    for (const QJsonValue &element : array) {
        if (element.isString())
            kept.append(element);
    }
    return kept;
}

QJsonArray readableFields(const QJsonArray &array)
{
    QJsonArray kept;
    for (const QJsonValue &element : array) {
        if (auto repaired = field(element))
            kept.append(*repaired);
    }
    return kept;
}

// Removes or mends one member; unknown keys are left alone.
void repairMember(QJsonObject &object, const QString &key, Type type)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return;
    // Copied out of the object because the insert and remove calls below invalidate the iterator.
    const QJsonValue value = *it;
    switch (type) {
    case Type::Boolean:
        if (!value.isBool())
            object.remove(key);
        return;
    case Type::Integer:
        if (!fitsInt(value))
            object.remove(key);
        return;
    case Type::String:
        if (!value.isString())
            object.remove(key);
        return;
    case Type::Strings:
        // A list whose elements are all dropped stays as an empty list and is not removed:
        // keywords of [1, 2] become [], which is not the same as a missing key that takes the
        // default keywords.
        if (value.isArray())
            object.insert(key, stringsOnly(value.toArray()));
        else
            object.remove(key);
        return;
    case Type::Fields:
        if (value.isArray())
            object.insert(key, readableFields(value.toArray()));
        else
            object.remove(key);
        return;
    case Type::IntentMode:
        // A string is not enough here: it must also be one of the names in the IntentMode table,
        // or the strict reading would reject it.
        if (!value.isString() || !enumFromString<QuoteSettings::IntentMode>(value.toString()))
            object.remove(key);
        return;
    }
}

void repairMembers(QJsonObject &object, std::initializer_list<std::pair<const char16_t *, Type>> members)
{
    for (const auto &[key, type] : members)
        repairMember(object, QString::fromUtf16(key), type);
}

} // namespace

std::optional<QJsonObject> field(const QJsonValue &stored)
{
    if (!stored.isObject())
        return std::nullopt;
    QJsonObject object = stored.toObject();
    const QJsonValue id = object.value(u"id");
    // A missing key reads as undefined, which is no string, so a missing name is treated like a
    // mistyped one. These three members have no sensible substitute, unlike the ones below.
    if (!id.isString() || !Ids::isUuidText(id.toString()) || !object.value(u"name").isString()
        || !object.value(u"question").isString())
        return std::nullopt;
    // A missing kind ends up as Text too, not only an unknown one.
    const QJsonValue kind = object.value(u"kind");
    if (!kind.isString() || !enumFromString<BookingField::Kind>(kind.toString()))
        object.insert(QStringLiteral("kind"), enumToString(BookingField::Kind::Text));
    if (!object.value(u"required").isBool())
        object.insert(QStringLiteral("required"), false);
    const QJsonValue options = object.value(u"options");
    // Written in every case, so the result always has an options array, empty if there was none.
    object.insert(QStringLiteral("options"), options.isArray() ? stringsOnly(options.toArray()) : QJsonArray());
    return object;
}

QJsonObject bookingSettings(const QJsonObject &stored)
{
    QJsonObject object = stored;
    // remindDayBeforeHour is left out of this table on purpose, as removing a bad value is not
    // neutral for it; it is handled below.
    repairMembers(object, {
                              {u"enabled", Type::Boolean},
                              {u"askDate", Type::Boolean},
                              {u"askTime", Type::Boolean},
                              {u"timeSlots", Type::Strings},
                              {u"fields", Type::Fields},
                              {u"confirmationMessage", Type::String},
                              {u"acceptedMessage", Type::String},
                              {u"declinedMessage", Type::String},
                              {u"remindHoursBefore", Type::Integer},
                              {u"reminderMessage", Type::String},
                              {u"addToCalendar", Type::Boolean},
                              {u"calendarDurationMinutes", Type::Integer},
                          });
    // Missing or null is how "no day-before reminder" is stored; anything else
    // that is no whole number falls back to the default hour. (Removing it would
    // read as switched off.)
    const QJsonValue hour = object.value(u"remindDayBeforeHour");
    if (!hour.isUndefined() && !hour.isNull() && !fitsInt(hour)) {
        // Taken from a default-constructed record so that the hour is defined in one place. If the
        // default is itself absent, removing the key says the same thing.
        const std::optional<int> defaultHour = BookingSettings().remindDayBeforeHour;
        if (defaultHour)
            object.insert(QStringLiteral("remindDayBeforeHour"), *defaultHour);
        else
            object.remove(QStringLiteral("remindDayBeforeHour"));
    }
    return object;
}

QJsonObject quoteSettings(const QJsonObject &stored)
{
    QJsonObject object = stored;
    repairMembers(object, {
                              {u"enabled", Type::Boolean},
                              {u"intro", Type::String},
                              {u"fields", Type::Fields},
                              {u"completionMessage", Type::String},
                              {u"byIntent", Type::Boolean},
                              {u"intentMode", Type::IntentMode},
                              {u"keywords", Type::Strings},
                              {u"offerOnNoAnswer", Type::Boolean},
                              {u"notifyLine", Type::Boolean},
                          });
    return object;
}

QJsonObject appSettings(const QJsonObject &stored)
{
    QJsonObject object = stored;
    // An absent part stays absent and is not created. The repaired part is complete before it is
    // inserted, so reading through the iterator ends before the object changes.
    const auto repairChild = [&](const QString &key, QJsonObject (*repair)(const QJsonObject &)) {
        const auto it = object.constFind(key);
        if (it == object.constEnd())
            return;
        if (it->isObject())
            object.insert(key, repair(it->toObject()));
        else
            object.remove(key);
    };
    repairChild(QStringLiteral("booking"), &bookingSettings);
    repairChild(QStringLiteral("quote"), &quoteSettings);
    return object;
}

} // namespace Ostrel::SettingsRepair

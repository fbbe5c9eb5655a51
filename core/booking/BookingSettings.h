#pragma once

// The booking intake settings of one account, held in the account settings under
// "booking". A new record carries the restaurant questions and reminds customers
// at 18 o'clock on the day before and two hours before.

#include "core/booking/BookingField.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel {

struct BookingSettings
{
    // The ready-made question sets offered on the settings page. Applying one
    // replaces `fields` and leaves every other setting alone.
    enum class Preset { Restaurant, Personal, Course, Blank };

    bool enabled = false;
    bool askDate = true;
    bool askTime = true;
    QStringList timeSlots{};
    QList<BookingField> fields = restaurantFields();
    QString confirmationMessage = QStringLiteral("已收到您的預約：\n{預約內容}\n店家確認後會再與您聯繫，謝謝！");
    QString acceptedMessage = QStringLiteral("您的預約已確認：\n{預約內容}\n期待您的光臨！");
    QString declinedMessage = QStringLiteral("很抱歉，{日期} {時間} 的時段已無法安排，是否方便換其他時間呢？");
    // Absent: no day-before reminder.
    std::optional<int> remindDayBeforeHour = 18;
    int remindHoursBefore = 2;
    QString reminderMessage = QStringLiteral("提醒您明天的預約：\n{預約內容}\n請問會準時到嗎？");
    bool addToCalendar = false;
    int calendarDurationMinutes = 90;

    // The restaurant questions (people, name, note). Built once per run, on first
    // use and safely from any thread, so every default record of a run shares the
    // same identifiers until the settings are saved.
    static const QList<BookingField> &restaurantFields();
    // The personal-service questions (service, name, phone) and the course or
    // experience questions (people, name, phone), built the same way.
    static const QList<BookingField> &personalServiceFields();
    static const QList<BookingField> &classFields();

    static QString presetLabel(Preset preset);
    // The preset's question list; empty for Blank (only date and time are asked).
    static const QList<BookingField> &presetFields(Preset preset);

    // "{name}" of every question in order (repeats kept), then "{日期}", "{時間}"
    // and "{預約內容}": the names the message templates may use.
    QStringList placeholders() const;

    // "remindDayBeforeHour" is written only when set and may be missing or null;
    // every other key is required.
    QJsonObject toJson() const;
    static std::optional<BookingSettings> fromJson(const QJsonValue &value);

    friend bool operator==(const BookingSettings &, const BookingSettings &) = default;
};

template<>
struct EnumStrings<BookingSettings::Preset>
{
    static constexpr std::array table{
        EnumString{BookingSettings::Preset::Restaurant, u"restaurant"},
        EnumString{BookingSettings::Preset::Personal, u"personal"},
        EnumString{BookingSettings::Preset::Course, u"course"},
        EnumString{BookingSettings::Preset::Blank, u"blank"},
    };
};

} // namespace Ostrel

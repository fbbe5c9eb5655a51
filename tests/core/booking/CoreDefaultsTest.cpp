// The defaults that new booking and quote settings carry, field by field, as a
// new account gets them.

#include "core/booking/BookingSettings.h"
#include "core/booking/QuoteSettings.h"
#include "core/util/Json.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// The defaults are checked through their JSON form: one table lists the expected value of each
// field, and each row is looked up in the object written by a default-constructed settings value.
// The rows are also counted per record and compared with the size of that object, so a field added
// to the JSON without a row here fails. A second test reads some booking defaults straight from
// the members, which does not depend on the JSON at all.
struct DefaultCase
{
    const char *record;
    const char *field;
    QJsonValue expected; // undefined: the field is absent
};

// Builds the expected keyword list. JSON arrays compare element by element, so the order of the
// items counts as part of the default.
QJsonArray strings(std::initializer_list<const char16_t *> items)
{
    QJsonArray array;
    for (const char16_t *item : items)
        array.append(QString::fromUtf16(item));
    return array;
}

TEST(CoreDefaults, BookingAndQuoteSettings)
{
    const QJsonObject booking = BookingSettings().toJson();
    const QJsonObject quote = QuoteSettings().toJson();
    const DefaultCase cases[] = {
        {"BookingSettings", "enabled", false},
        {"BookingSettings", "askDate", true},
        {"BookingSettings", "askTime", true},
        {"BookingSettings", "timeSlots", QJsonArray{}},
        {"BookingSettings", "fields", Json::recordArray(BookingSettings::restaurantFields())},
        {"BookingSettings", "confirmationMessage", QStringLiteral("已收到您的預約：\n{預約內容}\n店家確認後會再與您聯繫，謝謝！")},
        {"BookingSettings", "acceptedMessage", QStringLiteral("您的預約已確認：\n{預約內容}\n期待您的光臨！")},
        {"BookingSettings", "declinedMessage",
         QStringLiteral("很抱歉，{日期} {時間} 的時段已無法安排，是否方便換其他時間呢？")},
        {"BookingSettings", "remindDayBeforeHour", 18},
        {"BookingSettings", "remindHoursBefore", 2},
        {"BookingSettings", "reminderMessage", QStringLiteral("提醒您明天的預約：\n{預約內容}\n請問會準時到嗎？")},
        {"BookingSettings", "addToCalendar", false},
        {"BookingSettings", "calendarDurationMinutes", 90},
        {"QuoteSettings", "enabled", false},
        {"QuoteSettings", "intro", QStringLiteral("折扣和最終費用會由專人確認。先跟您確認幾個資訊，方便我們報價：")},
        {"QuoteSettings", "fields", Json::recordArray(QuoteSettings::eventFields())},
        {"QuoteSettings", "completionMessage", QStringLiteral("已收到您的需求：\n{需求內容}\n專人會盡快回覆報價，謝謝！")},
        {"QuoteSettings", "byIntent", true},
        {"QuoteSettings", "intentMode", QStringLiteral("knowledgeFirst")},
        {"QuoteSettings", "keywords", strings({u"報價", u"估價", u"詢價"})},
        {"QuoteSettings", "offerOnNoAnswer", true},
        {"QuoteSettings", "notifyLine", false},
    };
    int bookingCount = 0;
    int quoteCount = 0;
    for (const auto &c : cases) {
        // The string view makes this a comparison of text; two plain char pointers would be
        // compared by address. Any other record name is counted as a quote row.
        const bool isBooking = std::string_view(c.record) == "BookingSettings";
        const QJsonObject &json = isBooking ? booking : quote;
        (isBooking ? bookingCount : quoteCount)++;
        // A missing key reads as undefined, which equals neither false nor null, so a row that
        // expects false fails when its field is not written.
        EXPECT_EQ(json.value(QString::fromLatin1(c.field)), c.expected) << c.record << '.' << c.field;
    }
    // The table holds 13 booking rows and 9 quote rows, and each object must have exactly that
    // many keys. A field listed twice would upset the count too.
    EXPECT_EQ(bookingCount, booking.size()) << "every booking field has its row";
    EXPECT_EQ(quoteCount, quote.size()) << "every quote field has its row";

    // The placeholders of the declined message: one ASCII space between them and
    // none after the full-width comma.
    EXPECT_TRUE(BookingSettings().declinedMessage.contains(u"，{日期} {時間} "));
}

TEST(CoreDefaults, NewBookingSettingsRemindAndStayOutOfTheCalendar)
{
    const BookingSettings settings;
    EXPECT_TRUE(settings.askDate);
    EXPECT_TRUE(settings.askTime);
    EXPECT_EQ(settings.remindDayBeforeHour, 18);
    EXPECT_EQ(settings.remindHoursBefore, 2);
    EXPECT_FALSE(settings.addToCalendar);
    EXPECT_EQ(settings.calendarDurationMinutes, 90);
}

} // namespace

/*
 * Exercises the booking settings record: its built-in questions, its JSON form and its equality.
 * Most cases rest on one round trip, where toJson followed by fromJson must give back an equal
 * record, while input the decoder refuses comes back as an empty optional. The built-in questions
 * are shared by the whole process, so records built apart can be compared as a whole.
 */
#include "core/booking/BookingSettings.h"

#include "core/settings/StrictDecodingChecks.h"

#include <QtConcurrent>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// Reduces decoding to accepted or refused, the shape the strictness walk takes as its callback;
// the decoded record itself is dropped.
bool decodes(const QJsonObject &object)
{
    return BookingSettings::fromJson(object).has_value();
}

TEST(BookingSettings, RestaurantQuestionsAreTheDefault)
{
    using Kind = BookingField::Kind;
    const QList<BookingField> &fields = BookingSettings::restaurantFields();
    ASSERT_EQ(fields.size(), 3);
    const struct
    {
        const char16_t *name;
        const char16_t *question;
        Kind kind;
        bool required;
    } expected[] = {
        {u"人數", u"請問幾位呢？", Kind::Number, true},
        {u"姓名", u"請問怎麼稱呼您？", Kind::Text, true},
        {u"備註", u"還有其他需求或備註嗎？沒有的話回「沒有」就可以。", Kind::Text, false},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fields[i].name, QString::fromUtf16(expected[i].name));
        EXPECT_EQ(fields[i].question, QString::fromUtf16(expected[i].question));
        EXPECT_EQ(fields[i].kind, expected[i].kind);
        EXPECT_EQ(fields[i].required, expected[i].required);
        EXPECT_TRUE(fields[i].options.isEmpty());
        // No particular identifier is pinned, just that one exists and, below, that the first two
        // differ.
        EXPECT_FALSE(fields[i].id.isNull());
    }
    EXPECT_NE(fields[0].id, fields[1].id);
    EXPECT_EQ(BookingSettings().fields, fields);
}

TEST(BookingSettings, DefaultsOfARunShareTheQuestionIdentifiers)
{
    // Two records made apart, also on other threads, carry the same questions, so
    // default records compare equal and answers stay filed under one key.
    const BookingSettings first;
    // blockingMapped builds the four records on pool threads and returns when all are ready, so
    // the shared question list may be reached from several threads at once.
    const auto others = QtConcurrent::blockingMapped(QList<int>{1, 2, 3, 4}, [](int) { return BookingSettings(); });
    for (const auto &other : others)
        EXPECT_EQ(other, first);
    // Compares addresses, not contents: two calls must return a reference to the same list, and
    // equal copies would fail.
    EXPECT_EQ(&BookingSettings::restaurantFields(), &BookingSettings::restaurantFields());
}

TEST(BookingSettings, EncodesThirteenKeysAndDecodesStrictly)
{
    BookingSettings settings;
    // Filled so that the round trip and the walk have slot strings to handle and not just an empty
    // array.
    settings.timeSlots = {QStringLiteral("11:30"), QStringLiteral("18:00")};
    const QJsonObject json = settings.toJson();
    EXPECT_EQ(json.size(), 13);
    EXPECT_EQ(BookingSettings::fromJson(json), settings);
    // remindDayBeforeHour is named apart because a record without that key still decodes, as the
    // next test shows.
    const int checked = StrictDecodingChecks::expectStrictEverywhere(json, decodes, {QStringLiteral("remindDayBeforeHour")});
    // The bound is 13 + 21 = 34 and must be exceeded, so a walk that stopped at the thirteen
    // top-level keys fails here.
    EXPECT_GT(checked, 13 + 3 * 7) << "the walk reaches into every question";

    QJsonObject fractional = json;
    fractional.insert(QStringLiteral("calendarDurationMinutes"), 90.5);
    EXPECT_FALSE(decodes(fractional)) << "a whole-number field refuses a fraction";
}

TEST(BookingSettings, AbsentDayBeforeReminderStaysAbsent)
{
    BookingSettings settings;
    // A default record has an hour here. A decoder that filled in the default for a missing key
    // would switch the reminder back on for a shop that turned it off.
    settings.remindDayBeforeHour = std::nullopt;
    const QJsonObject json = settings.toJson();
    EXPECT_FALSE(json.contains(u"remindDayBeforeHour")) << "absent is left out, never null";
    EXPECT_EQ(json.size(), 12);
    const auto decoded = BookingSettings::fromJson(json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->remindDayBeforeHour, std::nullopt) << "not 18";
    EXPECT_EQ(*decoded, settings);
    EXPECT_NE(*decoded, BookingSettings());
}

TEST(BookingSettings, EqualityCoversAllThirteenFields)
{
    const BookingSettings base;
    // One change for each field, every one to a value that differs from the default. A new field
    // needs its own entry, or nothing notices when equality or the JSON form leaves it out.
    const std::function<void(BookingSettings &)> changes[] = {
        [](BookingSettings &s) { s.enabled = true; },
        [](BookingSettings &s) { s.askDate = false; },
        [](BookingSettings &s) { s.askTime = false; },
        [](BookingSettings &s) { s.timeSlots.append(QStringLiteral("12:00")); },
        [](BookingSettings &s) { s.fields.removeLast(); },
        [](BookingSettings &s) { s.confirmationMessage.clear(); },
        [](BookingSettings &s) { s.acceptedMessage.clear(); },
        [](BookingSettings &s) { s.declinedMessage.clear(); },
        [](BookingSettings &s) { s.remindDayBeforeHour = 19; },
        [](BookingSettings &s) { s.remindHoursBefore = 3; },
        [](BookingSettings &s) { s.reminderMessage.clear(); },
        [](BookingSettings &s) { s.addToCalendar = true; },
        [](BookingSettings &s) { s.calendarDurationMinutes = 60; },
    };
    for (const auto &change : changes) {
        // Starts again from base each time; if changes piled up, an earlier difference would hide
        // a later field that equality ignores.
        BookingSettings changed = base;
        change(changed);
        EXPECT_NE(changed, base);
        EXPECT_EQ(BookingSettings::fromJson(changed.toJson()), changed);
    }
}

} // namespace

// A bad entry among the stored booking or quote settings falls back on its own;
// the rest of the account's settings is kept.

#include "core/booking/SettingsRepair.h"
#include "core/settings/SettingsStore.h"
#include "core/util/Json.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// The account's own choices, away from the defaults, so that losing them shows.
AppSettings customised()
{
    AppSettings settings;
    settings.shop.name = QStringLiteral("小巷咖啡");
    settings.conversationRetentionDays = 7;
    settings.booking.enabled = true;
    settings.booking.timeSlots = {QStringLiteral("11:30"), QStringLiteral("18:00")};
    settings.booking.calendarDurationMinutes = 60;
    settings.quote.enabled = true;
    settings.quote.keywords = {QStringLiteral("估價")};
    return settings;
}

// Returns a copy of the object with the value at the given path replaced. The path must hold at
// least one key. For {booking, timeSlots}, the first call takes out the booking object, the second
// sets timeSlots in it, and the result is put back under booking.
QJsonObject setIn(QJsonObject object, const QStringList &path, const QJsonValue &value)
{
    if (path.size() == 1) {
        object.insert(path.first(), value);
        return object;
    }
    // A section that is absent or no object reads as an empty one here, so the path is created
    // instead of failing.
    object.insert(path.first(), setIn(object.value(path.first()).toObject(), path.mid(1), value));
    return object;
}

// Damages one key of one question in the named section. The index must lie within the section's
// fields.
QJsonObject withField(QJsonObject stored, const char16_t *section, int index, const QString &key,
                      const QJsonValue &value)
{
    const QString name = QString::fromUtf16(section);
    QJsonObject child = stored.value(name).toObject();
    QJsonArray fields = child.value(u"fields").toArray();
    QJsonObject field = fields[index].toObject();
    // Undefined asks for the key to be removed, which lets the same helper cover missing keys as
    // well as bad values.
    if (value.isUndefined())
        field.remove(key);
    else
        field.insert(key, value);
    // The field, the list and the section are copies, so each must be written back into its parent
    // or the change would be lost.
    fields[index] = field;
    child.insert(QStringLiteral("fields"), fields);
    stored.insert(name, child);
    return stored;
}

// Goes through serialised text, as stored settings do, so reading the JSON is part of what is
// tested.
std::optional<AppSettings> load(const QJsonObject &stored)
{
    return SettingsStore::decodeTolerant(Json::compact(stored));
}

TEST(SettingsRepair, AReadableDocumentIsUnchanged)
{
    const QJsonObject stored = customised().toJson();
    // Repair must not alter a document that decodes strictly, or merely loading settings would
    // change them.
    EXPECT_EQ(SettingsRepair::appSettings(stored), stored);
    const auto loaded = load(stored);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded, AppSettings::fromJson(stored));
}

TEST(SettingsRepair, UnknownKindBecomesFreeTextAndTheRestStays)
{
    const AppSettings original = customised();
    const QJsonObject stored =
        withField(original.toJson(), u"booking", 0, QStringLiteral("kind"), QStringLiteral("email"));
    // Shows that the damage matters: if strict decoding accepted the document, the checks below
    // would say nothing about the repair.
    ASSERT_FALSE(AppSettings::fromJson(stored)) << "strict decoding refuses the document";
    const auto loaded = load(stored);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->shop.name, QStringLiteral("小巷咖啡"));
    EXPECT_EQ(loaded->conversationRetentionDays, 7);
    EXPECT_EQ(loaded->quote, original.quote);
    ASSERT_EQ(loaded->booking.fields.size(), 3);
    // Answers are filed under a key taken from the field, so replacing the question along with its
    // kind would cut them off.
    EXPECT_EQ(loaded->booking.fields[0].id, original.booking.fields[0].id) << "answers keep their key";
    EXPECT_EQ(loaded->booking.fields[0].kind, BookingField::Kind::Text);
    EXPECT_EQ(loaded->booking.fields[1], original.booking.fields[1]);
    EXPECT_EQ(loaded->booking.timeSlots, original.booking.timeSlots);
}

TEST(SettingsRepair, EachBadPieceFallsBackOnItsOwn)
{
    const AppSettings original = customised();
    const QJsonObject base = original.toJson();
    // Every case damages the same base in one place and checks both the fallback and the
    // neighbours that must survive it.
    const struct
    {
        const char *name;
        QJsonObject stored;
        std::function<void(const AppSettings &)> check;
    } cases[] = {
        {"a question without an identifier is dropped",
         withField(base, u"booking", 1, QStringLiteral("id"), QStringLiteral("not-a-uuid")),
         [&](const AppSettings &s) {
             // Dropping the middle question moves the third to position 1. The ASSERT guards the
             // indexing and leaves just this lambda, so the remaining cases still run.
             ASSERT_EQ(s.booking.fields.size(), 2);
             EXPECT_EQ(s.booking.fields[0], original.booking.fields[0]);
             EXPECT_EQ(s.booking.fields[1], original.booking.fields[2]);
         }},
        {"a question without options keeps none",
         withField(base, u"quote", 2, QStringLiteral("options"), QJsonValue::Undefined),
         [&](const AppSettings &s) { EXPECT_EQ(s.quote.fields, original.quote.fields); }},
        {"a mistyped required flag",
         withField(base, u"quote", 0, QStringLiteral("required"), QStringLiteral("yes")),
         [&](const AppSettings &s) {
             // The text "yes" is not read as true. The flag becomes false although the original
             // question is required, and the question itself is kept.
             EXPECT_FALSE(s.quote.fields[0].required);
             EXPECT_EQ(s.quote.fields[0].name, original.quote.fields[0].name);
         }},
        {"a mistyped duration takes its default",
         setIn(base, {QStringLiteral("booking"), QStringLiteral("calendarDurationMinutes")}, QStringLiteral("60")),
         [&](const AppSettings &s) {
             // The text "60" is not converted to a number. The result is the default of 90, which
             // differs from the customised 60 and so reveals the fallback.
             EXPECT_EQ(s.booking.calendarDurationMinutes, 90);
             EXPECT_TRUE(s.booking.enabled);
             EXPECT_EQ(s.booking.timeSlots, original.booking.timeSlots);
         }},
        {"a time slot that is no text",
         setIn(base, {QStringLiteral("booking"), QStringLiteral("timeSlots")}, QJsonArray{QStringLiteral("11:30"), 5}),
         [&](const AppSettings &s) { EXPECT_EQ(s.booking.timeSlots, QStringList{QStringLiteral("11:30")}); }},
        {"an unknown intent mode",
         setIn(base, {QStringLiteral("quote"), QStringLiteral("intentMode")}, QStringLiteral("sometimes")),
         [&](const AppSettings &s) {
             EXPECT_EQ(s.quote.intentMode, QuoteSettings::IntentMode::KnowledgeFirst);
             EXPECT_EQ(s.quote.keywords, original.quote.keywords);
         }},
        {"fields that are no list",
         setIn(base, {QStringLiteral("quote"), QStringLiteral("fields")}, QStringLiteral("x")),
         [&](const AppSettings &s) {
             // With no list to repair, all the default questions return, while the other quote
             // settings stay as the account chose them.
             EXPECT_EQ(s.quote.fields, QuoteSettings::eventFields());
             EXPECT_TRUE(s.quote.enabled);
         }},
        {"a booking section that is no object", setIn(base, {QStringLiteral("booking")}, 3),
         [&](const AppSettings &s) { EXPECT_EQ(s.booking, BookingSettings()); }},
        {"a mistyped day-before hour",
         setIn(base, {QStringLiteral("booking"), QStringLiteral("remindDayBeforeHour")}, QStringLiteral("18")),
         [&](const AppSettings &s) { EXPECT_EQ(s.booking.remindDayBeforeHour, 18); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = load(c.stored);
        // Stops the whole test if loading fails, because the lines below dereference the result.
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->shop.name, QStringLiteral("小巷咖啡")) << "the rest of the account's settings stays";
        EXPECT_EQ(loaded->conversationRetentionDays, 7);
        c.check(*loaded);
    }
}

TEST(SettingsRepair, ANullDayBeforeHourStaysSwitchedOff)
{
    // Null is a legitimate value here, meaning no reminder hour, and must not be mistaken for a
    // mistyped one and replaced with the default.
    QJsonObject stored = setIn(customised().toJson(), {QStringLiteral("booking"), QStringLiteral("remindDayBeforeHour")},
                               QJsonValue::Null);
    // The bad kind makes the document unreadable to strict decoding, so the null has to come
    // through the repair itself.
    stored = withField(stored, u"booking", 0, QStringLiteral("kind"), 7);
    const auto loaded = load(stored);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->booking.remindDayBeforeHour, std::nullopt);
}

} // namespace

/*
 * Checks the record of quick reply buttons: its default items, the texts of its modes and its
 * strict JSON form. Items carry identifiers that are part of equality and are made anew for every
 * default record. Two default records therefore differ, and the tests compare a record only with
 * its own copy or its own round trip.
 */
#include "core/settings/QuickReplySettings.h"

#include "core/settings/StrictDecodingChecks.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

TEST(QuickReplySettings, DefaultButtonsWithFreshIdentifiers)
{
    const QuickReplySettings settings;
    EXPECT_EQ(settings.mode, QuickReplySettings::Mode::GreetingAndNoAnswer);
    const std::pair<const char16_t *, const char16_t *> expected[] = {
        {u"營業時間", u"營業時間是幾點？"},
        {u"怎麼去", u"地址在哪裡？怎麼去？"},
        {u"我要預約", u"我要預約"},
        {u"轉專人", u"{關鍵字}"},
    };
    // An assertion, because the loop below indexes four items.
    ASSERT_EQ(settings.items.size(), 4);
    // A set drops repeats, so a size of 4 at the end proves that the identifiers differ.
    QSet<QUuid> ids;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(settings.items[i].label, QString::fromUtf16(expected[i].first));
        EXPECT_EQ(settings.items[i].text, QString::fromUtf16(expected[i].second));
        EXPECT_EQ(settings.items[i].postbackData, std::nullopt);
        EXPECT_FALSE(settings.items[i].id.isNull());
        ids.insert(settings.items[i].id);
    }
    EXPECT_EQ(ids.size(), 4);

    const QuickReplySettings second;
    EXPECT_NE(second, settings) << "every default record gets new identifiers";
    const QuickReplySettings copy = settings;
    EXPECT_EQ(copy, settings);
}

TEST(QuickReplySettings, Modes)
{
    using Mode = QuickReplySettings::Mode;
    const struct
    {
        Mode mode;
        const char16_t *string;
        const char16_t *label;
    } expected[] = {
        {Mode::Always, u"always", u"每則回覆都附上"},
        {Mode::GreetingAndNoAnswer, u"greetingAndNoAnswer", u"只在問候、查無資料、歡迎訊息時附上"},
        {Mode::Off, u"off", u"不使用"},
    };
    // The loop pairs enum values and table rows by index, so the table must follow the order of
    // enumValues().
    const auto all = enumValues<Mode>();
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], expected[i].mode);
        EXPECT_EQ(enumToString(all[i]), QString::fromUtf16(expected[i].string));
        EXPECT_EQ(enumFromString<Mode>(QString::fromUtf16(expected[i].string)), expected[i].mode);
        EXPECT_EQ(QuickReplySettings::modeLabel(all[i]), QString::fromUtf16(expected[i].label));
    }
    // Mode strings must match exactly, including their case.
    for (const char16_t *wrong : {u"Always", u"OFF", u"greetingandnoanswer", u""})
        EXPECT_EQ(enumFromString<Mode>(wrong), std::nullopt);
}

TEST(QuickReplySettings, JsonDecoding)
{
    QuickReplySettings settings;
    // Gives one item the optional field so that it appears in the JSON under test; the other items
    // leave it unset.
    settings.items[1].postbackData = QStringLiteral("vk:book");
    const QJsonObject json = settings.toJson();
    EXPECT_EQ(json.keys(), (QStringList{QStringLiteral("items"), QStringLiteral("mode")}));
    EXPECT_EQ(QuickReplySettings::fromJson(json), settings);
    StrictDecodingChecks::expectStrictEverywhere(
        json, [](const QJsonObject &o) { return QuickReplySettings::fromJson(o).has_value(); },
        {QStringLiteral("items[].postbackData")});

    // An empty list is a valid choice. Since a new record starts with four buttons, decoding must
    // replace them and not add to them or keep them.
    const auto noButtons = QuickReplySettings::fromJson(
        QJsonObject{{QStringLiteral("mode"), QStringLiteral("always")}, {QStringLiteral("items"), QJsonArray{}}});
    ASSERT_TRUE(noButtons);
    EXPECT_EQ(noButtons->mode, QuickReplySettings::Mode::Always);
    EXPECT_TRUE(noButtons->items.isEmpty()) << "the default buttons do not come back";

    QJsonObject capitalised = json;
    capitalised.insert(QStringLiteral("mode"), QStringLiteral("Always"));
    EXPECT_FALSE(QuickReplySettings::fromJson(capitalised));
}

} // namespace

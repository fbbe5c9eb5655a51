/*
 * Pins down the defaults of the quote settings and their JSON form. The default questions are
 * compared with a literal table, and the settings are then encoded, damaged and decoded again to
 * show that strict decoding refuses the whole record over one bad key. The last test changes one
 * member at a time and expects both inequality and a lossless round trip. Together they catch a
 * member that is added to the type but forgotten in its comparison or its encoding.
 */
#include "core/booking/QuoteSettings.h"

#include "core/settings/StrictDecodingChecks.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// Reduces decoding to yes or no, the form in which it is handed to the shared strictness checks.
bool decodes(const QJsonObject &object)
{
    return QuoteSettings::fromJson(object).has_value();
}

TEST(QuoteSettings, EventQuestionsAreTheDefault)
{
    using Kind = BookingField::Kind;
    const QList<BookingField> &fields = QuoteSettings::eventFields();
    const struct
    {
        const char16_t *name;
        const char16_t *question;
        Kind kind;
        bool required;
    } expected[] = {
        {u"活動類型", u"請問是什麼類型的活動呢？（例如尾牙、婚禮、發表會）", Kind::Text, true},
        {u"日期", u"預計什麼時候舉辦呢？", Kind::Date, true},
        {u"人數", u"大約幾位參加呢？", Kind::Number, true},
        {u"地點", u"預計在哪裡舉辦呢？還沒決定也可以告訴我。", Kind::Text, false},
        {u"預算", u"預算大約多少呢？", Kind::Amount, true},
        {u"其他需求", u"還有其他需求或想先讓我們知道的事嗎？沒有的話回「沒有」就可以。", Kind::LongText, false},
    };
    // This has to be an ASSERT: the loop below indexes both lists with the same i, and a longer
    // field list would read past the end of the table.
    ASSERT_EQ(fields.size(), qsizetype(std::size(expected)));
    QSet<QUuid> ids;
    for (int i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fields[i].name, QString::fromUtf16(expected[i].name));
        EXPECT_EQ(fields[i].question, QString::fromUtf16(expected[i].question));
        EXPECT_EQ(fields[i].kind, expected[i].kind);
        EXPECT_EQ(fields[i].required, expected[i].required);
        EXPECT_TRUE(fields[i].options.isEmpty());
        ids.insert(fields[i].id);
    }
    // The set collapses duplicates, so equal sizes prove that no two questions share an
    // identifier. Answers are stored under a key taken from the field, and a shared one would let
    // them overwrite each other.
    EXPECT_EQ(ids.size(), fields.size()) << "each question has an identifier of its own";
    EXPECT_EQ(QuoteSettings().fields, fields);
    EXPECT_EQ(QuoteSettings(), QuoteSettings()) << "defaults of one run share the identifiers";
}

TEST(QuoteSettings, IntentModes)
{
    using Mode = QuoteSettings::IntentMode;
    // The comparison covers the order as well as the content of the modes.
    EXPECT_EQ(enumValues<Mode>(), (std::array{Mode::KnowledgeFirst, Mode::Always}));
    EXPECT_EQ(enumToString(Mode::KnowledgeFirst), QStringLiteral("knowledgeFirst"));
    EXPECT_EQ(enumFromString<Mode>(u"always"), Mode::Always);
    EXPECT_EQ(enumFromString<Mode>(u"Always"), std::nullopt);
}

TEST(QuoteSettings, EncodesNineKeysAndDecodesStrictly)
{
    QuoteSettings settings;
    // A mode other than the default is encoded, so a decoder that ignored the key would fail the
    // round trip.
    settings.intentMode = QuoteSettings::IntentMode::Always;
    const QJsonObject json = settings.toJson();
    EXPECT_EQ(json.size(), 9);
    EXPECT_EQ(json.value(u"intentMode").toString(), QStringLiteral("always"));
    EXPECT_EQ(QuoteSettings::fromJson(json), settings);
    StrictDecodingChecks::expectStrictEverywhere(json, decodes);

    QJsonObject badMode = json;
    // The type is right and only the text is unknown. That is still enough to refuse the whole
    // record here, with no fallback to a default mode.
    badMode.insert(QStringLiteral("intentMode"), QStringLiteral("sometimes"));
    EXPECT_FALSE(decodes(badMode));
    QJsonObject withoutNotify = json;
    withoutNotify.remove(QStringLiteral("notifyLine"));
    EXPECT_FALSE(decodes(withoutNotify)) << "a missing key fails the record on its own";
}

TEST(QuoteSettings, EqualityCoversAllNineFields)
{
    const QuoteSettings base;
    // Every change must move its member away from the default, or the inequality below could not
    // hold. The removals rely on default lists that are not empty.
    const std::function<void(QuoteSettings &)> changes[] = {
        [](QuoteSettings &s) { s.enabled = true; },
        [](QuoteSettings &s) { s.intro.clear(); },
        [](QuoteSettings &s) { s.fields.removeFirst(); },
        [](QuoteSettings &s) { s.completionMessage.clear(); },
        [](QuoteSettings &s) { s.byIntent = false; },
        [](QuoteSettings &s) { s.intentMode = QuoteSettings::IntentMode::Always; },
        [](QuoteSettings &s) { s.keywords.removeLast(); },
        [](QuoteSettings &s) { s.offerOnNoAnswer = false; },
        [](QuoteSettings &s) { s.notifyLine = true; },
    };
    for (const auto &change : changes) {
        // Starting from a fresh copy keeps the changes from adding up, so a failure points to a
        // single member.
        QuoteSettings changed = base;
        change(changed);
        EXPECT_NE(changed, base);
        EXPECT_EQ(QuoteSettings::fromJson(changed.toJson()), changed);
    }
}

} // namespace

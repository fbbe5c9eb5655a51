// The ready-made question sets, the template placeholders, the quote triggers and
// the settings that drive a quote dialogue.

#include "core/booking/BookingSettings.h"
#include "core/booking/QuoteSettings.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

// The presets are checked against tables that spell out their identifiers, labels and question
// names in order, with a size check so that a new enum value needs a row. Booking presets return
// the same question identifiers each time, while quote presets copy a source list and give each
// question a new one. The remaining tests cover the placeholders derived from the questions, the
// keyword match that triggers a quote, and the conversion of quote settings into booking settings
// that drive the same dialogue.
QStringList names(const QList<BookingField> &fields)
{
    QStringList result;
    for (const BookingField &field : fields)
        result.append(field.name);
    return result;
}

QStringList strings(std::initializer_list<const char16_t *> items)
{
    QStringList result;
    for (const char16_t *item : items)
        result.append(QString::fromUtf16(item));
    return result;
}

TEST(BookingPresets, ListsLabelsAndIdentifiers)
{
    using Preset = BookingSettings::Preset;
    const struct
    {
        Preset preset;
        const char16_t *raw;
        const char16_t *label;
        QStringList names;
    } cases[] = {
        {Preset::Restaurant, u"restaurant", u"餐廳（人數、姓名、備註）", strings({u"人數", u"姓名", u"備註"})},
        {Preset::Personal, u"personal", u"個人服務（項目、姓名、電話）", strings({u"服務項目", u"姓名", u"電話"})},
        {Preset::Course, u"course", u"課程或體驗（人數、姓名、電話）", strings({u"人數", u"姓名", u"電話"})},
        {Preset::Blank, u"blank", u"空白（只問日期時間）", {}},
    };
    // Fatal, because a preset without a row would otherwise go unchecked without notice.
    ASSERT_EQ(enumValues<Preset>().size(), std::size(cases));
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.raw).toStdString());
        EXPECT_EQ(enumToString(c.preset), QString::fromUtf16(c.raw));
        // Text and enum value must convert both ways, so that a stored preset name reads back as
        // the same preset.
        EXPECT_EQ(enumFromString<Preset>(QString::fromUtf16(c.raw)), c.preset);
        EXPECT_EQ(BookingSettings::presetLabel(c.preset), QString::fromUtf16(c.label));
        EXPECT_EQ(names(BookingSettings::presetFields(c.preset)), c.names);
        // Applied twice in one run, a preset gives the same identifiers.
        EXPECT_EQ(BookingSettings::presetFields(c.preset), BookingSettings::presetFields(c.preset));
    }
    // An unknown name gives no value instead of falling back to some preset.
    EXPECT_EQ(enumFromString<Preset>(u"salon"), std::nullopt);

    const QList<BookingField> &personal = BookingSettings::personalServiceFields();
    EXPECT_EQ(personal[0].kind, BookingField::Kind::Choice);
    EXPECT_EQ(personal[0].options, strings({u"剪髮", u"染髮", u"燙髮", u"護髮"}));
    EXPECT_EQ(personal[2].kind, BookingField::Kind::Phone);
    EXPECT_EQ(personal[2].question, QStringLiteral("請留一下聯絡電話，方便有異動時通知您。"));
    EXPECT_EQ(BookingSettings::classFields()[0].question, QStringLiteral("請問幾位參加呢？"));
    EXPECT_EQ(BookingSettings::classFields()[2].question, QStringLiteral("請留一下聯絡電話。"));
    for (const BookingField &field : BookingSettings::classFields())
        EXPECT_TRUE(field.required);
    // Both questions ask for the name, yet they are different questions with different
    // identifiers, so an answer to one is not taken for the other.
    EXPECT_NE(personal[1].id, BookingSettings::restaurantFields()[1].id) << "each list has identifiers of its own";
}

TEST(BookingPresets, Placeholders)
{
    BookingSettings settings;
    // The questions come first in their own order, then date, time and the whole booking. The
    // default settings carry the restaurant questions.
    EXPECT_EQ(settings.placeholders(),
              strings({u"{人數}", u"{姓名}", u"{備註}", u"{日期}", u"{時間}", u"{預約內容}"}));
    // Without questions the three fixed placeholders remain.
    settings.fields = BookingSettings::presetFields(BookingSettings::Preset::Blank);
    EXPECT_EQ(settings.placeholders(), strings({u"{日期}", u"{時間}", u"{預約內容}"}));
    // The same question is put in twice; each entry yields its placeholder, and no duplicates are
    // removed.
    settings.fields = {BookingSettings::restaurantFields()[1], BookingSettings::restaurantFields()[1]};
    EXPECT_EQ(settings.placeholders().count(QStringLiteral("{姓名}")), 2) << "repeats are kept";
}

TEST(BookingFieldKinds, ListAndLabels)
{
    using Kind = BookingField::Kind;
    const std::pair<Kind, const char16_t *> labels[] = {
        {Kind::Text, u"文字"},   {Kind::Number, u"數字"},       {Kind::Phone, u"電話"},      {Kind::Choice, u"單選"},
        {Kind::Date, u"日期或期間"}, {Kind::Amount, u"金額或預算"}, {Kind::LongText, u"長文字"},
    };
    const auto all = enumValues<Kind>();
    // Fatal, since the loop uses one index for both lists.
    ASSERT_EQ(all.size(), std::size(labels));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], labels[i].first) << "the editor offers the kinds in this order";
        // The label is looked up by the kind from the table, so a change of order fails only the
        // check above and not this one too.
        EXPECT_EQ(BookingField::kindLabel(labels[i].first), QString::fromUtf16(labels[i].second));
    }
}

// Unlike the booking presets, a quote preset is a template: applying it copies the source
// questions under new identifiers, so two applications never share a key.
TEST(QuotePresets, ListsLabelsAndFreshIdentifiers)
{
    using Preset = QuoteSettings::Preset;
    const struct
    {
        Preset preset;
        const char16_t *raw;
        const QList<BookingField> &source;
        QStringList names;
    } cases[] = {
        {Preset::Event, u"event", QuoteSettings::eventFields(),
         strings({u"活動類型", u"日期", u"人數", u"地點", u"預算", u"其他需求"})},
        {Preset::Renovation, u"renovation", QuoteSettings::renovationFields(),
         strings({u"空間類型", u"坪數", u"地點", u"預算", u"希望開工時間"})},
        {Preset::CustomProduct, u"customProduct", QuoteSettings::customProductFields(),
         strings({u"品項", u"數量", u"希望交期", u"預算", u"其他需求"})},
        {Preset::GroupOrder, u"groupOrder", QuoteSettings::groupOrderFields(),
         strings({u"品項", u"數量", u"取貨日期", u"聯絡電話"})},
    };
    ASSERT_EQ(enumValues<Preset>().size(), std::size(cases));
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.raw).toStdString());
        EXPECT_EQ(enumFromString<Preset>(QString::fromUtf16(c.raw)), c.preset);
        EXPECT_FALSE(QuoteSettings::presetLabel(c.preset).isEmpty());
        // Applied twice, so that the identifiers of the two results can be compared with each
        // other as well as with the source.
        const QList<BookingField> first = QuoteSettings::presetFields(c.preset);
        const QList<BookingField> second = QuoteSettings::presetFields(c.preset);
        EXPECT_EQ(names(first), c.names);
        // The loop below indexes the source list by the size of the copy, so the test stops here
        // if the sizes differ.
        ASSERT_EQ(first.size(), c.source.size());
        for (qsizetype i = 0; i < first.size(); ++i) {
            EXPECT_NE(first[i].id, second[i].id) << "every application gets new keys";
            EXPECT_NE(first[i].id, c.source[i].id);
            // The new identifier is overwritten with that of the source before the two are
            // compared as a whole. Any difference left is then in another member, including one
            // added to the comparison later.
            BookingField same = first[i];
            same.id = c.source[i].id;
            EXPECT_EQ(same, c.source[i]) << "everything but the identifier is copied";
            EXPECT_TRUE(first[i].options.isEmpty());
        }
    }
    EXPECT_EQ(QuoteSettings::presetLabel(Preset::GroupOrder), QStringLiteral("團體訂購（品項、數量、取貨日期、電話）"));
    EXPECT_EQ(QuoteSettings::renovationFields()[4].kind, BookingField::Kind::Date);
    EXPECT_FALSE(QuoteSettings::renovationFields()[4].required);
    EXPECT_EQ(QuoteSettings::groupOrderFields()[3].kind, BookingField::Kind::Phone);
    EXPECT_EQ(QuoteSettings::intentModeLabel(QuoteSettings::IntentMode::Always),
              QStringLiteral("只要是詢價或議價，一律先收單"));
}

TEST(QuoteSettings, MatchedKeyword)
{
    // The built-in trigger works even with an empty keyword list. Keywords are trimmed before
    // matching, and one that is blank is skipped; otherwise it would match a message of spaces.
    // The first match in list order wins, not the longest: with "價" before "報價" the result is "價".
    // Letter case and full-width letters make no difference, and the result is the trimmed keyword
    // as configured, not the text of the message.
    const struct
    {
        QStringList keywords;
        const char16_t *message;
        std::optional<QString> expected;
    } cases[] = {
        {{}, u"請問我要詢價", QStringLiteral("我要詢價")},
        {QuoteSettings().keywords, u"我要報價", QStringLiteral("報價")},
        {{QStringLiteral("  估價\t")}, u"可以估價嗎", QStringLiteral("估價")},
        {{QStringLiteral("   ")}, u"   ", std::nullopt},
        {{QStringLiteral("價"), QStringLiteral("報價")}, u"想要報價", QStringLiteral("價")},
        {{QStringLiteral("QUOTE")}, u"need a quote", QStringLiteral("QUOTE")},
        {{QStringLiteral("quote")}, u"ＱＵＯＴＥ please", QStringLiteral("quote")},
        {QuoteSettings().keywords, u"多少錢", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.message).toStdString());
        QuoteSettings settings;
        // Replaces the default keywords, so a row with an empty list leaves just the built-in
        // trigger.
        settings.keywords = c.keywords;
        EXPECT_EQ(settings.matchedKeyword(QString::fromUtf16(c.message)), c.expected);
    }
}

TEST(QuoteSettings, FlowSettingsAndPlaceholders)
{
    QuoteSettings quote;
    quote.enabled = true;
    const BookingSettings flow = quote.flowSettings();
    // Starting from default booking settings states that everything else stays at its default:
    // only the switch, the two date and time questions and the field list differ. With the latter
    // two off, a quote dialogue asks nothing but its own questions; a date is asked as an ordinary
    // field, as in the event preset.
    BookingSettings expected;
    expected.enabled = true;
    expected.askDate = false;
    expected.askTime = false;
    expected.fields = quote.fields;
    EXPECT_EQ(flow, expected);

    // The conversion follows the current state of the quote settings. An empty question list stays
    // empty and is not filled with the default restaurant questions.
    quote.fields.clear();
    quote.enabled = false;
    EXPECT_TRUE(quote.flowSettings().fields.isEmpty());
    EXPECT_FALSE(quote.flowSettings().enabled);

    // The order differs from booking: the placeholder for the whole request comes first, then
    // those of the questions. Fresh settings are used because the list above has been cleared.
    EXPECT_EQ(QuoteSettings().placeholders(),
              strings({u"{需求內容}", u"{活動類型}", u"{日期}", u"{人數}", u"{地點}", u"{預算}", u"{其他需求}"}));
    EXPECT_EQ(QString::fromUtf16(QuoteSettings::builtInTrigger), QStringLiteral("我要詢價"));
    EXPECT_EQ(QString::fromUtf16(QuoteSettings::offerText), QStringLiteral("需要的話，我可以先記下您的需求，請專人報價。"));
}

} // namespace

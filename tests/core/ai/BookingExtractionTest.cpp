#include "core/ai/BookingExtraction.h"

#include "EngineFixture.h"

using namespace Ostrel;
using TestSupport::ModelStandIn;
using TestSupport::runCoro;

namespace {

using Kind = BookingField::Kind;

// Takes the id as literal text so that the names derived from it can be written into the
// expectations. QUuid turns malformed text into a null id without an error, so a typo would show
// up only as a wrong key or schema name.
BookingField field(const char *uuid, const QString &name, Kind kind, QStringList options = {})
{
    BookingField f;
    f.id = QUuid(QString::fromLatin1(uuid));
    f.name = name;
    f.kind = kind;
    f.options = std::move(options);
    return f;
}

// The first eight hex digits of an id become the property name in the schema, here f_1a2b3c4d.
// Fields used together therefore need ids that differ in those digits, not just somewhere.
const BookingField people = field("1a2b3c4d-0000-4000-8000-000000000001", QStringLiteral("人數"), Kind::Number);
// The order of the options matters: the schema description lists them as A、B、C.
const BookingField plan = field("5e6f7a8b-0000-4000-8000-000000000002", QStringLiteral("方案"), Kind::Choice,
                                {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
const BookingField budget = field("9c0d1e2f-0000-4000-8000-000000000003", QStringLiteral("預算"), Kind::Amount);

// askDate being on is what makes these settings a booking. The order of the fields carries over
// into both the schema and the list of items in the instructions.
BookingSettings bookingSettings(bool askTime, QList<BookingField> fields)
{
    BookingSettings s;
    s.askDate = true;
    s.askTime = askTime;
    s.fields = std::move(fields);
    return s;
}

// askDate being off selects quote mode, in which the name, the description and the instructions
// all differ from a booking.
BookingSettings quoteSettings(QList<BookingField> fields)
{
    BookingSettings s;
    s.askDate = false;
    s.askTime = false;
    s.fields = std::move(fields);
    return s;
}

// A fixed moment keeps the prompt independent of the clock. Tomorrow is 2025-03-11, the date the
// queued replies use for 明天.
const QDateTime monday(QDate(2025, 3, 10), QTime(12, 0)); // local time

TEST(BookingExtractionText, TodayInTraditionalChinese)
{
    EXPECT_EQ(BookingExtraction::formatToday(monday), QStringLiteral("2025-03-10（星期一）"));
    // Sunday is day 7 in Qt, the far end of the week from Monday, and is written 日 rather than
    // with a numeral. One minute before midnight must still give the 16th, which a conversion to
    // another time zone could shift.
    EXPECT_EQ(BookingExtraction::formatToday(QDateTime(QDate(2025, 3, 16), QTime(23, 59))), QStringLiteral("2025-03-16（星期日）"));
}

TEST(BookingExtractionText, KeysAndKindDescriptions)
{
    // Two names come from one id: the key, in upper case and full length, indexes the extracted
    // values, while the short lower-case schema name is what the model sees. Mixing them up would
    // make lookups miss.
    EXPECT_EQ(people.key(), QStringLiteral("1A2B3C4D-0000-4000-8000-000000000001"));
    EXPECT_EQ(people.schemaName(), QStringLiteral("f_1a2b3c4d"));
    struct Case
    {
        Kind kind;
        QString description;
    };
    const Case cases[] = {
        {Kind::Text, QStringLiteral("欄位；沒提到填空字串")},
        {Kind::Number, QStringLiteral("欄位，只填數字，「兩位」填 2；沒提到填空字串")},
        {Kind::Phone, QStringLiteral("欄位，只填數字；沒提到填空字串")},
        {Kind::Choice, QStringLiteral("欄位，只能是這些其中之一：A、B、C；沒提到填空字串")},
        {Kind::Date, QStringLiteral("欄位，照顧客的說法填，例如「12/20」「下週五」「十二月中」；沒提到填空字串")},
        {Kind::Amount, QStringLiteral("欄位，照顧客的說法填金額或範圍，例如「15 萬以內」「10 到 20 萬」；沒提到填空字串")},
        {Kind::LongText, QStringLiteral("欄位，顧客另外說明的需求；沒提到填空字串")},
    };
    // Options are passed for every kind, so the rows also prove that only Choice mentions them.
    // The id starts with eight zeros, hence the property f_00000000.
    for (const auto &c : cases) {
        const BookingField f = field("00000000-0000-4000-8000-000000000009", QStringLiteral("欄位"), c.kind,
                                     {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        const auto schema = BookingExtraction::schema(quoteSettings({f}));
        // ASSERT leaves the test function on failure, so value() is not reached without a schema.
        // The remaining kinds then go unchecked.
        ASSERT_TRUE(schema.hasValue());
        // A missing level yields an empty object in Qt, so a wrong path ends in a failed
        // comparison below and not in a crash.
        const QJsonObject property = schema.value().schema.toJsonValue().toObject().value(u"properties").toObject().value(u"f_00000000").toObject();
        // The kind's number is printed because the loop would otherwise not tell which row failed.
        EXPECT_EQ(property.value(u"description").toString(), c.description) << int(c.kind);
        EXPECT_EQ(property.value(u"type").toString(), QStringLiteral("string"));
    }
}

TEST(BookingExtractionText, BookingSchemaWithoutTime)
{
    const auto schema = BookingExtraction::schema(bookingSettings(false, {people, plan}));
    ASSERT_TRUE(schema.hasValue());
    EXPECT_EQ(schema.value().name, QStringLiteral("BookingInfo"));
    EXPECT_TRUE(schema.value().includeSchemaInPrompt);
    // Compared as text because the order of the properties counts, and a QJsonObject would sort
    // its keys. The date comes first, then the fields in settings order, then wantsCancel. Every
    // property is also listed as required, so the model reports something unmentioned with an
    // empty string, not by leaving it out.
    EXPECT_EQ(QString::fromUtf8(schema.value().schema.toJson()),
              QStringLiteral(
                  R"({"type":"object","description":"從顧客訊息中抽出的預約資訊；沒提到的欄位留空字串","properties":{)"
                  R"("date":{"type":"string","description":"預約日期，格式 yyyy-MM-dd；「明天」「下週三」依今天日期換算；沒提到留空字串"},)"
                  R"("f_1a2b3c4d":{"type":"string","description":"人數，只填數字，「兩位」填 2；沒提到填空字串"},)"
                  R"("f_5e6f7a8b":{"type":"string","description":"方案，只能是這些其中之一：A、B、C；沒提到填空字串"},)"
                  R"("wantsCancel":{"type":"boolean","description":"顧客是否表示要取消或不預約了"}},)"
                  R"("required":["date","f_1a2b3c4d","f_5e6f7a8b","wantsCancel"],"additionalProperties":false})"));
}

TEST(BookingExtractionText, BookingSchemaWithTimeAndQuoteSchema)
{
    const auto booking = BookingExtraction::schema(bookingSettings(true, {}));
    ASSERT_TRUE(booking.hasValue());
    // With no fields configured, the time still sits between the date and wantsCancel.
    EXPECT_EQ(booking.value().schema.find(u"properties")->keys(),
              (QStringList{QStringLiteral("date"), QStringLiteral("time"), QStringLiteral("wantsCancel")}));
    EXPECT_EQ(booking.value().schema.find(u"properties")->find(u"time")->toJsonValue().toObject().value(u"description").toString(),
              QStringLiteral("預約時間，24 小時制 HH:mm，例如下午三點是 15:00；沒提到留空字串"));

    // askTime without askDate is still quote mode.
    BookingSettings quote = quoteSettings({people, budget});
    // The key list below proves the point: it holds the two fields and wantsCancel, but no time.
    quote.askTime = true;
    const auto schema = BookingExtraction::schema(quote);
    ASSERT_TRUE(schema.hasValue());
    EXPECT_EQ(schema.value().name, QStringLiteral("QuoteInfo"));
    // Refers into the local result above, which has to outlive the lookups that follow.
    const OrderedJson &root = schema.value().schema;
    EXPECT_EQ(root.find(u"description")->toJsonValue().toString(), QStringLiteral("從顧客訊息中抽出的詢價需求；沒提到的欄位留空字串"));
    EXPECT_EQ(root.find(u"properties")->keys(),
              (QStringList{QStringLiteral("f_1a2b3c4d"), QStringLiteral("f_9c0d1e2f"), QStringLiteral("wantsCancel")}));
    EXPECT_EQ(root.find(u"properties")->find(u"wantsCancel")->toJsonValue().toObject().value(u"description").toString(),
              QStringLiteral("顧客是否表示不用了、不需要報價了"));
}

TEST(BookingExtractionText, DuplicateKeysCannotFormASchema)
{
    // The same field twice would claim f_1a2b3c4d twice. The schema must fail as a whole; dropping
    // one of the two silently would lose a configured field.
    EXPECT_FALSE(BookingExtraction::schema(quoteSettings({people, people})).hasValue());
}

// The name becomes the suffix of the test's name, so it must be unique within the suite and made
// of characters GoogleTest accepts there.
struct InstructionsCase
{
    const char *name;
    BookingSettings settings;
    QString expected;
};

class BookingInstructionsTest : public ::testing::TestWithParam<InstructionsCase>
{
};

TEST_P(BookingInstructionsTest, Text)
{
    // Today's date goes in as finished text, so a fault in formatToday cannot disturb these cases.
    EXPECT_EQ(BookingExtraction::instructions(GetParam().settings, QStringLiteral("2025-03-10（星期一）")), GetParam().expected);
}

// Ends with the first item, 日期, which a booking always asks for. Further items are appended with a
// leading 、 so that time, 人數 and 方案 give 日期、時間、人數、方案.
const QString bookingHead = QStringLiteral(
    "你是店家的預約助理，負責從顧客訊息中抽出預約資訊。今天是 2025-03-10（星期一）。\n「明天」「後天」「下週三」「這週末」要換算成實際日期。只有月日（例如 10/12）以今年為準，若已過則算明年。\n「中午」是 12:00，「下午三點」是 15:00，「晚上七點半」是 19:30。\n要抽的項目：日期");
const QString bookingTail = QStringLiteral("。\n顧客沒提到的一律留空字串，絕對不要猜或補預設值。");
// Ends at the colon, since a quote has no fixed first item: the first field follows without a
// separator.
const QString quoteHead = QStringLiteral("你是店家的客服助理，負責從顧客訊息中抽出報價需要的資訊。今天是 2025-03-10（星期一）。\n要抽的項目：");
// Asks for the customer's own words, where the booking text asks for converted dates and times.
// That is why an amount such as 10 到 20 萬 is expected back unchanged.
const QString quoteTail = QStringLiteral(
    "。\n每個項目都照顧客的原話填，不要換算、不要改寫。不要把項目名稱本身當成內容。\n顧客沒提到的一律留空字串，絕對不要猜或補預設值。只是問能不能打折、多少錢，不算提供了預算。");

// The cases without fields fix the edges of the joined list: a booking without time stops after
// 日期, and a quote without fields runs from the colon straight into the full stop.
INSTANTIATE_TEST_SUITE_P(
    Extraction, BookingInstructionsTest,
    ::testing::Values(
        InstructionsCase{"dateTimeFields", bookingSettings(true, {people, plan}), bookingHead + QStringLiteral("、時間、人數、方案") + bookingTail},
        InstructionsCase{"dateOnly", bookingSettings(false, {people}), bookingHead + QStringLiteral("、人數") + bookingTail},
        InstructionsCase{"noFields", bookingSettings(true, {}), bookingHead + QStringLiteral("、時間") + bookingTail},
        InstructionsCase{"noFieldsNoTime", bookingSettings(false, {}), bookingHead + bookingTail},
        InstructionsCase{"quote", quoteSettings({people, budget}), quoteHead + QStringLiteral("人數、預算") + quoteTail},
        InstructionsCase{"quoteNoFields", quoteSettings({}), quoteHead + quoteTail}),
    [](const auto &info) { return std::string(info.param.name); });

// An empty read means the answer counts as not mentioned.
struct ValueCase
{
    const char *name;
    QJsonValue value;
    std::optional<QString> read;
};

class BookingValueTest : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(BookingValueTest, EmptyAnswersReadAsNothing)
{
    // Inserting an Undefined value into a QJsonObject leaves the key out, so the "missing" case
    // really tests an absent property.
    const QJsonObject content{{QStringLiteral("f_1a2b3c4d"), GetParam().value}};
    EXPECT_EQ(BookingExtraction::str(content, QStringLiteral("f_1a2b3c4d")), GetParam().read);
}

// Surrounding whitespace is dropped from a real answer, as in " 4 \n" giving 4. Brackets are
// ignored only for recognising filler: 「無」 reads as nothing, while （下午三點） comes back with its
// brackets. Letter case does not matter for filler such as NULL or None, and a JSON number is not
// converted to text.
INSTANTIATE_TEST_SUITE_P(
    Extraction, BookingValueTest,
    ::testing::Values(ValueCase{"plain", QStringLiteral(" 4 \n"), QStringLiteral("4")},
                      ValueCase{"notMentioned", QStringLiteral("沒提到"), std::nullopt},
                      ValueCase{"noneInCornerBrackets", QStringLiteral("  「無」 "), std::nullopt},
                      ValueCase{"nullInLenticularBrackets", QStringLiteral("【NULL】"), std::nullopt},
                      ValueCase{"notApplicable", QStringLiteral("N/A"), std::nullopt},
                      ValueCase{"noneMixedCase", QStringLiteral("None"), std::nullopt},
                      ValueCase{"empty", QString(), std::nullopt},
                      ValueCase{"emptyParentheses", QStringLiteral("（）"), std::nullopt},
                      ValueCase{"skip", QStringLiteral("跳過"), std::nullopt},
                      ValueCase{"keepsItsBrackets", QStringLiteral("（下午三點）"), QStringLiteral("（下午三點）")},
                      ValueCase{"notAString", QJsonValue(4), std::nullopt},
                      ValueCase{"missing", QJsonValue(QJsonValue::Undefined), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BookingExtractionResult, MapsContentToFieldKeys)
{
    const BookingSettings settings = bookingSettings(false, {people, plan, budget});
    // The reply holds more than was asked for and several unusable answers, so that one result
    // shows which of them are dropped.
    const QJsonObject content{{QStringLiteral("date"), QStringLiteral("2025-03-11")},
                              {QStringLiteral("time"), QStringLiteral("15:00")},
                              {QStringLiteral("f_1a2b3c4d"), QStringLiteral("4")},
                              {QStringLiteral("f_5e6f7a8b"), QStringLiteral("預算")}, // a field's own name
                              {QStringLiteral("f_9c0d1e2f"), QStringLiteral("沒有")},
                              {QStringLiteral("wantsCancel"), QStringLiteral("true")}}; // no Boolean
    const BookingExtracted result = BookingExtraction::result(content, settings);
    EXPECT_EQ(result.date, QStringLiteral("2025-03-11"));
    EXPECT_EQ(result.time, std::nullopt); // askTime is off
    // Only 人數 survives. The answer for 方案 is 預算, the name of another configured field, so the
    // check for names reaches beyond the field being read. The answer for 預算 is the filler 沒有.
    EXPECT_EQ(result.values, (QMap<QString, QString>{{people.key(), QStringLiteral("4")}}));
    EXPECT_FALSE(result.wantsCancel);

    // The date is present in the reply but must be ignored because the settings do not ask for it.
    // This time wantsCancel is a real Boolean and counts.
    const BookingExtracted quote = BookingExtraction::result(
        QJsonObject{{QStringLiteral("date"), QStringLiteral("2025-03-11")}, {QStringLiteral("wantsCancel"), true}},
        quoteSettings({people}));
    EXPECT_EQ(quote.date, std::nullopt);
    EXPECT_EQ(quote.time, std::nullopt);
    EXPECT_TRUE(quote.values.isEmpty());
    EXPECT_TRUE(quote.wantsCancel);
}

// Adds nothing to the fixture, but gives these tests their own suite name. Each test starts with a
// fresh engine and event log.
class ExtractBookingTest : public TestSupport::EngineFixture
{
};

TEST_F(ExtractBookingTest, BookingRequestAndResult)
{
    // Queued before the call, so the reply is ready when the request arrives. The padded time must
    // come back trimmed, and the empty 方案 must be absent from the values, not stored as an empty
    // string.
    queueChat(ModelStandIn::chatJson(QJsonObject{{QStringLiteral("date"), QStringLiteral("2025-03-11")},
                                                 {QStringLiteral("time"), QStringLiteral(" 19:30 ")},
                                                 {QStringLiteral("f_1a2b3c4d"), QStringLiteral("2")},
                                                 {QStringLiteral("f_5e6f7a8b"), QStringLiteral("")},
                                                 {QStringLiteral("wantsCancel"), false}}));
    const BookingSettings settings = bookingSettings(true, {people, plan});
    const auto result = runCoro(engine->extractBooking(QStringLiteral("明天晚上七點半兩位"), settings, monday));
    // Two levels are checked in order: whether runCoro returned an outcome at all, then whether
    // that outcome holds a value and not an error.
    ASSERT_TRUE(result && result->hasValue());
    BookingExtracted expected;
    expected.date = QStringLiteral("2025-03-11");
    expected.time = QStringLiteral("19:30");
    expected.values = {{people.key(), QStringLiteral("2")}};
    EXPECT_EQ(result->value(), expected);

    const auto sent = onlyChatRequest();
    const auto schema = BookingExtraction::schema(settings);
    ASSERT_TRUE(schema.hasValue());
    // The schema's text follows the instructions, so this comparison also covers the order of the
    // properties.
    EXPECT_EQ(sent.systemMessage(), withSchema(bookingHead + QStringLiteral("、時間、人數、方案") + bookingTail, schema.value().schema));
    EXPECT_EQ(sent.userMessage(), QStringLiteral("顧客訊息：明天晚上七點半兩位"));
    // The default of -1 makes a missing temperature fail; with Qt's usual default of 0 it would
    // pass unnoticed.
    EXPECT_EQ(sent.json.value(u"temperature").toDouble(-1), 0.0);
    EXPECT_EQ(sent.json.value(u"max_tokens").toInteger(), 200);
    const QJsonObject format = sent.json.value(u"response_format").toObject().value(u"json_schema").toObject();
    EXPECT_EQ(format.value(u"name").toString(), QStringLiteral("BookingInfo"));
    // Compared as objects, which ignores the order of keys. The system message above already
    // covers it.
    EXPECT_EQ(format.value(u"schema").toObject(), schema.value().schema.toJsonValue().toObject());
    EXPECT_EQ(engine->runningCount(), 0);
}

TEST_F(ExtractBookingTest, QuoteModeIgnoresDateAndTime)
{
    queueChat(ModelStandIn::chatJson(QJsonObject{{QStringLiteral("date"), QStringLiteral("2025-03-11")},
                                                 {QStringLiteral("f_1a2b3c4d"), QStringLiteral("30")},
                                                 {QStringLiteral("f_9c0d1e2f"), QStringLiteral("10 到 20 萬")},
                                                 {QStringLiteral("wantsCancel"), false}}));
    const auto result = runCoro(engine->extractBooking(QStringLiteral("三十人，預算 10 到 20 萬"), quoteSettings({people, budget}), monday));
    ASSERT_TRUE(result && result->hasValue());
    EXPECT_EQ(result->value().date, std::nullopt);
    // The amount stays a text range, since nothing converts it into a number.
    EXPECT_EQ(result->value().values,
              (QMap<QString, QString>{{people.key(), QStringLiteral("30")}, {budget.key(), QStringLiteral("10 到 20 萬")}}));
    const auto sent = onlyChatRequest();
    EXPECT_EQ(sent.json.value(u"response_format").toObject().value(u"json_schema").toObject().value(u"name").toString(),
              QStringLiteral("QuoteInfo"));
    // Only the start is compared because the schema follows the instructions; the full message is
    // checked in the booking test.
    EXPECT_TRUE(sent.systemMessage().startsWith(quoteHead + QStringLiteral("人數、預算") + quoteTail));
}

TEST_F(ExtractBookingTest, SchemaFailureComesBeforeAnyRequest)
{
    // No reply is queued, since the duplicate field must stop the call before anything is sent.
    const auto result = runCoro(engine->extractBooking(QStringLiteral("兩位"), quoteSettings({people, people}), monday));
    ASSERT_TRUE(result && !result->hasValue());
    EXPECT_EQ(result->error().kind(), AIError::Kind::Other);
    EXPECT_TRUE(chatRequests().isEmpty());
    EXPECT_EQ(engine->runningCount(), 0);
}

TEST_F(ExtractBookingTest, MissingAndMistypedPropertiesCountAsEmpty)
{
    // No wantsCancel at all: the value that is there is still read.
    queueChat(ModelStandIn::chatJson(QJsonObject{{QStringLiteral("f_1a2b3c4d"), QStringLiteral("2")}}));
    const auto withoutCancel = runCoro(engine->extractBooking(QStringLiteral("兩位"), quoteSettings({people}), monday));
    ASSERT_TRUE(withoutCancel && withoutCancel->hasValue());
    EXPECT_EQ(withoutCancel->value().values, (QMap<QString, QString>{{people.key(), QStringLiteral("2")}}));
    // A missing wantsCancel reads as false, so an incomplete reply does not cancel anything.
    EXPECT_FALSE(withoutCancel->value().wantsCancel);

    // Other types than asked for: a number where a text belongs, a text where the
    // Boolean belongs, the date left out.
    queueChat(ModelStandIn::chatJson(QJsonObject{{QStringLiteral("time"), QStringLiteral("15:00")},
                                                 {QStringLiteral("f_1a2b3c4d"), 2},
                                                 {QStringLiteral("f_5e6f7a8b"), QStringLiteral("B")},
                                                 {QStringLiteral("wantsCancel"), QStringLiteral("true")}}));
    const auto mistyped =
        runCoro(engine->extractBooking(QStringLiteral("三點，B 方案"), bookingSettings(true, {people, plan}), monday));
    ASSERT_TRUE(mistyped && mistyped->hasValue());
    EXPECT_EQ(mistyped->value().date, std::nullopt);
    EXPECT_EQ(mistyped->value().time, QStringLiteral("15:00"));
    // The number 2 sent for 人數 is dropped, not turned into "2", and the rest of the reply is still
    // used.
    EXPECT_EQ(mistyped->value().values, (QMap<QString, QString>{{plan.key(), QStringLiteral("B")}}));
    EXPECT_FALSE(mistyped->value().wantsCancel);
    EXPECT_EQ(engine->runningCount(), 0);
}

TEST_F(ExtractBookingTest, FailuresGiveTheSlotBack)
{
    // Plain text where JSON is expected: the request itself succeeds and only the decoding fails,
    // which has its own error message.
    queueChat(ModelStandIn::chatText(QStringLiteral("兩位")));
    const auto undecodable = runCoro(engine->extractBooking(QStringLiteral("兩位"), quoteSettings({people}), monday));
    ASSERT_TRUE(undecodable && !undecodable->hasValue());
    EXPECT_EQ(undecodable->error(), AIError::other(QStringLiteral("模型輸出解析失敗")));
    EXPECT_EQ(engine->runningCount(), 0);

    // Shortened from the fixture's 15.0 only after the first call, so that the held reply below
    // runs into the limit quickly.
    engine->setTimeout(0.2);
    queueChat(ModelStandIn::held(ModelStandIn::chatText(QStringLiteral("{}"))));
    const auto timedOut = runCoro(engine->extractBooking(QStringLiteral("兩位"), quoteSettings({people}), monday));
    ASSERT_TRUE(timedOut && !timedOut->hasValue());
    EXPECT_EQ(timedOut->error(), AIError::timeout());
    // The slot must be free even though the reply is still held; TearDown releases it later.
    EXPECT_EQ(engine->runningCount(), 0);
}

} // namespace

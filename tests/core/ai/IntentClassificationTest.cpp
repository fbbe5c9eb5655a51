/*
 * Checks the exact text and schema the intent classifier sends to the model, and how the model's
 * answer is turned into a result. The first tests call static functions of AIEngine, IntentPrompt
 * and IntentResult directly, with no server. The fixture tests then run classifyIntent against a
 * scripted reply and inspect both the request and the result. The instruction pieces and the
 * schema constant serve both groups, so a change in wording has to be made here as well.
 */
#include "core/ai/IntentPrompt.h"

#include "EngineFixture.h"

#include <QJsonArray>

using namespace Ostrel;
using TestSupport::ModelStandIn;
using TestSupport::runCoro;

namespace {

// The instructions as the classifier is to receive them, piece by piece.
const QString head = QStringLiteral(
    "你是店家 LINE 客服的訊息分類器。判斷顧客最新一則訊息的意圖，只輸出結構化結果。\n分類規則：\n- greeting：打招呼、道謝、閒聊、貼圖式回應（例如「你好」「謝謝」「哈哈」）\n- faq：常見問題，例如營業時間、地址、電話、付款方式\n");
// The head ends with a line break and the middle begins with one, so these rules carry none at
// either end. With quotes on there are two rule lines, and bargaining belongs to quote.
const QString quoteRules = QStringLiteral(
    "- inquiry：詢問商品或服務的內容、庫存、活動等資訊，或問價目表上會有的單價（例如「拿鐵多少錢」「剪髮多少」「會議室一小時多少錢」「一份多少」）\n- quote：請店家依需求報價或估價，例如包場、團體、大量訂購、客製、活動、工程，價格要看人數、數量或內容才能算；也包含議價、問折扣或優惠、預算有限想調整內容、請對方重新報價");
// With quotes off a single line replaces both, takes over bargaining and discounts, and forbids
// the quote label.
const QString noQuoteRules = QStringLiteral(
    "- inquiry：詢問價格、商品或服務內容、庫存、活動等資訊；也包含議價、問折扣或優惠、預算有限想調整內容、請對方重新報價。不要使用 quote 這個類別");
// Stops in the middle of a sentence: the allowed labels are put in here, and the tail finishes it.
const QString middle = QStringLiteral(
    "\n- booking：想預約、訂位、訂購、報名\n- complaint：對已經發生的服務、商品或人員表達不滿，要求退款、賠償、道歉，或要求找負責人\n- other：與店家無關、無法理解、或只有網址與符號\n分辨 inquiry 與 complaint：\n- 訊息在指責已經發生的問題（遲到、漏送、壞掉、做錯、態度差、沒人處理），就是 complaint，即使用問句結尾，例如「你們要怎麼處理」。\n- 訊息只是在談價格、預算、折扣或方案內容，沒有指責已經發生的問題，就是 ");
const QString tail = QStringLiteral("，即使提到太貴或預算被刪。");

// Joins the pieces in the order the model reads them. The exclusion block goes last and brings its
// own leading line break, so without exclusions the text ends exactly with the tail.
QString expectedInstructions(bool quote, const QString &exclusionBlock = {})
{
    return head + (quote ? quoteRules : noQuoteRules) + middle
           + (quote ? QStringLiteral("inquiry 或 quote") : QStringLiteral("inquiry")) + tail + exclusionBlock;
}

struct InstructionsCase
{
    // GoogleTest makes this part of the test's name, so it must be unique within the table and
    // hold only letters, digits and underscores.
    const char *name;
    QString exclusions;
    bool quoteEnabled;
    QString expected;
};

class IntentInstructionsTest : public ::testing::TestWithParam<InstructionsCase>
{
};

TEST_P(IntentInstructionsTest, Text)
{
    EXPECT_EQ(AIEngine::intentInstructions(GetParam().exclusions, GetParam().quoteEnabled), GetParam().expected);
}

// Two lines more than the classifier keeps, so the cases built on it show the cut after the
// eighth.
QString tenLines()
{
    QStringList lines;
    for (int i = 1; i <= 10; ++i)
        lines.append(QStringLiteral("情況%1").arg(i));
    return lines.join(u'\n');
}

// The block expected for tenLines(): 情況1 to 情況8 as list items, while 情況9 and 情況10 are gone. The
// intents differ by case, as quote may be named only when it is enabled.
QString eightExpected(const QString &intents)
{
    QStringList items;
    for (int i = 1; i <= 8; ++i)
        items.append(QStringLiteral("- 情況%1").arg(i));
    return QStringLiteral("\n店家補充，以下情況不算 complaint，請歸到 ") + intents + QStringLiteral("：\n") + items.join(u'\n');
}

// Blank input, including the ideographic space U+3000, must give no block at all, not a heading
// above an empty list. Blank lines between real ones are dropped and the remaining ones trimmed at
// both ends.
INSTANTIATE_TEST_SUITE_P(
    Intent, IntentInstructionsTest,
    ::testing::Values(
        InstructionsCase{"quoteNoExclusions", QString(), true, expectedInstructions(true)},
        InstructionsCase{"noQuoteNoExclusions", QString(), false, expectedInstructions(false)},
        InstructionsCase{"blankExclusions", QStringLiteral("  \n\t\n\u3000\r\n"), true, expectedInstructions(true)},
        InstructionsCase{"tenLinesKeepEight", tenLines(), true, expectedInstructions(true, eightExpected(QStringLiteral("quote 或 inquiry")))},
        InstructionsCase{"tenLinesNoQuote", tenLines(), false, expectedInstructions(false, eightExpected(QStringLiteral("inquiry")))},
        InstructionsCase{"trimmedAndBlankLinesDropped", QStringLiteral("  抱怨價格太貴\t\n\n\n問退貨規定 "), true,
                         expectedInstructions(true, QStringLiteral("\n店家補充，以下情況不算 complaint，請歸到 quote 或 inquiry：\n- 抱怨價格太貴\n- 問退貨規定"))}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IntentExclusions, EveryLineBreakSplitsAndLongLinesAreCut)
{
    // Nine letters parted by eight kinds of line break. Only a to h come back, since the limit of
    // eight lines drops i; h standing alone still proves that U+2029 splits.
    const QString breaks = QStringLiteral("a\nb\u000Bc\u000Cd\re\r\nf\u0085g\u2028h\u2029i");
    EXPECT_EQ(IntentPrompt::exclusionLines(breaks),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                           QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("h")}));
    // CR LF must not yield an extra empty entry, so text with Windows line ends gives the same
    // list as text with plain ones.
    EXPECT_EQ(IntentPrompt::exclusionLines(QStringLiteral("一\r\n二\r\n")), IntentPrompt::exclusionLines(QStringLiteral("一\n二\n")));

    // A line of 100 characters is cut to 80, not dropped.
    const QString chinese = QString(100, u'字');
    EXPECT_EQ(IntentPrompt::exclusionLines(chinese), QStringList{QString(80, u'字')});
    // Each of these emoji is a thumb plus a skin tone, two code points and four UTF-16 units. A
    // cut at 80 units would leave 20 of them and a cut at 80 code points 40; counting clusters
    // leaves 80, which is 320 units.
    QString emoji;
    for (int i = 0; i < 90; ++i)
        emoji += QStringLiteral("👍🏽");
    const QStringList cut = IntentPrompt::exclusionLines(emoji);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut.first().size(), QStringLiteral("👍🏽").size() * 80); // whole clusters, 80 of them
}

TEST(IntentPromptText, HistoryWindowAndLabels)
{
    // Without history the heading for earlier turns is left out as well.
    EXPECT_EQ(IntentPrompt::prompt(QStringLiteral("你好"), {}), QStringLiteral("顧客最新訊息：你好"));
    // Only the last four of the six turns appear, so 一 and 二 are missing. Roles are compared with
    // case: "User" is not "user", and its turn 五 gets the label 客服.
    const QList<ChatTurn> six{{QStringLiteral("user"), QStringLiteral("一")},      {QStringLiteral("assistant"), QStringLiteral("二")},
                              {QStringLiteral("user"), QStringLiteral("三")},      {QStringLiteral("assistant"), QStringLiteral("四")},
                              {QStringLiteral("User"), QStringLiteral("五")},      {QStringLiteral("user"), QStringLiteral("六")}};
    EXPECT_EQ(IntentPrompt::prompt(QStringLiteral("七"), six),
              QStringLiteral("先前對話：\n顧客：三\n客服：四\n客服：五\n顧客：六\n\n顧客最新訊息：七"));
}

// The schema of the classification result, as the server receives it.
const QByteArray expectedSchema = QByteArrayLiteral(
    R"({"type":"object","description":"顧客訊息的意圖分類結果","properties":{)"
    R"("intent":{"$ref":"#/$defs/Intent","description":"訊息意圖"},)"
    R"("confidence":{"type":"number","description":"分類信心分數，0 到 1","minimum":0,"maximum":1},)"
    R"("entities":{"type":"array","description":"訊息中提到的日期、時間、人數、商品或服務名稱等關鍵資訊；沒有就給空陣列","items":{"type":"string"},"minItems":0,"maxItems":5}},)"
    R"("required":["intent","confidence","entities"],"additionalProperties":false,)"
    R"("$defs":{"Intent":{"type":"string","description":"意圖類別：greeting 是問候或閒聊；faq 是常見問題；inquiry 是詢問價格、時間、地點、服務內容等資訊；quote 是請店家依需求報價或議價；booking 是想預約或訂購；complaint 是客訴或不滿；other 是無法判斷或與店家無關",)"
    R"("enum":["greeting","faq","inquiry","quote","booking","complaint","other"]}}})");

TEST(IntentSchema, PropertiesGuidesAndLabelsInOrder)
{
    // Compared as text, because key order matters here and a parsed QJsonObject would sort its
    // keys and hide a change of order.
    EXPECT_EQ(IntentResult::generationSchema().toJson().toStdString(), expectedSchema.toStdString());
}

class ClassifyIntentTest : public TestSupport::EngineFixture
{
protected:
    // Queues one model reply and runs one classification to its end. The message 想包場二十人 and the
    // exclusion 嫌貴 are fixed, and the request test expects to find both in what was sent.
    Expected<IntentResult, AIError> classify(const QJsonObject &content, bool quoteEnabled, QList<ChatTurn> history = {})
    {
        queueChat(ModelStandIn::chatJson(content));
        auto result = runCoro(engine->classifyIntent(QStringLiteral("想包場二十人"), history, QStringLiteral("嫌貴"), quoteEnabled));
        EXPECT_TRUE(result.has_value());
        // A run that gave no result becomes an ordinary error, so the callers' hasValue() checks
        // fail instead of an empty optional being read.
        return result ? *result : Expected<IntentResult, AIError>(unexpected(AIError::other(QStringLiteral("no result"))));
    }

    // Builds the model's answer with the three required keys. The values go in unchecked, so a
    // test can pass an unknown label or a confidence outside 0 to 1.
    static QJsonObject content(const QString &intent, double confidence, QJsonArray entities = {})
    {
        return QJsonObject{{QStringLiteral("intent"), intent},
                           {QStringLiteral("confidence"), confidence},
                           {QStringLiteral("entities"), entities}};
    }
};

TEST_F(ClassifyIntentTest, SendsInstructionsPromptOptionsAndSchema)
{
    const QList<ChatTurn> history{{QStringLiteral("user"), QStringLiteral("你們有包場嗎")}, {QStringLiteral("assistant"), QStringLiteral("有的")}};
    const auto result = classify(content(QStringLiteral("quote"), 0.9, {QStringLiteral("二十人")}), true, history);
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(result.value(), (IntentResult{Intent::Quote, 0.9, {QStringLiteral("二十人")}}));

    const auto sent = onlyChatRequest();
    const QString instructions = expectedInstructions(
        true, QStringLiteral("\n店家補充，以下情況不算 complaint，請歸到 quote 或 inquiry：\n- 嫌貴"));
    EXPECT_EQ(sent.systemMessage(), withSchema(instructions, IntentResult::generationSchema()));
    EXPECT_EQ(sent.userMessage(), QStringLiteral("先前對話：\n顧客：你們有包場嗎\n客服：有的\n\n顧客最新訊息：想包場二十人"));
    EXPECT_EQ(sent.json.value(u"temperature").toDouble(-1), 0.0);
    EXPECT_EQ(sent.json.value(u"max_tokens").toInteger(), 120);
    const QJsonObject format = sent.json.value(u"response_format").toObject().value(u"json_schema").toObject();
    EXPECT_EQ(format.value(u"name").toString(), QStringLiteral("IntentResult"));
    // The raw body is searched, since only there can the order of the schema's keys be seen.
    EXPECT_TRUE(sent.body.contains(QByteArray(QByteArray("\"schema\":") + expectedSchema))) << sent.body.constData();
}

// The instructions forbid quote when quotes are off, but a model may answer it anyway. The result
// is then mapped to Inquiry with its confidence unchanged, while the same answer with quotes on
// stays Quote.
TEST_F(ClassifyIntentTest, QuoteBecomesInquiryWhenQuotesAreOff)
{
    const auto off = classify(content(QStringLiteral("quote"), 0.7), false);
    ASSERT_TRUE(off.hasValue());
    EXPECT_EQ(off.value().intent, Intent::Inquiry);
    EXPECT_EQ(off.value().confidence, 0.7);
    EXPECT_TRUE(onlyChatRequest().systemMessage().contains(QStringLiteral("不要使用 quote 這個類別")));

    server.clearRequests();
    const auto on = classify(content(QStringLiteral("quote"), 0.7), true);
    ASSERT_TRUE(on.hasValue());
    EXPECT_EQ(on.value().intent, Intent::Quote);
}

TEST_F(ClassifyIntentTest, ResultIsCheckedAfterDecoding)
{
    struct Case
    {
        const char *name;
        QJsonObject content;
        IntentResult expected;
    };
    const QJsonArray seven{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                           QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")};
    // An unknown label falls back to Other and keeps its confidence. Confidence is clamped, so 1.7
    // becomes 1.0 and -0.2 becomes 0.0. Of seven entities the first five stay, in order.
    const Case cases[] = {
        {"unknownLabel", content(QStringLiteral("sales"), 0.5), {Intent::Other, 0.5, {}}},
        {"labelsAreCaseSensitive", content(QStringLiteral("Booking"), 0.5), {Intent::Other, 0.5, {}}},
        {"confidenceAboveOne", content(QStringLiteral("faq"), 1.7), {Intent::Faq, 1.0, {}}},
        {"confidenceBelowZero", content(QStringLiteral("complaint"), -0.2), {Intent::Complaint, 0.0, {}}},
        {"sevenEntities", content(QStringLiteral("booking"), 0.8, seven),
         {Intent::Booking, 0.8, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}}},
    };
    for (const auto &c : cases) {
        const auto result = classify(c.content, true);
        ASSERT_TRUE(result.hasValue()) << c.name;
        EXPECT_EQ(result.value(), c.expected) << c.name;
    }
}

TEST_F(ClassifyIntentTest, UnreadableResultIsADecodingFailure)
{
    // The intent key is missing. Unlike an unknown label, which becomes Other, a missing required
    // key makes the whole answer an error.
    const auto result = classify(QJsonObject{{QStringLiteral("confidence"), 0.5}, {QStringLiteral("entities"), QJsonArray{}}}, true);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error(), AIError::other(QStringLiteral("模型輸出解析失敗")));
}

} // namespace

/*
 * Checks what the answer, greeting and smoke test tasks send to the model and what they hand back.
 * The first tests call the prompt builders directly and compare whole texts; the later ones run a
 * task through the engine against queued replies and compare the recorded request with the output
 * of those same builders. A wording mistake thus shows up in the first group, a wrong choice of
 * contexts, history or options in the second. The retry after a context overflow links the two: it
 * uses the reduced contexts and sends a second request.
 */
#include "core/ai/AnswerPrompt.h"

#include "EngineFixture.h"

#include <limits>

using namespace Ostrel;
using TestSupport::ModelStandIn;
using TestSupport::runCoro;
using TestSupport::waitUntil;

namespace {

// These pieces spell out the expected instructions around the parts that vary. This one starts
// with the bracket that closes the shop's name and stops right before the reply length, so a test
// adds the name in front and "100 字" with rule 5 behind it.
const QString rulesHead = QStringLiteral(
    "」。\n\n【嚴格規則，優先於上面所有指示】\n1. 只能根據下方提供的「店家資訊」與「參考資料」回答，不可使用其他知識、不可推測。\n2. 如果資料中找不到答案，只回覆這四個字：【轉人工】，不要加任何說明。\n3. 絕對不可自行編造價格、日期、時間、電話、地址、網址。\n4. 回覆不超過 ");
// Starts with the full stop that ends rule 5, whose text depends on the forbidden topics.
const QString rule6 = QStringLiteral(
    "。\n6. 顧客是在問問題，不是打招呼：直接給答案，不要加「您好」「歡迎」之類的開場白，也不要照抄上面指令裡的範例句。");
// Expected only when noPricePromises is set, so it stands apart from the fixed rules.
const QString rule7 = QStringLiteral(
    "\n7. 折扣、優惠與客製報價都由專人確認：資料裡沒有明寫的折扣或報價一律不可答應，也不可自己估算總價，遇到就回覆 【轉人工】。");

// A request with its optional parts filled in, so that a test can clear one and see its section
// disappear. The spaces and line break around the system prompt are deliberate: they show that it
// is trimmed.
AnswerRequest sampleRequest()
{
    AnswerRequest request;
    request.question = QStringLiteral("拿鐵多少？");
    request.contexts = {QStringLiteral("拿鐵 120 元"), QStringLiteral("美式 90 元"), QStringLiteral("週一公休")};
    request.history = {{QStringLiteral("user"), QStringLiteral("你好")}, {QStringLiteral("assistant"), QStringLiteral("您好")}};
    request.shop.name = QStringLiteral("小樹咖啡");
    request.shop.businessHours = QStringLiteral("9:00-18:00");
    request.rules.systemPrompt = QStringLiteral("  你是小樹咖啡的客服。\n");
    request.rules.forbiddenTopics = {QStringLiteral("A"), QStringLiteral("B")};
    request.rules.maxReplyCharacters = 100;
    request.budget = TokenBudget(1.0);
    request.customerContext = QStringLiteral("標籤：熟客");
    request.noPricePromises = true;
    return request;
}

// Pins the layout exactly: topics are joined with "、", contexts are numbered from 1, and the roles
// user and assistant are written as 顧客 and 客服.
TEST(AnswerPromptText, FullInstructionsAndPrompt)
{
    const AnswerRequest request = sampleRequest();
    EXPECT_EQ(AnswerPrompt::answerInstructions(request),
              QStringLiteral("你是小樹咖啡的客服。\n\n你服務的店家是「小樹咖啡") + rulesHead
                  + QStringLiteral("100 字。\n5. 不回答A、B相關問題，遇到就回覆 【轉人工】") + rule6 + rule7);
    EXPECT_EQ(AnswerPrompt::answerPrompt(request, request.history, request.contexts, request.question),
              QStringLiteral("店家資訊：\n店名：小樹咖啡\n營業時間：9:00-18:00\n\n"
                             "這位顧客的資訊（回答時可以參考，但不要主動說出店家備忘的內容）：\n標籤：熟客\n\n"
                             "參考資料：\n資料1：拿鐵 120 元\n\n資料2：美式 90 元\n\n資料3：週一公休\n\n"
                             "最近對話：\n顧客：你好\n客服：您好\n\n顧客問題：拿鐵多少？"));
}

// Empty parts are handled in different ways. The shop, customer and history sections vanish with
// their headings, missing contexts leave an explicit "（無）", and a missing shop name or topic list
// is replaced by a general phrase.
TEST(AnswerPromptText, OptionalPartsAndDefaults)
{
    AnswerRequest request = sampleRequest();
    request.shop = ShopProfile();
    request.customerContext.clear();
    request.rules.forbiddenTopics.clear();
    request.noPricePromises = false;
    const QString instructions = AnswerPrompt::answerInstructions(request);
    EXPECT_EQ(instructions, QStringLiteral("你是小樹咖啡的客服。\n\n你服務的店家是「本店") + rulesHead
                                + QStringLiteral("100 字。\n5. 不回答與店家無關的相關問題，遇到就回覆 【轉人工】") + rule6);
    EXPECT_EQ(AnswerPrompt::answerPrompt(request, {}, {}, QStringLiteral("有停車位嗎")),
              QStringLiteral("參考資料：（無）\n\n顧客問題：有停車位嗎"));

    request.shop.name = QStringLiteral("  "); // a name of spaces is used as it is
    EXPECT_TRUE(AnswerPrompt::answerInstructions(request).contains(QStringLiteral("你服務的店家是「  」。")));
}

// One row for the token limit: the reply length in characters and the budget's output tokens go
// in, the expected limit comes out.
struct LimitCase
{
    const char *name;
    int maxReplyCharacters;
    qint64 outputTokens;
    qint64 limit;
};

class AnswerTokenLimitTest : public ::testing::TestWithParam<LimitCase>
{
};

TEST_P(AnswerTokenLimitTest, FollowsTheReplyLengthWithinTheBudget)
{
    AnswerRequest request;
    request.rules.maxReplyCharacters = GetParam().maxReplyCharacters;
    request.budget.outputTokens = GetParam().outputTokens;
    EXPECT_EQ(AnswerPrompt::answerTokenLimit(request), GetParam().limit);
}

// The limit is 2.5 tokens per character, cut to a whole number, raised to at least 60 and finally
// capped by the budget. So 100 gives 250, 33 gives 82.5 and then 82, 20 gives 50 and then 60, and
// 200 gives 500 and then 300. The cap comes last: with an output budget of 30 the result is 30,
// below the minimum. The largest int gives 5368709117, which needs 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Answer, AnswerTokenLimitTest,
    ::testing::Values(LimitCase{"hundred", 100, 300, 250}, LimitCase{"twentyRaisedTo60", 20, 300, 60},
                      LimitCase{"capAtOutput", 200, 300, 300}, LimitCase{"truncated", 33, 800, 82},
                      LimitCase{"negative", -5, 800, 60}, LimitCase{"outputBelowMinimum", 100, 30, 30},
                      // Extreme settings are clamped before any integer conversion.
                      LimitCase{"largest", std::numeric_limits<int>::max(), 800, 800},
                      LimitCase{"smallest", std::numeric_limits<int>::min(), 800, 60},
                      LimitCase{"hugeOutput", std::numeric_limits<int>::max(), std::numeric_limits<qint64>::max(),
                                qint64(double(std::numeric_limits<int>::max()) * 2.5)}),
    [](const auto &info) { return std::string(info.param.name); });

// Half the contexts are kept, rounded down but never fewer than one if there are any: 5 leaves 2,
// 3 leaves 1, 1 leaves 1, and an empty list stays empty. Each one kept is cut to its first 1500
// characters, and shorter ones stay whole.
TEST(AnswerRetryContexts, HalfOfThemEachCut)
{
    const QString long3000(3000, u'字');
    const auto keep = [&](int n) { return AnswerPrompt::retryContexts(QStringList(n, long3000)).size(); };
    EXPECT_EQ(keep(0), 0);
    EXPECT_EQ(keep(1), 1);
    EXPECT_EQ(keep(2), 1);
    EXPECT_EQ(keep(3), 1);
    EXPECT_EQ(keep(4), 2);
    EXPECT_EQ(keep(5), 2);
    EXPECT_EQ(keep(6), 3);
    EXPECT_EQ(AnswerPrompt::retryContexts({long3000}).first(), QString(1500, u'字'));
    EXPECT_EQ(AnswerPrompt::retryContexts({QStringLiteral("短")}).first(), QStringLiteral("短"));
}

class AnswerTaskTest : public TestSupport::EngineFixture
{
protected:
    // The reply that triggers the retry. The error type is what the server reports for a prompt
    // too long for the context window.
    static ModelStandIn::Reply overflow()
    {
        return ModelStandIn::errorReply(400, QStringLiteral("the request exceeds the available context size, try increasing it"),
                                        QStringLiteral("exceed_context_size_error"));
    }

    // The retry is visible to a maintainer through this one warning, so level, category and exact
    // text must all match. Flushing comes first, so that an entry written just before is included.
    bool loggedRetry() const
    {
        log->flush();
        for (const auto &entry : log->recentEntries()) {
            if (entry.level == LogLevel::Warning && entry.category == QStringLiteral("ai")
                && entry.message == QStringLiteral("超出上下文，縮減後重試"))
                return true;
        }
        return false;
    }
};

TEST_F(AnswerTaskTest, SendsTheInstructionsPromptAndOptions)
{
    // The blanks and line breaks around the text must be gone from the answer.
    queueChat(ModelStandIn::chatText(QStringLiteral("\n 拿鐵 120 元。 \n")));
    const AnswerRequest request = sampleRequest();
    const auto answer = runCoro(engine->generateAnswer(request));
    ASSERT_TRUE(answer && answer->hasValue());
    EXPECT_EQ(answer->value(), QStringLiteral("拿鐵 120 元。"));

    const auto sent = onlyChatRequest();
    EXPECT_EQ(sent.systemMessage(), AnswerPrompt::answerInstructions(request));
    EXPECT_EQ(sent.userMessage(), AnswerPrompt::answerPrompt(request, request.history, request.contexts, request.question));
    // The fallback of -1 tells a missing temperature apart from one that was sent as 0.
    EXPECT_EQ(sent.json.value(u"temperature").toDouble(-1), 0.0);
    // 100 characters at 2.5 tokens each, which is within the output budget.
    EXPECT_EQ(sent.json.value(u"max_tokens").toInteger(), 250);
    EXPECT_FALSE(sent.json.contains(u"response_format"));
}

// Fitting happens before the first request, so an oversized input does not have to fail once to be
// reduced.
TEST_F(AnswerTaskTest, PromptIsFittedToTheBudgetFirst)
{
    queueChat(ModelStandIn::chatText(QStringLiteral("好")));
    AnswerRequest request = sampleRequest();
    request.budget = TokenBudget(0.3); // question 60, history 360, contexts 1350 characters
    request.question = QString(100, u'問');
    request.history = {{QStringLiteral("user"), QString(300, u'舊')}, {QStringLiteral("user"), QString(100, u'新')}};
    request.contexts = {QString(1000, u'甲'), QString(500, u'乙')};
    ASSERT_TRUE(runCoro(engine->generateAnswer(request)).has_value());
    // The question is cut from 100 to 60 characters. History is filled from the newest turn back:
    // 100 fits, and the older 300 would make 400, over 360, so that turn is dropped whole.
    // Contexts are taken in order: 1000 fits, another 500 would make 1500, over 1350.
    const QList<ChatTurn> fittedHistory{{QStringLiteral("user"), QString(100, u'新')}};
    EXPECT_EQ(onlyChatRequest().userMessage(),
              AnswerPrompt::answerPrompt(request, fittedHistory, {QString(1000, u'甲')}, QString(60, u'問')));
}

// The retry must differ from the first prompt in the contexts and the history, and in nothing
// else.
TEST_F(AnswerTaskTest, ContextOverflowRetriesOnceWithASmallerPrompt)
{
    queueChat(overflow());
    queueChat(ModelStandIn::chatText(QStringLiteral("  好的  ")));
    AnswerRequest request = sampleRequest();
    request.budget = TokenBudget(10); // all five contexts fit the first prompt
    request.contexts = QStringList(5, QString(3000, u'料'));
    const auto answer = runCoro(engine->generateAnswer(request));
    ASSERT_TRUE(answer && answer->hasValue());
    EXPECT_EQ(answer->value(), QStringLiteral("好的"));

    const auto requests = chatRequests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].userMessage(), AnswerPrompt::answerPrompt(request, request.history, request.contexts, request.question));
    // Five contexts halve to 2, and each goes from 3000 to 1500 characters. The history is left
    // out completely, while the question and instructions stay as they were.
    const QStringList kept(2, QString(1500, u'料'));
    EXPECT_EQ(requests[1].userMessage(), AnswerPrompt::answerPrompt(request, {}, kept, request.question));
    EXPECT_EQ(requests[1].systemMessage(), requests[0].systemMessage());
    EXPECT_TRUE(loggedRetry());
}

// With no contexts to shrink, a retry is still worthwhile, because dropping the history makes the
// prompt smaller. The sample request has a history, so its absence from the second prompt comes
// from the retry.
TEST_F(AnswerTaskTest, OverflowWithoutContextsRetriesWithNone)
{
    queueChat(overflow());
    queueChat(ModelStandIn::chatText(QStringLiteral("好")));
    AnswerRequest request = sampleRequest();
    request.contexts.clear();
    ASSERT_TRUE(runCoro(engine->generateAnswer(request)).has_value());
    ASSERT_EQ(chatRequests().size(), 2);
    EXPECT_TRUE(chatRequests()[1].userMessage().contains(QStringLiteral("參考資料：（無）")));
    EXPECT_FALSE(chatRequests()[1].userMessage().contains(QStringLiteral("最近對話")));
}

// There is a single retry. A second overflow goes to the caller as contextExceeded, which bounds a
// task at two requests.
TEST_F(AnswerTaskTest, SecondOverflowReachesTheCaller)
{
    queueChat(overflow());
    queueChat(overflow());
    const auto answer = runCoro(engine->generateAnswer(sampleRequest()));
    ASSERT_TRUE(answer && !answer->hasValue());
    EXPECT_EQ(answer->error(), AIError::contextExceeded());
    EXPECT_EQ(chatRequests().size(), 2);
}

// A smaller prompt helps against an overflow but not against a timeout or a rate limit, so these
// go straight to the caller.
TEST_F(AnswerTaskTest, OtherFailuresAreNotRetried)
{
    engine->setTimeout(0.2);
    queueChat(ModelStandIn::held(ModelStandIn::chatText(QStringLiteral("太晚"))));
    const auto timedOut = runCoro(engine->generateAnswer(sampleRequest()));
    ASSERT_TRUE(timedOut && !timedOut->hasValue());
    EXPECT_EQ(timedOut->error(), AIError::timeout());
    EXPECT_EQ(chatRequests().size(), 1);

    queueChat(ModelStandIn::errorReply(429, QStringLiteral("slow down")));
    const auto limited = runCoro(engine->generateAnswer(sampleRequest()));
    ASSERT_TRUE(limited && !limited->hasValue());
    EXPECT_EQ(limited->error(), AIError::other(QStringLiteral("模型請求過於頻繁")));
    // The count covers both halves of the test: one request for the timeout and one for the rate
    // limit.
    EXPECT_EQ(chatRequests().size(), 2);
    EXPECT_FALSE(loggedRetry());
}

// The marker that asks for a human is text the model was told to send, not a failure. The task
// returns it as a normal value, and callers have to compare against unknownMarker themselves.
TEST_F(AnswerTaskTest, MarkerIsASuccessfulAnswer)
{
    queueChat(ModelStandIn::chatText(QStringLiteral("【轉人工】")));
    const auto answer = runCoro(engine->generateAnswer(sampleRequest()));
    ASSERT_TRUE(answer && answer->hasValue());
    EXPECT_EQ(answer->value(), QString::fromUtf16(AIEngine::unknownMarker));
}

// Greetings use fixed options, temperature 0.4 and 80 tokens, instead of deriving the token limit
// from the reply length in the rules.
TEST_F(AnswerTaskTest, GreetingInstructionsPromptAndOptions)
{
    queueChat(ModelStandIn::chatText(QStringLiteral("  您好，歡迎光臨！\n")));
    ReplyRules rules;
    rules.systemPrompt = QStringLiteral("你是客服。");
    ShopProfile shop;
    shop.name = QStringLiteral("小樹咖啡");
    const auto greeting = runCoro(engine->generateGreeting(QStringLiteral("哈囉"), rules, shop));
    ASSERT_TRUE(greeting && greeting->hasValue());
    EXPECT_EQ(greeting->value(), QStringLiteral("您好，歡迎光臨！"));

    const auto sent = onlyChatRequest();
    EXPECT_EQ(sent.systemMessage(),
              QStringLiteral("你是客服。\n\n你服務的店家是「小樹咖啡」。顧客這則訊息只是打招呼、道謝或閒聊，請依【顧客只有打招呼時】的規則簡短回應。\n不要提供任何價格、時間、地址等資訊，不超過 40 字，只回覆訊息本身。"));
    EXPECT_EQ(sent.userMessage(), QStringLiteral("顧客訊息：哈囉"));
    EXPECT_DOUBLE_EQ(sent.json.value(u"temperature").toDouble(), 0.4);
    EXPECT_EQ(sent.json.value(u"max_tokens").toInteger(), 80);

    EXPECT_TRUE(AnswerPrompt::greetingInstructions(rules, ShopProfile()).contains(QStringLiteral("你服務的店家是「本店」。")));
}

// The 1500 ms delay lies between one limit of 1 s and the doubled 2 s. The smoke test therefore
// succeeds where a greeting with the same delay times out.
TEST_F(AnswerTaskTest, SmokeTestKeepsTheTextAndGetsTwiceTheLimit)
{
    engine->setTimeout(1.0);
    // Later than one limit, well within two.
    queueChat(ModelStandIn::delayed(ModelStandIn::chatText(QStringLiteral(" 您好！ \n")), 1500));
    const auto smoke = runCoro(engine->smokeTest());
    ASSERT_TRUE(smoke && smoke->hasValue());
    // Unlike the answer and greeting tasks, the smoke test returns the model's text untrimmed,
    // with its spaces and line break.
    EXPECT_EQ(smoke->value().text, QStringLiteral(" 您好！ \n"));
    EXPECT_GT(smoke->value().seconds, 0.0);

    // Read before the greeting below is sent, while the smoke test's request is still the sole one
    // recorded.
    const auto sent = onlyChatRequest();
    EXPECT_EQ(sent.systemMessage(), QStringLiteral("你是台灣店家的客服助理，使用繁體中文，回答不超過 30 字。"));
    EXPECT_EQ(sent.userMessage(), QStringLiteral("請用一句話跟顧客打招呼。"));
    EXPECT_DOUBLE_EQ(sent.json.value(u"temperature").toDouble(), 0.3);
    EXPECT_EQ(sent.json.value(u"max_tokens").toInteger(), 80);

    // The same delay is too long for an ordinary task.
    queueChat(ModelStandIn::delayed(ModelStandIn::chatText(QStringLiteral("您好")), 1500));
    const auto greeting = runCoro(engine->generateGreeting(QStringLiteral("嗨"), ReplyRules(), ShopProfile()));
    ASSERT_TRUE(greeting && !greeting->hasValue());
    EXPECT_EQ(greeting->error(), AIError::timeout());
}

} // namespace

#include "EngineFixture.h"

#include "core/ai/ContinuousTimer.h"

#include <QTimer>

using namespace Ostrel;
using TestSupport::ModelStandIn;
using TestSupport::runCoro;
using TestSupport::waitUntil;

namespace {

using TextTask = QCoro::Task<Expected<QString, AIError>>;

// Marks `done` the moment the task's result is there.
TextTask tracked(TextTask task, bool &done)
{
    auto result = co_await task;
    // The flag is the caller's variable, held by reference while the coroutine is suspended, so it
    // has to outlive the task.
    done = true;
    co_return result;
}

// Fixture in which a chat request gets no answer until the test releases it. That makes a full
// gate a steady state that can be inspected, instead of a race against the server.
class AIEngineGateTest : public TestSupport::EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // This comes after the base SetUp, since it configures the fixture's server. The reply
        // stays in force for later chat requests too, so a test that wants an immediate answer has
        // to replace it.
        server.setReply("POST", QString::fromUtf16(chatPath), ModelStandIn::held(ModelStandIn::chatText(QStringLiteral("好的"))));
    }

    // QCoro tasks start running when they are called, not when they are awaited. The caller has
    // therefore taken a slot or joined the queue by the time this returns, and the order of the
    // greet calls is the order of arrival.
    TextTask greet(const QString &who, CancellationToken cancel = {})
    {
        return engine->generateGreeting(who, ReplyRules(), ShopProfile(), std::move(cancel));
    }

    // The message of the greeting behind a recorded request.
    QString whoAsked(int requestIndex) const
    {
        // The greeting prompt is a fixed prefix followed by the customer's text. With the prefix
        // removed, "顧客訊息：C" becomes "C", which lets a request be matched to its caller.
        return server.requests().at(requestIndex).userMessage().remove(QStringLiteral("顧客訊息："));
    }
};

// Two calls may run at a time. With A, B and C started, the counts must read 2 running, 1 waiting
// and 2 requests sent; after one release they must read 2, 0 and 3.
TEST_F(AIEngineGateTest, ThirdCallerWaitsAndTakesTheFreedSlot)
{
    TextTask a = greet(QStringLiteral("A"));
    TextTask b = greet(QStringLiteral("B"));
    TextTask c = greet(QStringLiteral("C"));
    ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 2; }));
    EXPECT_EQ(engine->runningCount(), 2);
    EXPECT_EQ(engine->waitingCount(), 1);
    EXPECT_EQ(chatRequests().size(), 2);

    const int first = server.heldRequestIndexes().first();
    ASSERT_TRUE(server.releaseHeldRequest(first));
    // Both conditions are needed: the request count shows that C went out, and the held count
    // shows that it is now parked next to the call that was not released.
    ASSERT_TRUE(waitUntil([this] { return chatRequests().size() == 3 && server.heldCount() == 2; }));
    EXPECT_EQ(whoAsked(2), QStringLiteral("C"));
    EXPECT_EQ(engine->runningCount(), 2); // the slot passed straight to C
    EXPECT_EQ(engine->waitingCount(), 0);

    server.releaseAll();
    // Each task is moved into runCoro, so it can be awaited just once. The result has two layers:
    // the outer one says whether the task delivered anything, the inner one whether it holds a
    // value or an AIError.
    for (TextTask *task : {&a, &b, &c}) {
        const auto result = runCoro(std::move(*task));
        ASSERT_TRUE(result && result->hasValue());
        EXPECT_EQ(result->value(), QStringLiteral("好的"));
    }
    EXPECT_EQ(engine->runningCount(), 0);
}

// Admission follows the queue, not the order in which running calls happen to finish. B is ended
// before A on purpose, so that a gate tied to the finishing order would show up.
TEST_F(AIEngineGateTest, WaitersAreAdmittedInArrivalOrderWhicheverInferenceEnds)
{
    TextTask a = greet(QStringLiteral("A"));
    TextTask b = greet(QStringLiteral("B"));
    ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 2; }));
    TextTask c = greet(QStringLiteral("C"));
    TextTask d = greet(QStringLiteral("D"));
    // No event loop turn lies between the two calls and this check, so queueing has to happen
    // synchronously inside the call.
    EXPECT_EQ(engine->waitingCount(), 2);

    // B's inference ends first: C, the oldest waiter, gets the slot, not D.
    int indexOfB = -1;
    // A and B may reach the server in either order, so B's index is looked up by its message
    // rather than assumed to be 1. If B were not held, the index would stay -1.
    for (int index : server.heldRequestIndexes())
        indexOfB = whoAsked(index) == QStringLiteral("B") ? index : indexOfB;
    ASSERT_TRUE(server.releaseHeldRequest(indexOfB));
    ASSERT_TRUE(waitUntil([this] { return chatRequests().size() == 3; }));
    EXPECT_EQ(whoAsked(2), QStringLiteral("C"));
    EXPECT_EQ(engine->waitingCount(), 1);

    ASSERT_TRUE(server.releaseHeld()); // A
    ASSERT_TRUE(waitUntil([this] { return chatRequests().size() == 4; }));
    EXPECT_EQ(whoAsked(3), QStringLiteral("D"));
    EXPECT_EQ(engine->waitingCount(), 0);
    server.releaseAll();
    for (TextTask *task : {&a, &b, &c, &d})
        EXPECT_TRUE(runCoro(std::move(*task)).has_value());
}

// Covers the order of events at a timeout: the call is stopped, its caller gets the error, and the
// next waiter is admitted. If the slot came back earlier, the server could be working on three
// requests at once.
TEST_F(AIEngineGateTest, TimeOutDropsTheLateAnswerAndFreesTheSlotOnlyAfterTheCallStopped)
{
    engine->setTimeout(0.3);
    bool aDone = false;
    bool bDone = false;
    TextTask a = tracked(greet(QStringLiteral("A")), aDone);
    TextTask b = tracked(greet(QStringLiteral("B")), bDone);
    // Both calls must have reached the server before the limit is raised, so that they are certain
    // to have started under 0.3 s.
    ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 2; }));
    engine->setTimeout(1000); // only later inferences get the new limit

    // C waits for a slot; its request goes out only once A or B has timed out, and
    // by then that caller has its answer: the slot came back after the call ended.
    bool someoneDoneWhenCAsked = false;
    // Connected before C is created, so its request cannot arrive unobserved. The flags are
    // sampled at the moment of arrival, because reading them after the waits below would show them
    // set in any case.
    QObject::connect(&server, &ModelStandIn::requestReceived, &server, [&](int index) {
        if (whoAsked(index) == QStringLiteral("C"))
            someoneDoneWhenCAsked = aDone || bDone;
    });
    TextTask c = greet(QStringLiteral("C"));
    EXPECT_EQ(engine->waitingCount(), 1);

    for (TextTask *task : {&a, &b}) {
        const auto result = runCoro(std::move(*task));
        ASSERT_TRUE(result && !result->hasValue());
        EXPECT_EQ(result->error(), AIError::timeout());
    }
    ASSERT_TRUE(waitUntil([this] { return chatRequests().size() == 3; }));
    EXPECT_TRUE(someoneDoneWhenCAsked);
    // The server notices a closed connection some time after the caller has its error, so this is
    // polled instead of checked once.
    EXPECT_TRUE(waitUntil([this] { return chatRequests()[0].abortedByClient && chatRequests()[1].abortedByClient; }));
    EXPECT_EQ(server.heldCount(), 1); // only C's request is still open

    // C started under the new limit of 1000 s, so it is still running.
    EXPECT_EQ(engine->runningCount(), 1);
    server.releaseAll();
    const auto result = runCoro(std::move(c));
    ASSERT_TRUE(result && result->hasValue());
    EXPECT_EQ(engine->runningCount(), 0);
}

// The clock starts when a call gets its slot. C queues for about 0.5 s, which is the whole limit,
// so if waiting counted it would have no time left and would end in a timeout.
TEST_F(AIEngineGateTest, WaitingForASlotDoesNotCountAgainstTheLimit)
{
    engine->setTimeout(0.5);
    TextTask a = greet(QStringLiteral("A"));
    TextTask b = greet(QStringLiteral("B"));
    ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 2; }));
    TextTask c = greet(QStringLiteral("C")); // waits as long as A and B run: a whole limit
    // Answer C the moment it reaches the server.
    QObject::connect(&server, &ModelStandIn::requestReceived, &server, [this](int index) {
        // The release is posted with a zero timer, so it runs from the event loop once this signal
        // handler has returned. A and B also match the signal's type, hence the check of the
        // message.
        if (whoAsked(index) == QStringLiteral("C"))
            QTimer::singleShot(0, &server, [this, index] { server.releaseHeldRequest(index); });
    });
    // Nobody releases A or B, so their timeouts are what frees a slot for C.
    EXPECT_EQ(runCoro(std::move(a))->error(), AIError::timeout());
    EXPECT_EQ(runCoro(std::move(b))->error(), AIError::timeout());
    const auto result = runCoro(std::move(c));
    ASSERT_TRUE(result && result->hasValue());
    EXPECT_EQ(result->value(), QStringLiteral("好的"));
}

// A call keeps the limit it started with. A begins under 1000 s and has to survive the change to
// 0.05 s, while B, started afterwards, has to fail under it.
TEST_F(AIEngineGateTest, LimitLoweredDuringAnInferenceDoesNotCutIt)
{
    engine->setTimeout(1000);
    TextTask a = greet(QStringLiteral("A"));
    ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
    engine->setTimeout(0.05);
    ContinuousTimer pause;
    bool paused = false;
    QObject::connect(&pause, &ContinuousTimer::timedOut, &pause, [&paused] { paused = true; });
    pause.start(0.3); // well past the new limit
    // Waiting through the event loop, rather than sleeping, lets a wrongly shortened deadline fire
    // during the pause. 0.3 s is six times the lowered limit.
    ASSERT_TRUE(waitUntil([&paused] { return paused; }));
    server.releaseAll();
    const auto result = runCoro(std::move(a));
    ASSERT_TRUE(result && result->hasValue());

    // The next inference runs under the lowered limit.
    const auto late = runCoro(greet(QStringLiteral("B")));
    ASSERT_TRUE(late && !late->hasValue());
    EXPECT_EQ(late->error(), AIError::timeout());
}

// Cancelling does not take a caller out of the queue. C keeps its place, is admitted in its turn,
// and then ends without sending a request, so a cancelled waiter gets its answer no sooner than a
// slot comes free.
TEST_F(AIEngineGateTest, CallerCancelledWhileQueuedTakesItsSlotThenEndsAtOnce)
{
    TextTask a = greet(QStringLiteral("A"));
    TextTask b = greet(QStringLiteral("B"));
    ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 2; }));
    CancellationToken token;
    bool cDone = false;
    TextTask c = tracked(greet(QStringLiteral("C"), token), cDone);
    // The engine was given its own CancellationToken object, yet cancelling this one reaches it:
    // copies of a token share their state.
    token.cancel();
    EXPECT_EQ(engine->waitingCount(), 1); // stays queued
    EXPECT_FALSE(cDone);

    ASSERT_TRUE(server.releaseHeld());
    const auto result = runCoro(std::move(c));
    ASSERT_TRUE(result && !result->hasValue());
    // Cancelling has no error of its own; callers see it as a timeout.
    EXPECT_EQ(result->error(), AIError::timeout());
    EXPECT_EQ(chatRequests().size(), 2); // C never reached the server
    // One of A and B is still running. C's slot must be back already, otherwise this would read 2.
    EXPECT_EQ(engine->runningCount(), 1);
    EXPECT_EQ(engine->waitingCount(), 0);
    server.releaseAll();
    EXPECT_TRUE(runCoro(std::move(a)).has_value());
    EXPECT_TRUE(runCoro(std::move(b)).has_value());
}

// Unlike a queued caller, a running one ends without any release by the test: the open request is
// dropped, the caller gets the timeout error and the slot returns.
TEST_F(AIEngineGateTest, CancellingARunningCallAbortsIt)
{
    CancellationToken token;
    TextTask a = greet(QStringLiteral("A"), token);
    ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
    token.cancel();
    const auto result = runCoro(std::move(a));
    ASSERT_TRUE(result && !result->hasValue());
    EXPECT_EQ(result->error(), AIError::timeout());
    EXPECT_TRUE(waitUntil([this] { return chatRequests().first().abortedByClient; }));
    EXPECT_EQ(engine->runningCount(), 0);
}

// Both slots are filled first, so a task that queued before looking at the model's state would
// hang here instead of failing.
TEST_F(AIEngineGateTest, UnavailableModelFailsEveryTaskWithoutWaitingForASlot)
{
    TextTask a = greet(QStringLiteral("A"));
    TextTask b = greet(QStringLiteral("B"));
    ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 2; }));
    server.setReply("GET", QStringLiteral("/v1/models"), ModelStandIn::errorReply(503, QStringLiteral("Loading model")));
    // The probe is run to its end so that the engine's tasks find the new state. Without this step
    // they would still go by the earlier one and join the queue.
    EXPECT_EQ(runCoro(client->refreshState()), ModelState::ModelNotReady);

    // Five kinds of task are tried, since each entry point has to make the check. All must carry
    // the same reason.
    const AIError expected = AIError::unavailable(QString::fromUtf16(AIEngine::reasonModelNotReady));
    const auto greeting = runCoro(greet(QStringLiteral("C")));
    const auto intent = runCoro(engine->classifyIntent(QStringLiteral("你好"), {}, {}, true));
    const auto answer = runCoro(engine->generateAnswer(AnswerRequest{}));
    const auto booking = runCoro(engine->extractBooking(QStringLiteral("明天"), BookingSettings(), QDateTime::currentDateTime()));
    const auto smoke = runCoro(engine->smokeTest());
    ASSERT_TRUE(greeting && intent && answer && booking && smoke);
    EXPECT_EQ(greeting->error(), expected);
    EXPECT_EQ(intent->error(), expected);
    EXPECT_EQ(answer->error(), expected);
    EXPECT_EQ(booking->error(), expected);
    EXPECT_EQ(smoke->error(), expected);
    EXPECT_EQ(engine->waitingCount(), 0);
    // The two requests are those of A and B, so none of the five tasks reached the chat endpoint.
    // A and B themselves go on and are finished below.
    EXPECT_EQ(chatRequests().size(), 2);
    server.releaseAll();
    EXPECT_TRUE(runCoro(std::move(a)).has_value());
    EXPECT_TRUE(runCoro(std::move(b)).has_value());
}

// One row of the failure table: the server gives the reply, and the engine must turn it into the
// error.
struct ErrorCase
{
    // Becomes part of the test's name, so it must be unique within the table and made of letters,
    // digits or underscores, as GoogleTest requires.
    const char *name;
    ModelStandIn::Reply reply;
    AIError error;
};

class AIEngineErrorTest : public TestSupport::EngineFixture, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(AIEngineErrorTest, ModelFailuresBecomeAIErrors)
{
    queueChat(GetParam().reply);
    const auto result = runCoro(engine->generateGreeting(QStringLiteral("嗨"), ReplyRules(), ShopProfile()));
    ASSERT_TRUE(result && !result->hasValue());
    EXPECT_EQ(result->error(), GetParam().error) << result->error().description().toStdString();
    EXPECT_EQ(engine->runningCount(), 0); // the slot is given back after a failure too
}

// The status alone does not decide the error. Two rows answer 400, yet the one typed
// exceed_context_size_error becomes contextExceeded and the one about json_schema an unsupported
// format. The "undecodable" row even has status 200 and fails on its body. A dropped connection
// and a 503 share one error. The last row shows the fallback: status 500 with "boom" keeps both in
// its text.
INSTANTIATE_TEST_SUITE_P(
    Engine, AIEngineErrorTest,
    ::testing::Values(
        ErrorCase{"contextWindow", ModelStandIn::errorReply(400, QStringLiteral("the request exceeds the available context size"), QStringLiteral("exceed_context_size_error")), AIError::contextExceeded()},
        ErrorCase{"rateLimited", ModelStandIn::errorReply(429, QStringLiteral("slow down")), AIError::other(QStringLiteral("模型請求過於頻繁"))},
        ErrorCase{"serviceUnavailable", ModelStandIn::errorReply(503, QStringLiteral("busy")), AIError::unavailable(QStringLiteral("模型資源不可用"))},
        ErrorCase{"dropped", ModelStandIn::dropped(), AIError::unavailable(QStringLiteral("模型資源不可用"))},
        ErrorCase{"refusal", ModelStandIn::chatRefusal(QStringLiteral("no")), AIError::refused()},
        ErrorCase{"contentFilter", ModelStandIn::chatText(QString(), QStringLiteral("content_filter")), AIError::guardrail()},
        ErrorCase{"undecodable", ModelStandIn::raw(200, "not json"), AIError::other(QStringLiteral("模型輸出解析失敗"))},
        ErrorCase{"noSchemaSupport", ModelStandIn::errorReply(400, QStringLiteral("json_schema is not supported")), AIError::other(QStringLiteral("不支援的輸出格式限制"))},
        // Anything else keeps the layer's own description.
        ErrorCase{"serverError", ModelStandIn::errorReply(500, QStringLiteral("boom")), AIError::other(QStringLiteral("模型伺服器回應 HTTP 500：boom"))}),
    [](const auto &info) { return std::string(info.param.name); });

// Equality takes in the kind as well as the text: unavailable("a") and other("a") differ though
// they carry the same string. The unavailable description puts a prefix before its reason, whereas
// other shows its text unchanged.
TEST(AIErrorTest, DescriptionsAndEquality)
{
    EXPECT_EQ(AIError::other(QStringLiteral("abc")).description(), QStringLiteral("abc"));
    EXPECT_EQ(AIError::unavailable(QStringLiteral("模型目前不可用")).description(), QStringLiteral("模型不可用：模型目前不可用"));
    EXPECT_EQ(AIError::timeout().description(), QStringLiteral("模型推論逾時"));
    EXPECT_EQ(AIError::contextExceeded().description(), QStringLiteral("超出模型上下文長度"));
    EXPECT_EQ(AIError::refused().description(), QStringLiteral("模型拒絕回答"));
    EXPECT_EQ(AIError::guardrail().description(), QStringLiteral("觸發模型安全機制"));
    EXPECT_EQ(AIError::unsupportedLanguage().description(), QStringLiteral("模型不支援此語言"));
    EXPECT_EQ(AIError::other(QStringLiteral("a")), AIError::other(QStringLiteral("a")));
    EXPECT_NE(AIError::other(QStringLiteral("a")), AIError::other(QStringLiteral("b")));
    EXPECT_NE(AIError::unavailable(QStringLiteral("a")), AIError::other(QStringLiteral("a")));
    EXPECT_EQ(AIError::timeout(), AIError::timeout());
    EXPECT_NE(AIError::timeout(), AIError::refused());
}

TEST(AIEngineMapping, EveryModelErrorKind)
{
    using Kind = ModelError::Kind;
    // Every row is mapped with the same server message, and just the Other row expects to see it
    // again. The remaining kinds replace it with a fixed error, so raw server text does not reach
    // callers through them. Timeout and Cancelled end up as the same error.
    const std::pair<Kind, AIError> table[] = {
        {Kind::ContextSizeExceeded, AIError::contextExceeded()},
        {Kind::AssetsUnavailable, AIError::unavailable(QStringLiteral("模型資源不可用"))},
        {Kind::GuardrailViolation, AIError::guardrail()},
        {Kind::UnsupportedGuide, AIError::other(QStringLiteral("不支援的輸出格式限制"))},
        {Kind::DecodingFailure, AIError::other(QStringLiteral("模型輸出解析失敗"))},
        {Kind::RateLimited, AIError::other(QStringLiteral("模型請求過於頻繁"))},
        {Kind::Refusal, AIError::refused()},
        {Kind::Timeout, AIError::timeout()},
        {Kind::Cancelled, AIError::timeout()},
        {Kind::Other, AIError::other(QStringLiteral("伺服器說明"))},
    };
    for (const auto &[kind, expected] : table)
        EXPECT_EQ(AIEngine::map(ModelError{kind, QStringLiteral("伺服器說明")}), expected) << int(kind);
}

// Unknown and Unavailable share one general text, while the three states with a cause of their own
// each have a separate reason.
TEST(AIEngineAvailability, ReasonsSpeakOfTheLocalServer)
{
    const std::pair<ModelState, ModelAvailability> table[] = {
        {ModelState::Available, ModelAvailability::available()},
        {ModelState::NotConfigured, ModelAvailability::unavailable(QString::fromUtf16(AIEngine::reasonNotConfigured))},
        {ModelState::NotReachable, ModelAvailability::unavailable(QString::fromUtf16(AIEngine::reasonNotReachable))},
        {ModelState::ModelNotReady, ModelAvailability::unavailable(QString::fromUtf16(AIEngine::reasonModelNotReady))},
        {ModelState::Unavailable, ModelAvailability::unavailable(QStringLiteral("模型目前不可用"))},
        {ModelState::Unknown, ModelAvailability::unavailable(QStringLiteral("模型目前不可用"))},
    };
    for (const auto &[state, expected] : table) {
        const ModelAvailability availability = AIEngine::availabilityFor(state);
        EXPECT_EQ(availability, expected) << int(state);
        EXPECT_FALSE(availability.description().contains(QStringLiteral("Apple")));
        EXPECT_FALSE(availability.description().isEmpty());
    }
    EXPECT_EQ(ModelAvailability::available().description(), QStringLiteral("可用"));
    EXPECT_TRUE(AIEngine::availabilityFor(ModelState::NotReachable).description().contains(QStringLiteral("本機模型伺服器")));
}

TEST(AIEngineLanguages, CodesSortedOncePerLanguage)
{
    QTemporaryDir dir;
    EventLog log(dir.path());
    ModelServerConfig config;
    // With no address there is no server to reach, so this engine can be built without the
    // fixture.
    config.baseUrl.clear();
    ModelServerClient client(config);
    AIEngine engine(client, 15, log);
    EXPECT_EQ(engine.supportedLanguageCodes(), (QStringList{QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("zh")}));
    EXPECT_TRUE(engine.supportsTraditionalChinese());
    // The engine already exists when the client's settings change, and its answer has to change
    // with them. It must therefore ask the client each time rather than keep the languages it saw
    // at construction.
    config.languages = {QStringLiteral("en"), QStringLiteral("zh-Hans")};
    client.setConfig(config);
    EXPECT_FALSE(engine.supportsTraditionalChinese());
    // Without an address the probe settles at once.
    EXPECT_EQ(engine.availability(), AIEngine::availabilityFor(ModelState::NotConfigured));
}

// start takes seconds and fires once; afterwards the timer is inactive and may be started again,
// which is why the same counter reaches 2 further down.
TEST(ContinuousTimerTest, FiresOnceAndCanBeStopped)
{
    ContinuousTimer timer;
    int fired = 0;
    QObject::connect(&timer, &ContinuousTimer::timedOut, [&fired] { ++fired; });
    timer.start(0.01);
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(waitUntil([&fired] { return fired == 1; }));
    EXPECT_FALSE(timer.isActive());

    ContinuousTimer stopped;
    bool stoppedFired = false;
    QObject::connect(&stopped, &ContinuousTimer::timedOut, [&stoppedFired] { stoppedFired = true; });
    stopped.start(0.05);
    stopped.stop();
    // The first timer serves as the clock here: 0.2 s is four times the stopped timer's 0.05 s, so
    // a stop without effect would have shown by then.
    timer.start(0.2);
    ASSERT_TRUE(waitUntil([&fired] { return fired == 2; }));
    EXPECT_FALSE(stoppedFired);

    ContinuousTimer endless;
    // An infinite interval has to count as running, not overflow into one that fires at once or is
    // refused.
    endless.start(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(endless.isActive());
}

// The constructor and both setters must apply the same rule: a limit that is not a number, zero or
// negative becomes 15 s.
TEST(AIEngineTimeout, NotANumberAndNoTimeAtAllTakeTheDefault)
{
    QTemporaryDir dir;
    EventLog log(dir.path());
    ModelServerConfig config;
    config.baseUrl.clear();
    ModelServerClient client(config);
    AIEngine engine(client, std::nan(""), log);
    EXPECT_EQ(engine.inferenceTimeout(), 15);
    engine.setTimeout(30);
    EXPECT_EQ(engine.inferenceTimeout(), 30);
    engine.setInferenceTimeout(std::nan(""));
    EXPECT_EQ(engine.inferenceTimeout(), 15);

    // A limit of no time at all would fail every inference the moment it starts.
    for (const double unusable : {0.0, -0.0, -3.0}) {
        SCOPED_TRACE(unusable);
        // Moves the value away from the default first; otherwise an ignored call would leave 15 in
        // place and pass.
        engine.setTimeout(30);
        engine.setTimeout(unusable);
        EXPECT_EQ(engine.inferenceTimeout(), 15);
        AIEngine created(client, unusable, log);
        EXPECT_EQ(created.inferenceTimeout(), 15);
    }
    // Fractions of a second are valid limits, so the lower bound is zero itself and not one
    // second.
    engine.setTimeout(0.5);
    EXPECT_EQ(engine.inferenceTimeout(), 0.5);
}

} // namespace

// A task that comes while the first probe after a settings change is still
// under way answers from the model at once, without waiting for the probe.
TEST_F(AIEngineGateTest, ATaskDoesNotWaitForTheFirstProbe)
{
    // Nothing may be left parked, because the count of 1 awaited below has to stand for the probe.
    server.releaseAll();
    server.setReply("GET", QStringLiteral("/v1/models"), ModelStandIn::held(ModelStandIn::modelList({QStringLiteral("m")})));
    // Replaces the held chat reply from SetUp, which would otherwise block the smoke test for a
    // different reason.
    server.setReply("POST", QString::fromUtf16(chatPath), ModelStandIn::chatText(QStringLiteral("好的")));
    // Setting the configuration starts a new probe and puts the state back to Unknown. The replies
    // must be in place before this, or the probe could be answered straight away.
    client->setConfig(config());
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    ASSERT_EQ(client->state(), ModelState::Unknown);

    // Unknown must not be treated like a state that is known to be bad: the task goes ahead and
    // lets the model's reply decide.
    const auto answer = runCoro(engine->smokeTest());
    ASSERT_TRUE(answer && answer->hasValue());
    EXPECT_EQ(answer->value().text, QStringLiteral("好的"));
    EXPECT_EQ(server.heldCount(), 1) << "the probe is still unanswered";
    server.releaseAll();
}

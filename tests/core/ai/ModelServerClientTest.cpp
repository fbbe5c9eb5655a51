#include "StandInFixture.h"

#include <QJsonArray>
#include <QTcpServer>

using namespace Ostrel;
using TestSupport::ModelStandIn;
using TestSupport::runCoro;
using TestSupport::waitUntil;

namespace {

using Kind = ModelError::Kind;

// Returns equal values on each call, so tests build it again to compare with what was sent instead
// of keeping a copy.
ModelRequest sampleRequest()
{
    return ModelRequest{QStringLiteral("你是客服。\n請簡短回答。"), QStringLiteral("顧客問題：幾點開門？"), GenerationOptions{0.4, 80}};
}

// The properties are deliberately not in alphabetical order: code that passed them through a
// QJsonObject would send alpha first, and the order test would notice.
GenerationSchema sampleSchema()
{
    OrderedJson schema = OrderedJson::object({
        {QStringLiteral("type"), u"object"},
        {QStringLiteral("properties"),
         OrderedJson::object({
             {QStringLiteral("zeta"), OrderedJson::object({{QStringLiteral("type"), u"string"},
                                                           {QStringLiteral("enum"), OrderedJson::stringArray({QStringLiteral("a"), QStringLiteral("b")})}})},
             {QStringLiteral("alpha"), OrderedJson::object({{QStringLiteral("type"), u"number"}, {QStringLiteral("maximum"), 1}})},
             {QStringLiteral("list"), OrderedJson::object({{QStringLiteral("type"), u"array"},
                                                           {QStringLiteral("items"), OrderedJson::object({{QStringLiteral("type"), u"string"}})},
                                                           {QStringLiteral("maxItems"), 2}})},
         })},
        {QStringLiteral("required"), OrderedJson::stringArray({QStringLiteral("zeta"), QStringLiteral("alpha"), QStringLiteral("list")})},
    });
    return GenerationSchema{QStringLiteral("Sample"), schema, true};
}

class ModelServerClientTest : public TestSupport::StandInFixture
{
};

TEST_F(ModelServerClientTest, FreeTextRequestCarriesMessagesAndOptions)
{
    queueChat(ModelStandIn::chatText(QStringLiteral("  早上十點開門。\n")));
    const auto answer = runCoro(client->respond(sampleRequest(), {}));
    // Two levels: the outer optional tells whether the coroutine finished in time to give a
    // result, the inner one whether the client succeeded. The outer must be tested first.
    ASSERT_TRUE(answer && answer->hasValue());
    EXPECT_EQ(answer->value(), QStringLiteral("  早上十點開門。\n")); // the layer never trims

    ASSERT_EQ(chatRequests().size(), 1);
    const auto sent = chatRequests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.headers.value("content-type"), "application/json");
    const QJsonArray messages = sent.json.value(u"messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value(u"role").toString(), QStringLiteral("system"));
    EXPECT_EQ(messages[0].toObject().value(u"content").toString(), sampleRequest().instructions);
    EXPECT_EQ(messages[1].toObject().value(u"role").toString(), QStringLiteral("user"));
    EXPECT_EQ(messages[1].toObject().value(u"content").toString(), sampleRequest().prompt);
    EXPECT_DOUBLE_EQ(sent.json.value(u"temperature").toDouble(), 0.4);
    EXPECT_EQ(sent.json.value(u"max_tokens").toInteger(), 80);
    // Compared with a JSON false, since toBool() would also return false if the key were missing.
    EXPECT_EQ(sent.json.value(u"stream"), QJsonValue(false));
    // A request for free text must not ask the server for a structured format.
    EXPECT_FALSE(sent.json.contains(u"response_format"));
    // No model configured: the server's first listed model.
    EXPECT_EQ(sent.json.value(u"model").toString(), QStringLiteral("standin-model"));
}

TEST_F(ModelServerClientTest, StructuredRequestSendsSchemaInOrderAndShowsItToTheModel)
{
    queueChat(ModelStandIn::chatJson(QJsonObject{{QStringLiteral("zeta"), QStringLiteral("a")},
                                                 {QStringLiteral("alpha"), 0.5},
                                                 {QStringLiteral("list"), QJsonArray{QStringLiteral("x")}}}));
    const GenerationSchema schema = sampleSchema();
    // This overload takes a schema and returns the parsed object, where the one without a schema
    // returns the text.
    const auto answer = runCoro(client->respond(sampleRequest(), schema, {}));
    ASSERT_TRUE(answer && answer->hasValue());
    EXPECT_EQ(answer->value().value(u"zeta").toString(), QStringLiteral("a"));

    const auto sent = chatRequests().first();
    const QJsonObject format = sent.json.value(u"response_format").toObject();
    EXPECT_EQ(format.value(u"type").toString(), QStringLiteral("json_schema"));
    const QJsonObject jsonSchema = format.value(u"json_schema").toObject();
    EXPECT_EQ(jsonSchema.value(u"name").toString(), QStringLiteral("Sample"));
    EXPECT_EQ(jsonSchema.value(u"strict"), QJsonValue(true));
    // QJsonObject equality ignores the order of keys, so this checks the content only; the
    // positions below check the order.
    EXPECT_EQ(jsonSchema.value(u"schema").toObject(), schema.schema.toJsonValue().toObject());
    // The body lists the properties in the schema's order, not sorted.
    const qsizetype zeta = sent.body.indexOf("\"zeta\":{");
    // The pattern with colon and brace matches the property's definition, not its name in the
    // required list. The schema text inside the system message does not match either, because its
    // quotes are escaped there.
    const qsizetype alpha = sent.body.indexOf("\"alpha\":{");
    const qsizetype list = sent.body.indexOf("\"list\":{");
    // indexOf() gives -1 for a missing name. Asking for zeta above 0 and the others in rising
    // order therefore also proves that all three were found.
    EXPECT_TRUE(zeta > 0 && zeta < alpha && alpha < list) << sent.body.constData();
    // The schema goes out twice, once in response_format and once as text after the instructions,
    // so the model can read it too.
    EXPECT_EQ(sent.systemMessage(), sampleRequest().instructions
                                        + QStringLiteral("\n\n請只輸出一個符合下列 JSON Schema 的 JSON 物件，不要加任何其他文字：\n")
                                        + QString::fromUtf8(schema.schema.toJson()));
    EXPECT_EQ(sent.userMessage(), sampleRequest().prompt);
}

TEST_F(ModelServerClientTest, StructuredAnswerIsCheckedForStructureNotForGuides)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        bool decodes;
    };
    // Structure means valid JSON, an object, required keys present and values of the right type.
    // Guides are not enforced: the second case breaks the enum, the maximum of 1 and the limit of
    // two items, adds an unknown key, and still decodes.
    const Case cases[] = {
        {"fits", R"({"zeta":"a","alpha":0.5,"list":[]})", true},
        {"guidesBroken", R"({"zeta":"q","alpha":7,"list":["1","2","3"],"extra":1})", true},
        {"missingProperty", R"({"zeta":"a","list":[]})", false},
        {"wrongType", R"({"zeta":"a","alpha":"0.5","list":[]})", false},
        {"wrongItemType", R"({"zeta":"a","alpha":0.5,"list":[1]})", false},
        {"notJson", R"({"zeta":"a", alpha)", false},
        {"notAnObject", R"(["zeta"])", false},
    };
    for (const auto &c : cases) {
        // Sent as plain text because chatJson() takes a QJsonObject, which could not hold the
        // broken JSON or the bare array.
        queueChat(ModelStandIn::chatText(QString::fromUtf8(c.content)));
        const auto answer = runCoro(client->respond(sampleRequest(), sampleSchema(), {}));
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->hasValue(), c.decodes) << c.name;
        // The EXPECT above does not stop the test, so a result that wrongly succeeded must be kept
        // away from error().
        if (!c.decodes && !answer->hasValue()) {
            EXPECT_EQ(answer->error().kind, Kind::DecodingFailure) << c.name;
        }
    }
}

struct FailureCase
{
    const char *name;
    ModelStandIn::Reply reply;
    Kind kind;
};

// StandInFixture already derives from the GoogleTest base class, so only the parameter interface
// is added; TestWithParam would bring in a second base.
class ModelServerFailureTest : public TestSupport::StandInFixture, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(ModelServerFailureTest, MapsToTheErrorKind)
{
    queueChat(GetParam().reply);
    const auto answer = runCoro(client->respond(sampleRequest(), {}));
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->hasValue());
    // The description is printed on failure, since the kind alone would not show which server
    // message was misread.
    EXPECT_EQ(answer->error().kind, GetParam().kind) << answer->error().description.toStdString();
    EXPECT_FALSE(answer->error().description.isEmpty());
}

// The status alone does not decide. A 400 can become ContextSizeExceeded, UnsupportedGuide or
// Other, depending on the error's type, code or message. A 200 can still fail, through a refusal,
// a content_filter finish, a body that is not JSON or an empty list of choices. The 404 case
// carries its error as a plain string instead of an object, and a dropped connection counts like a
// model that is not there.
INSTANTIATE_TEST_SUITE_P(
    ModelServer, ModelServerFailureTest,
    ::testing::Values(
        FailureCase{"llamaContextSize",
                    ModelStandIn::errorReply(400, QStringLiteral("the request exceeds the available context size, try increasing it"),
                                             QStringLiteral("exceed_context_size_error")),
                    Kind::ContextSizeExceeded},
        FailureCase{"openAiContextLength",
                    ModelStandIn::raw(400, R"({"error":{"message":"This model's maximum context length is 4096 tokens.","code":"context_length_exceeded"}})"),
                    Kind::ContextSizeExceeded},
        FailureCase{"badRequest", ModelStandIn::errorReply(400, QStringLiteral("invalid temperature")), Kind::Other},
        FailureCase{"noSchemaSupport", ModelStandIn::errorReply(400, QStringLiteral("response_format is not supported")), Kind::UnsupportedGuide},
        FailureCase{"rateLimited", ModelStandIn::errorReply(429, QStringLiteral("slow down")), Kind::RateLimited},
        FailureCase{"loading", ModelStandIn::errorReply(503, QStringLiteral("Loading model"), QStringLiteral("unavailable_error")), Kind::AssetsUnavailable},
        FailureCase{"modelMissing", ModelStandIn::raw(404, R"({"error":"model \"x\" not found, try pulling it first"})"), Kind::AssetsUnavailable},
        FailureCase{"serverError", ModelStandIn::errorReply(500, QStringLiteral("boom")), Kind::Other},
        FailureCase{"refusal", ModelStandIn::chatRefusal(QStringLiteral("I can't help with that.")), Kind::Refusal},
        FailureCase{"contentFilter", ModelStandIn::chatText(QString(), QStringLiteral("content_filter")), Kind::GuardrailViolation},
        FailureCase{"bodyNotJson", ModelStandIn::raw(200, "<html>hello</html>"), Kind::DecodingFailure},
        FailureCase{"noChoices", ModelStandIn::raw(200, R"({"choices":[]})"), Kind::DecodingFailure},
        FailureCase{"droppedConnection", ModelStandIn::dropped(), Kind::AssetsUnavailable}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModelServerClientTest, CancellingAbortsTheExchange)
{
    queueChat(ModelStandIn::held(ModelStandIn::chatText(QStringLiteral("太遲了"))));
    CancellationToken token;
    // A QCoro task starts running when it is called, so the request goes out before anything
    // awaits the task.
    auto task = client->respond(sampleRequest(), token);
    // Cancelling must wait until the server holds the request; earlier, the test might only repeat
    // the case of a token cancelled in advance.
    ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
    token.cancel();
    // Tasks can only be moved, and runCoro takes this one over to await its result.
    const auto answer = runCoro(std::move(task));
    ASSERT_TRUE(answer && !answer->hasValue());
    EXPECT_EQ(answer->error().kind, Kind::Cancelled);
    // The server learns of the closed connection through its own events, some time after the
    // client has its answer, so this is waited for.
    EXPECT_TRUE(waitUntil([this] { return chatRequests().first().abortedByClient; }));
    EXPECT_FALSE(server.releaseHeld()); // nobody left to answer
}

TEST_F(ModelServerClientTest, AlreadyCancelledTokenSendsNothing)
{
    CancellationToken token;
    token.cancel();
    // The token is checked before anything is sent: the caller gets Cancelled and the server sees
    // no chat request.
    const auto answer = runCoro(client->respond(sampleRequest(), token));
    ASSERT_TRUE(answer && !answer->hasValue());
    EXPECT_EQ(answer->error().kind, Kind::Cancelled);
    EXPECT_TRUE(chatRequests().isEmpty());
}

// Counts the coroutine frames that were freed: one lives in each frame.
struct FrameMark
{
    // Points at a counter outside the frame, which must outlive it because the destructor writes
    // to it.
    int *freed;
    ~FrameMark() { ++*freed; }
};

// Lives in the test, not in the coroutine, so the outcome can still be read after the frame is
// gone.
struct Asked
{
    // Stays empty until the awaited request resumes the coroutine, which makes "not answered yet"
    // differ from "answered with an error".
    std::optional<Expected<QString, ModelError>> answer;
    int freed = 0;
};

// Started and left to run on its own, as the engine's callers are: its frame is
// freed only when the coroutine finishes.
QCoro::Task<> ask(ModelServerClient &client, Asked &asked)
{
    // A local of the coroutine, so it is destroyed when the body ends or when a suspended frame is
    // torn down, and the count goes up in both cases.
    FrameMark mark{&asked.freed};
    asked.answer = co_await client.respond(sampleRequest(), {});
}

// A client that ends (at quit) or is destroyed while a request is under way:
// the request fails as cancelled before end() returns, without a turn of the
// event loop, its caller's frame is freed, and the server sees the exchange
// cut. An ended client sends nothing more.
TEST_F(ModelServerClientTest, EndingOrDestroyingTheClientFailsTheRequestUnderWayAtOnce)
{
    // The ended client comes first, then the destroyed one. Both passes share one server, so its
    // list of requests keeps growing.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "ended");
        // The first pass drops its client at the end, so the second builds a new one and waits
        // until it is ready.
        if (!client) {
            client = std::make_unique<ModelServerClient>(config());
            ASSERT_TRUE(waitUntil([this] { return client->state() == ModelState::Available; }));
        }
        // The index of this pass's request in the shared list: with one request left from the
        // first pass, the second looks at entry 1.
        const qsizetype before = chatRequests().size();
        queueChat(ModelStandIn::held(ModelStandIn::chatText(QStringLiteral("太遲了"))));
        Asked asked;
        // The returned task is dropped on purpose. The coroutine runs on by itself and writes into
        // asked, which must therefore stay alive until it finishes.
        ask(*client, asked);
        ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
        // Proves that the request really is pending, so the answer found below can only come from
        // ending or destroying the client.
        EXPECT_FALSE(asked.answer.has_value());

        if (destroy)
            client.reset();
        else
            client->end();
        // Nothing between the end of the client and this line runs the event loop. A waitUntil
        // here would hide a cancellation that arrives late.
        ASSERT_TRUE(asked.answer.has_value());
        ASSERT_FALSE(asked.answer->hasValue());
        EXPECT_EQ(asked.answer->error().kind, Kind::Cancelled);
        // Zero would mean a leaked frame, two a frame torn down twice.
        EXPECT_EQ(asked.freed, 1);
        // The size is compared first, because at(before) needs that entry to exist.
        EXPECT_TRUE(waitUntil([&] { return chatRequests().size() > before && chatRequests().at(before).abortedByClient; }));
        EXPECT_FALSE(server.releaseHeld()); // nobody left to answer

        // Only an ended client is still there to be asked again. It must answer Cancelled and
        // leave the server's count where it was.
        if (!destroy) {
            const auto later = runCoro(client->respond(sampleRequest(), {}));
            ASSERT_TRUE(later && !later->hasValue());
            EXPECT_EQ(later->error().kind, Kind::Cancelled);
            EXPECT_EQ(chatRequests().size(), before + 1);
            // Leaves the pointer empty, which tells the next pass to create a fresh client.
            client.reset();
        }
    }
}

// Uses a limit of 200 ms, so a reply that never comes fails the request quickly.
class ShortTimeoutClientTest : public TestSupport::StandInFixture
{
protected:
    ModelServerConfig config() override
    {
        auto c = StandInFixture::config();
        c.requestTimeoutMs = 200;
        c.chatModel = QStringLiteral("standin-model");
        return c;
    }
};

TEST_F(ShortTimeoutClientTest, NetworkTimeOutIsATimeout)
{
    // The reply is held and never released. Nobody cancels either, so the time limit is what ends
    // the request, and it must be reported as Timeout rather than Cancelled.
    queueChat(ModelStandIn::held(ModelStandIn::chatText(QStringLiteral("不會送出"))));
    const auto answer = runCoro(client->respond(sampleRequest(), {}));
    ASSERT_TRUE(answer && !answer->hasValue());
    EXPECT_EQ(answer->error().kind, Kind::Timeout);
    EXPECT_EQ(chatRequests().first().json.value(u"model").toString(), QStringLiteral("standin-model"));
}

// Finds a port where connections are refused: port 0 lets the system pick a free one, and after
// close() the probe no longer listens on it.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), because serverPort() returns 0 once the server has stopped listening.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

TEST(ModelServerUnreachable, RefusedConnectionIsUnavailable)
{
    ModelServerConfig config;
    config.baseUrl = QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort());
    ModelServerClient client(config);
    // knownState() waits for the outcome of a probe, whereas state() returns at once and may still
    // say Unknown.
    const auto state = runCoro(client.knownState());
    EXPECT_EQ(state, ModelState::NotReachable);
    const auto answer = runCoro(client.respond(sampleRequest(), {}));
    ASSERT_TRUE(answer && !answer->hasValue());
    EXPECT_EQ(answer->error().kind, Kind::AssetsUnavailable);
}

struct ProbeCase
{
    const char *name;
    std::function<void(ModelStandIn &)> script;
    // Left empty, it means no model is configured, and any listed model will do.
    QString chatModel;
    ModelState expected;
};

class ModelServerProbeTest : public ::testing::TestWithParam<ProbeCase>
{
};

TEST_P(ModelServerProbeTest, ReportsTheServersState)
{
    // Declared before the client, so the client is destroyed first and never outlives its server.
    ModelStandIn server;
    ASSERT_TRUE(server.listen());
    // Must run before the client is created, or the first probe could still meet the default
    // replies.
    GetParam().script(server);
    ModelServerConfig config;
    config.baseUrl = server.baseUrl();
    config.chatModel = GetParam().chatModel;
    ModelServerClient client(config);
    EXPECT_EQ(client.state(), ModelState::Unknown); // read at once, without waiting for the probe
    EXPECT_EQ(runCoro(client.knownState()), GetParam().expected);
}

// A configured name also matches a listed one that only adds ":latest". A 503 means the model is
// not ready, whether it comes from the model list or from /health, but a 404 from /health is
// ignored because not every server offers it. A 500 or a listing that is not JSON gives
// Unavailable.
INSTANTIATE_TEST_SUITE_P(
    ModelServer, ModelServerProbeTest,
    ::testing::Values(
        ProbeCase{"ready", [](ModelStandIn &) {}, {}, ModelState::Available},
        ProbeCase{"configuredModelListed", [](ModelStandIn &s) { s.setReply("GET", QStringLiteral("/v1/models"), ModelStandIn::modelList({QStringLiteral("a"), QStringLiteral("qwen2.5:latest")})); },
                  QStringLiteral("qwen2.5"), ModelState::Available},
        ProbeCase{"configuredModelMissing", [](ModelStandIn &s) { s.setReply("GET", QStringLiteral("/v1/models"), ModelStandIn::modelList({QStringLiteral("a")})); },
                  QStringLiteral("b"), ModelState::ModelNotReady},
        ProbeCase{"noModels", [](ModelStandIn &s) { s.setReply("GET", QStringLiteral("/v1/models"), ModelStandIn::modelList({})); }, {}, ModelState::ModelNotReady},
        ProbeCase{"loading", [](ModelStandIn &s) { s.setReply("GET", QStringLiteral("/v1/models"), ModelStandIn::errorReply(503, QStringLiteral("Loading model"))); },
                  {}, ModelState::ModelNotReady},
        ProbeCase{"healthLoading", [](ModelStandIn &s) { s.setReply("GET", QStringLiteral("/health"), ModelStandIn::errorReply(503, QStringLiteral("Loading model"))); },
                  {}, ModelState::ModelNotReady},
        ProbeCase{"noHealthEndpoint", [](ModelStandIn &s) { s.setReply("GET", QStringLiteral("/health"), ModelStandIn::errorReply(404, QStringLiteral("not found"))); },
                  {}, ModelState::Available},
        ProbeCase{"serverError", [](ModelStandIn &s) { s.setReply("GET", QStringLiteral("/v1/models"), ModelStandIn::errorReply(500, QStringLiteral("boom"))); },
                  {}, ModelState::Unavailable},
        ProbeCase{"listingNotJson", [](ModelStandIn &s) { s.setReply("GET", QStringLiteral("/v1/models"), ModelStandIn::raw(200, "hello")); }, {}, ModelState::Unavailable}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ModelServerConfigTest, MissingOrInvalidAddressIsNotConfigured)
{
    // Blank addresses, a scheme other than HTTP and an address without a scheme are all treated
    // alike: nothing is probed as reachable, and a request fails with AssetsUnavailable instead of
    // waiting.
    for (const QString &address : {QString(), QStringLiteral("   "), QStringLiteral("ftp://127.0.0.1/v1"), QStringLiteral("127.0.0.1:8080")}) {
        ModelServerConfig config;
        config.baseUrl = address;
        ModelServerClient client(config);
        EXPECT_EQ(runCoro(client.knownState()), ModelState::NotConfigured) << address.toStdString();
        const auto answer = runCoro(client.respond(sampleRequest(), {}));
        ASSERT_TRUE(answer && !answer->hasValue());
        EXPECT_EQ(answer->error().kind, Kind::AssetsUnavailable);
    }
}

TEST(ModelServerRecovery, BackgroundProbeNoticesTheServerComingUp)
{
    ModelStandIn server;
    ASSERT_TRUE(server.listen());
    server.setReply("GET", QStringLiteral("/v1/models"), ModelStandIn::errorReply(503, QStringLiteral("Loading model")));
    ModelServerConfig config;
    config.baseUrl = server.baseUrl();
    // A short interval, so the test does not wait long for the next probe.
    config.probeIntervalMs = 100;
    ModelServerClient client(config);
    QList<ModelState> seen;
    // Connected before the event loop runs for the first probe, so its change of state is recorded
    // as well.
    QObject::connect(&client, &ModelServerClient::stateChanged, [&seen](ModelState s) { seen.append(s); });
    EXPECT_EQ(runCoro(client.knownState()), ModelState::ModelNotReady);
    // Drops the 503 reply and brings back the default ones. The test sends no request afterwards,
    // so only the repeated probe can discover the change.
    server.clearScript();
    ASSERT_TRUE(waitUntil([&client] { return client.state() == ModelState::Available; }));
    EXPECT_EQ(seen.last(), ModelState::Available);

    // A new address starts over from an unknown state.
    client.setConfig(ModelServerConfig{});
    // Read without running the event loop: the old state must be forgotten as soon as the settings
    // change.
    EXPECT_EQ(client.state(), ModelState::Unknown);
}

TEST_F(ModelServerClientTest, EmbeddingsComeBackInInputOrder)
{
    server.setHandler("POST", QStringLiteral("/v1/embeddings"), [](const ModelStandIn::Request &) {
        // Answered out of order; the index says which input each vector belongs to.
        return ModelStandIn::raw(200, R"({"data":[{"index":1,"embedding":[0,1]},{"index":0,"embedding":[1,0.5]}]})");
    });
    const auto vectors = runCoro(client->embed({QStringLiteral("問"), QStringLiteral("答")}, {}));
    ASSERT_TRUE(vectors && vectors->hasValue());
    // Sorted by index, so the vector sent second, with index 0, comes first and belongs to 問.
    EXPECT_EQ(vectors->value(), (QList<QList<double>>{{1, 0.5}, {0, 1}}));
    const auto sent = server.requests(QStringLiteral("/v1/embeddings")).first();
    EXPECT_EQ(sent.json.value(u"input").toArray(), (QJsonArray{QStringLiteral("問"), QStringLiteral("答")}));
    EXPECT_EQ(sent.json.value(u"model").toString(), QStringLiteral("standin-model"));

    // Too few vectors must fail as a whole, since a partial list would leave the caller unable to
    // tell which text has none.
    server.setHandler("POST", QStringLiteral("/v1/embeddings"), [](const ModelStandIn::Request &) {
        return ModelStandIn::embeddingList({{1, 0}}); // one vector for two texts
    });
    const auto short_ = runCoro(client->embed({QStringLiteral("a"), QStringLiteral("b")}, {}));
    ASSERT_TRUE(short_ && !short_->hasValue());
    EXPECT_EQ(short_->error().kind, Kind::DecodingFailure);
}

TEST(ModelLanguages, LocaleMatchesLanguageScriptAndRegionTheTagNames)
{
    ModelServerConfig config;
    config.baseUrl.clear();
    // The first tag names a script but no region, so it covers Taiwan and rejects Simplified
    // Chinese; the second names only a language and covers its regions.
    config.languages = {QStringLiteral("zh-Hant"), QStringLiteral("en")};
    ModelServerClient client(config);
    EXPECT_TRUE(client.supportsLocale(QLocale(QStringLiteral("zh-Hant-TW"))));
    EXPECT_FALSE(client.supportsLocale(QLocale(QStringLiteral("zh-Hans-CN"))));
    EXPECT_TRUE(client.supportsLocale(QLocale(QStringLiteral("en-US"))));
    EXPECT_FALSE(client.supportsLocale(QLocale(QStringLiteral("ja-JP"))));
    // Without a script in the tag both Chinese scripts match, and the new list applies right after
    // setConfig().
    config.languages = {QStringLiteral("zh")};
    client.setConfig(config);
    EXPECT_TRUE(client.supportsLocale(QLocale(QStringLiteral("zh-Hans-CN"))));
    EXPECT_TRUE(client.supportsLocale(QLocale(QStringLiteral("zh-Hant-TW"))));
}

} // namespace

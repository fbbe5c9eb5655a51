// The engine and its model client on their thread, reached from another thread
// as the processors reach them: a model call under way when the host goes, or
// when its model calls are ended at quit, comes back to its caller as a
// failure instead of leaving the caller waiting for ever. The model server is
// the loopback stand-in.
#include "app/model/EngineHost.h"

#include "core/ai/AIEngine.h"
#include "core/ai/ModelServerClient.h"
#include "core/foundation/EventLog.h"
#include "core/util/ThreadHop.h"
#include "modelstandin/ModelStandIn.h"

#include "Coro.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <optional>

using namespace Ostrel;
using OstrelApp::EngineHost;
using TestSupport::ModelStandIn;
using TestSupport::runCoro;
using TestSupport::waitUntil;

namespace {

// Counts the coroutine frames that were freed: one lives in each frame.
struct FrameMark
{
    int *freed;
    ~FrameMark() { ++*freed; }
};

struct Asked
{
    std::optional<Expected<AIEngine::SmokeTestResult, AIError>> answer;
    int freed = 0;
};

// The caller on this thread, started and left to run on its own as a
// processor's chain is: its frame is freed only when it finishes.
QCoro::Task<> askTheModel(AIEngine *engine, Asked &asked)
{
    FrameMark mark{&asked.freed};
    auto call = [engine] { return engine->smokeTest(); };
    asked.answer = co_await ThreadHop::call(QThread::currentThread(), engine->thread(), std::move(call));
}

std::unique_ptr<EngineHost> hostFor(const ModelStandIn &server)
{
    ModelServerConfig config;
    config.baseUrl = server.baseUrl();
    return std::make_unique<EngineHost>(config, 60, EventLog::shared());
}

void holdTheNextAnswer(ModelStandIn &server)
{
    server.queueReply("POST", QStringLiteral("/v1/chat/completions"),
                      ModelStandIn::held(ModelStandIn::chatText(QStringLiteral("太遲了"))));
}

} // namespace

TEST(EngineHostTest, ACallUnderWayFailsToItsCallerWhenTheHostGoesOrTheCallsEnd)
{
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "host destroyed" : "calls ended");
        ModelStandIn server;
        ASSERT_TRUE(server.listen());
        auto host = hostFor(server);
        ASSERT_TRUE(waitUntil([&] { return host->engine().availability().isAvailable(); }));
        holdTheNextAnswer(server);
        Asked asked;
        askTheModel(&host->engine(), asked);
        ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));

        if (destroy)
            host.reset();
        else
            host->endModelCalls();
        // The failure travels back to this thread in a later turn.
        ASSERT_TRUE(waitUntil([&] { return asked.answer.has_value(); }));
        ASSERT_FALSE(asked.answer->hasValue());
        EXPECT_EQ(asked.answer->error().kind(), AIError::Kind::Timeout);
        EXPECT_EQ(asked.freed, 1);
        EXPECT_FALSE(server.releaseHeld()); // the exchange was cut

        if (!destroy) {
            // Every later call fails at once, and none reaches the server.
            const qsizetype sent = server.requests(QStringLiteral("/v1/chat/completions")).size();
            Asked later;
            askTheModel(&host->engine(), later);
            ASSERT_TRUE(waitUntil([&] { return later.answer.has_value(); }));
            ASSERT_FALSE(later.answer->hasValue());
            EXPECT_EQ(later.answer->error().kind(), AIError::Kind::Timeout);
            EXPECT_EQ(server.requests(QStringLiteral("/v1/chat/completions")).size(), sent);
        }
    }
}

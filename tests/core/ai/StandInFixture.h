#pragma once

// A model server stand-in with a client pointed at it, available before the test
// body runs. Shared by the tests of the model layer and the engine.

#include "core/ai/ModelServerClient.h"
#include "modelstandin/ModelStandIn.h"

#include "Coro.h"

#include <gtest/gtest.h>

#include <memory>

namespace TestSupport {

class StandInFixture : public ::testing::Test
{
protected:
    static constexpr const char16_t *chatPath = u"/v1/chat/completions";

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        client = std::make_unique<Ostrel::ModelServerClient>(config());
        ASSERT_TRUE(waitUntil([this] { return client->state() == Ostrel::ModelState::Available; }));
        server.clearRequests();
    }

    // Overridden by tests that need other settings.
    virtual Ostrel::ModelServerConfig config()
    {
        Ostrel::ModelServerConfig c;
        c.baseUrl = server.baseUrl();
        return c;
    }

    QList<ModelStandIn::Request> chatRequests() const { return server.requests(QString::fromUtf16(chatPath)); }

    void queueChat(ModelStandIn::Reply reply) { server.queueReply("POST", QString::fromUtf16(chatPath), std::move(reply)); }

    ModelStandIn server;
    std::unique_ptr<Ostrel::ModelServerClient> client;
};

} // namespace TestSupport

#pragma once

// An engine over a client of the model server stand-in, with its own event log.

#include "core/ai/AIEngine.h"
#include "core/foundation/EventLog.h"

#include "QtPrinters.h"
#include "StandInFixture.h"

#include <QTemporaryDir>

namespace TestSupport {

class EngineFixture : public StandInFixture
{
protected:
    void SetUp() override
    {
        StandInFixture::SetUp();
        log = std::make_unique<Ostrel::EventLog>(logDir.path());
        engine = std::make_unique<Ostrel::AIEngine>(*client, 15.0, *log);
    }

    void TearDown() override
    {
        // Nothing may stay held: a held reply keeps a caller suspended.
        server.releaseAll();
        engine.reset();
        log.reset();
    }

    // The one chat request the test expects, or an empty record.
    ModelStandIn::Request onlyChatRequest() const
    {
        const auto requests = chatRequests();
        EXPECT_EQ(requests.size(), 1);
        return requests.isEmpty() ? ModelStandIn::Request() : requests.first();
    }

    static QString withSchema(const QString &instructions, const Ostrel::OrderedJson &schema)
    {
        return instructions + QString::fromUtf16(Ostrel::ModelServerClient::schemaLead)
               + QString::fromUtf8(schema.toJson());
    }

    QTemporaryDir logDir;
    std::unique_ptr<Ostrel::EventLog> log;
    std::unique_ptr<Ostrel::AIEngine> engine;
};

} // namespace TestSupport

// The booking turn bound to the real AIEngine over the stand-in of the local
// model server: the engine's reading reaches the dialogue under the questions'
// keys, passes the evidence filter, and a failing engine becomes the turn's note.

#include "TurnFixture.h"

#include "core/ai/AIEngine.h"
#include "core/ai/ModelServerClient.h"
#include "core/booking/EngineBookingExtractor.h"
#include "modelstandin/ModelStandIn.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace TurnDoubles;
using TestSupport::ModelStandIn;

namespace {

// Each test queues one chat reply on a local server, runs one booking turn through the real
// client, engine and extractor, then looks at the notes and the stored session. Set-up builds that
// chain from the server upwards and hands the extractor to the base fixture before the
// conversations are made. Tear-down takes the conversations and the engine apart before the base
// fixture cleans up. One test has the server answer with a reading, the other with an error, after
// which the program's own date and time conversion carries the turn.
class EngineBookingTurnTest : public TurnFixture
{
protected:
    ModelStandIn server;
    std::unique_ptr<ModelServerClient> model;
    std::unique_ptr<AIEngine> engine;
    std::unique_ptr<EngineBookingExtractor> bound;

    void SetUp() override
    {
        // The base set-up runs first because the steps below use its members, such as the log
        // given to the engine.
        TurnFixture::SetUp();
        ASSERT_TRUE(server.listen());
        ModelServerConfig config;
        config.baseUrl = server.baseUrl();
        model = std::make_unique<ModelServerClient>(config);
        // The client reaches its available state some time after construction, so the engine is
        // built only once that has happened. If the wait fails, the assertion ends the set-up and
        // the test body is not run.
        ASSERT_TRUE(TestSupport::waitUntil([this] { return model->state() == ModelState::Available; }));
        engine = std::make_unique<AIEngine>(*model, 15.0, *log);
        bound = std::make_unique<EngineBookingExtractor>(*engine);
        // The extractor is chosen before makeConversations, so the dialogue is built with the
        // engine-bound one in place.
        extractor = bound.get();
        makeConversations(QStringLiteral("小巷咖啡"));
    }

    // This also runs after a set-up that stopped halfway, when the engine pointer may still be
    // null; resetting it is then harmless. The engine holds the fixture's log, so it goes before
    // the base tear-down.
    void TearDown() override
    {
        server.releaseAll();
        conversations.reset();
        engine.reset();
        TurnFixture::TearDown();
    }

    void queueChat(ModelStandIn::Reply reply)
    {
        server.queueReply("POST", QStringLiteral("/v1/chat/completions"), std::move(reply));
    }
};

TEST_F(EngineBookingTurnTest, TheEnginesReadingDrivesTheDialogue)
{
    const BookingField &people = settings.booking.fields[0];
    const BookingField &name = settings.booking.fields[1];
    // The reply names the questions by schemaName, while the session stores answers under key, so
    // the check on the stored "3" also covers that translation. The empty strings stand for
    // questions the customer has not answered.
    queueChat(ModelStandIn::chatJson(QJsonObject{
        {QStringLiteral("date"), QStringLiteral("2025-12-21")},
        {QStringLiteral("time"), QStringLiteral("19:00")},
        {people.schemaName(), QStringLiteral("3")},
        {name.schemaName(), QStringLiteral("")},
        {settings.booking.fields[2].schemaName(), QStringLiteral("")},
        {QStringLiteral("wantsCancel"), false},
    }));
    const auto out = run(conversations->continueBooking(BookingSession(customerId, current),
                                                        QStringLiteral("明天晚上七點，3位"), customerId, settings, {},
                                                        current, true));
    EXPECT_EQ(out.kind, ProcessingOutcome::Kind::BookingStep);
    // The count is known and the name is empty, so the next step asks for the name. It is the only
    // note: date and time came from the engine, and no conversion by the program is reported.
    EXPECT_EQ(out.notes, QStringList{QStringLiteral("預約步驟 問姓名")}) << out.notes.join(u'|').toStdString();
    const BookingSession &stored = store.bookingSessions.at(customerId);
    EXPECT_EQ(stored.date, QStringLiteral("2025-12-21"));
    EXPECT_EQ(stored.time, QStringLiteral("19:00"));
    EXPECT_EQ(stored.values.value(people.key()), QStringLiteral("3"));
    EXPECT_EQ(server.requests(QStringLiteral("/v1/chat/completions")).size(), 1);
}

TEST_F(EngineBookingTurnTest, AFailingEngineLeavesANoteAndTheDialogueGoesOn)
{
    queueChat(ModelStandIn::errorReply(500, QStringLiteral("boom")));
    const auto out = run(conversations->continueBooking(BookingSession(customerId, current),
                                                        QStringLiteral("後天中午想訂位"), customerId, settings, {},
                                                        current, true));
    // Fatal on purpose, as the lines below index into the list.
    ASSERT_EQ(out.notes.size(), 4) << out.notes.join(u'|').toStdString();
    EXPECT_TRUE(out.notes[0].startsWith(QStringLiteral("預約欄位抽取失敗："))) << out.notes[0].toStdString();
    EXPECT_GT(out.notes[0].size(), QStringLiteral("預約欄位抽取失敗：").size()) << "with the engine's description";
    // After the failure the notes follow in a fixed order: date, time, next step. The day after
    // tomorrow becomes 2025-12-22 and noon becomes 12:00; the message has no party size, so that
    // is asked next. The extra parentheses keep the commas inside the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(out.notes.mid(1), (QStringList{QStringLiteral("日期由程式換算：2025-12-22"),
                                             QStringLiteral("時間由程式換算：12:00"), QStringLiteral("預約步驟 問人數")}));
    EXPECT_EQ(store.bookingSessions.at(customerId).date, QStringLiteral("2025-12-22"));
    EXPECT_EQ(store.bookingSessions.at(customerId).time, QStringLiteral("12:00"));
}

} // namespace

#include "core/util/Waits.h"

#include "Coro.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Ostrel;
using namespace std::chrono_literals;
using TestSupport::runCoro;
using TestSupport::waitUntil;

namespace {

// Counts the coroutine frames that were freed: one lives in each frame.
struct FrameMark
{
    int *freed;
    ~FrameMark() { ++*freed; }
};

struct Outcome
{
    std::optional<bool> result;
    int freed = 0;
};

// Started and left to run on its own, as an owner starts its loops: the frame
// is freed only when the coroutine finishes.
QCoro::Task<> record(QCoro::Task<bool> wait, Outcome &outcome)
{
    FrameMark mark{&outcome.freed};
    outcome.result = co_await wait;
}

// A server that accepts connections and never answers: its requests stay open.
class SilentServer
{
public:
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                socket->setParent(&m_server);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
};

} // namespace

TEST(WaitsTest, EndResumesEveryPendingWaitAtOnceAndFreesTheFrames)
{
    SilentServer server;
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(server.url()));
    QObject sender;

    auto waits = std::make_unique<Waits>();
    Outcome sleeping, replying, signalled;
    record(waits->sleep(1h), sleeping);
    record(waits->reply(reply), replying);
    record(waits->signal(&sender, &QObject::objectNameChanged, 1h), signalled);
    const Waits::Watch watch = waits->watch();
    EXPECT_FALSE(watch.ended());
    EXPECT_FALSE(sleeping.result.has_value());

    // No turn of the event loop: the owner's destructor cannot wait for one.
    waits->end();
    EXPECT_TRUE(watch.ended());
    for (const Outcome *outcome : {&sleeping, &replying, &signalled}) {
        EXPECT_EQ(outcome->result, std::optional<bool>(false));
        EXPECT_EQ(outcome->freed, 1);
    }

    // What would have ended the waits later finds no one: nothing is resumed twice.
    sender.setObjectName(QStringLiteral("late"));
    reply->abort();
    waits.reset();
    EXPECT_TRUE(watch.ended());
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(replying.freed, 1);
    EXPECT_EQ(signalled.freed, 1);
}

TEST(WaitsTest, DestroyingTheOwnerEndsItsWaits)
{
    Outcome sleeping;
    {
        Waits waits;
        record(waits.sleep(1h), sleeping);
    }
    EXPECT_EQ(sleeping.result, std::optional<bool>(false));
    EXPECT_EQ(sleeping.freed, 1);
}

TEST(WaitsTest, WaitsBegunAfterTheEndReturnAtOnce)
{
    Waits waits;
    waits.end();
    QObject sender;
    Outcome sleeping, signalled;
    record(waits.sleep(1h), sleeping);
    record(waits.signal(&sender, &QObject::objectNameChanged, 1h), signalled);
    EXPECT_EQ(sleeping.result, std::optional<bool>(false));
    EXPECT_EQ(signalled.result, std::optional<bool>(false));
    EXPECT_EQ(sleeping.freed + signalled.freed, 2);
}

TEST(WaitsTest, OrdinaryWakeUpsComeTrueInALaterTurnOfTheLoop)
{
    Waits waits;

    EXPECT_EQ(runCoro(waits.sleep(0ms)), std::optional<bool>(true));

    QObject sender;
    Outcome signalled;
    record(waits.signal(&sender, &QObject::objectNameChanged, 1h), signalled);
    sender.setObjectName(QStringLiteral("now"));
    // Not inside the emission: the waiting coroutine may destroy the sender.
    EXPECT_FALSE(signalled.result.has_value());
    EXPECT_TRUE(waitUntil([&] { return signalled.freed == 1; }));
    EXPECT_EQ(signalled.result, std::optional<bool>(true));

    // A signal that never comes: the time-out ends the wait like the signal.
    EXPECT_EQ(runCoro(waits.signal(&sender, &QObject::objectNameChanged, 10ms)), std::optional<bool>(true));

    // A sender destroyed meanwhile ends the wait too.
    auto doomed = std::make_unique<QObject>();
    Outcome orphaned;
    record(waits.signal(doomed.get(), &QObject::objectNameChanged, 1h), orphaned);
    doomed.reset();
    EXPECT_TRUE(waitUntil([&] { return orphaned.freed == 1; }));
    EXPECT_EQ(orphaned.result, std::optional<bool>(true));
    EXPECT_FALSE(waits.ended());
}

// Back-offs and retry delays are what they say: a pause never ends before its
// duration (a coarse timer may fire up to a twentieth early).
TEST(WaitsTest, APauseNeverEndsBeforeItsDuration)
{
    Waits waits;
    for (const auto duration : {97ms, 250ms, 600ms}) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(runCoro(waits.sleep(duration)), std::optional<bool>(true));
        EXPECT_GE(clock.elapsed(), duration.count()) << duration.count() << " ms";
    }
}

TEST(WaitsTest, ARepliesWaitEndsWhenItFinishesOrIsDeleted)
{
    SilentServer server;
    QNetworkAccessManager network;
    Waits waits;

    QNetworkReply *aborted = network.get(QNetworkRequest(server.url()));
    Outcome finished;
    record(waits.reply(aborted), finished);
    aborted->abort();
    EXPECT_TRUE(waitUntil([&] { return finished.freed == 1; }));
    EXPECT_EQ(finished.result, std::optional<bool>(true));
    EXPECT_TRUE(aborted->isFinished());
    delete aborted;

    // Deleted without finished(): the waiter is told through its QPointer.
    QPointer<QNetworkReply> deleted = network.get(QNetworkRequest(server.url()));
    Outcome gone;
    record(waits.reply(deleted.data()), gone);
    delete deleted.data();
    EXPECT_TRUE(waitUntil([&] { return gone.freed == 1; }));
    EXPECT_EQ(gone.result, std::optional<bool>(true));
    EXPECT_TRUE(deleted.isNull());
}

TEST(WaitsTest, AnOwnerDestroyedByOneResumedCoroutineEndsTheOthers)
{
    auto waits = std::make_unique<Waits>();
    Outcome other;
    record(waits->sleep(1h), other);
    auto ending = [](std::unique_ptr<Waits> &owner) -> QCoro::Task<bool> {
        auto sleeping = owner->sleep(0ms);
        const bool slept = co_await sleeping;
        owner.reset(); // the owner goes in the continuation of one of its waits
        co_return slept;
    };
    EXPECT_EQ(runCoro(ending(waits)), std::optional<bool>(true));
    EXPECT_EQ(other.result, std::optional<bool>(false));
    EXPECT_EQ(other.freed, 1);
}

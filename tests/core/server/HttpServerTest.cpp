#include "core/server/HttpServer.h"

#include "Coro.h"
#include "LoopbackClient.h"

#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

using namespace Ostrel;
using TestSupport::LoopbackClient;

namespace {

const QString serverThreadName = QStringLiteral("test-network");

// Requests whose answers the test gives, from any thread.
class Held
{
public:
    void take(const QByteArray &body, HttpReply reply)
    {
        QMutexLocker l(&m_lock);
        m_held.append({body, QThread::currentThread(), std::move(reply)});
    }
    qsizetype count() const
    {
        QMutexLocker l(&m_lock);
        return m_held.size();
    }
    // Answers every held request whose body is `body` with its body.
    void answer(const QByteArray &body) const
    {
        QMutexLocker l(&m_lock);
        for (const Entry &entry : m_held) {
            if (entry.body == body)
                entry.reply.send(HttpResponse::empty(200).withBody(entry.body));
        }
    }
    QSet<QThread *> threads() const
    {
        QMutexLocker l(&m_lock);
        QSet<QThread *> out;
        for (const Entry &entry : m_held)
            out.insert(entry.thread);
        return out;
    }
    QList<HttpReply> replies() const
    {
        QMutexLocker l(&m_lock);
        QList<HttpReply> out;
        for (const Entry &entry : m_held)
            out.append(entry.reply);
        return out;
    }

private:
    struct Entry
    {
        QByteArray body;
        QThread *thread = nullptr;
        HttpReply reply;
    };
    mutable QMutex m_lock;
    QList<Entry> m_held;
};

// A worker's handler that waits until the test lets it go.
struct Gate
{
    QSemaphore entered;
    QSemaphore release;
};

// The server on a thread of its own, as the webhook server runs it.
class ServerThread final : public QThread
{
public:
    explicit ServerThread(HttpApplication app) : m_app(std::move(app)) { setObjectName(serverThreadName); }
    ~ServerThread() override
    {
        quit();
        wait();
    }

    quint16 begin()
    {
        start();
        m_ready.acquire();
        return m_port;
    }

    // Runs `work` on the server's thread with the server, and waits for it.
    void onServer(const std::function<void(HttpServer &)> &work)
    {
        QMetaObject::invokeMethod(m_context, [&] { work(*m_server); }, Qt::BlockingQueuedConnection);
    }
    int connectionCount()
    {
        int count = -1;
        onServer([&](HttpServer &server) { count = server.connectionCount(); });
        return count;
    }

protected:
    void run() override
    {
        QObject context;
        HttpServer server(std::move(m_app));
        m_port = server.listen() ? server.serverPort() : 0;
        m_server = &server;
        m_context = &context;
        m_ready.release();
        exec();
        m_server = nullptr;
    }

private:
    HttpApplication m_app;
    QSemaphore m_ready;
    quint16 m_port = 0;
    HttpServer *m_server = nullptr;
    QObject *m_context = nullptr;
};

class HttpServerTest : public ::testing::Test
{
protected:
    // GET /who: the serving thread's address and name. POST /later: held
    // until the test answers. POST /echo: the body back, answered later from
    // another thread. GET /worker: on a worker, behind the gate.
    HttpApplication application(int networkThreads, int maxConnections = 64)
    {
        HttpApplication app;
        app.settings.networkThreads = networkThreads;
        app.settings.maxConnections = maxConnections;
        app.settings.headerTimeout = std::chrono::milliseconds(10000);
        app.settings.serverName = "test";
        HttpRoute who;
        who.onRequest = [](HttpExchange &) {
            QThread *thread = QThread::currentThread();
            return HttpResponse::empty(200).withBody(QByteArray::number(quintptr(thread)) + ' '
                                                     + thread->objectName().toUtf8());
        };
        app.router.add("GET", QStringLiteral("who"), who);
        HttpRoute later;
        later.onRequestLater = [held = m_held](HttpExchange &e, HttpReply reply) { held->take(e.request.body, reply); };
        app.router.add("POST", QStringLiteral("later"), later);
        HttpRoute echo;
        echo.onRequestLater = [pool = m_pool](HttpExchange &e, HttpReply reply) {
            pool->start([body = e.request.body, reply] { reply.send(HttpResponse::empty(200).withBody(body)); });
        };
        app.router.add("POST", QStringLiteral("echo"), echo);
        HttpRoute worker;
        worker.concurrent = true;
        worker.onRequest = [gate = m_gate](HttpExchange &) {
            gate->entered.release();
            gate->release.acquire();
            return HttpResponse::empty(200);
        };
        app.router.add("GET", QStringLiteral("worker"), worker);
        return app;
    }

    quint16 startServer(int networkThreads, int maxConnections = 64)
    {
        m_server = std::make_unique<ServerThread>(application(networkThreads, maxConnections));
        return m_server->begin();
    }

    static QByteArray get(const char *path) { return QByteArray("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

    std::shared_ptr<Held> m_held = std::make_shared<Held>();
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    std::shared_ptr<QThreadPool> m_pool = std::make_shared<QThreadPool>();
    std::unique_ptr<ServerThread> m_server;
};

// Every network thread takes its share of the connections, and a connection
// that ends gives its slot back on whichever thread it was served.
TEST_F(HttpServerTest, EveryNetworkThreadServesItsShareOfTheConnections)
{
    for (const int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        const int perThread = 2;
        const quint16 port = startServer(threads, threads * perThread);
        ASSERT_NE(port, 0);
        std::vector<LoopbackClient> clients(threads * perThread);
        QHash<QByteArray, int> served; // thread address to connections
        for (auto &client : clients) {
            ASSERT_TRUE(client.connect(port));
            client.send(get("/who"));
            const auto answer = client.read();
            ASSERT_TRUE(answer);
            ASSERT_EQ(answer->status, 200);
            const QList<QByteArray> parts = answer->body.split(' ');
            ASSERT_EQ(parts.size(), 2);
            EXPECT_EQ(QString::fromUtf8(parts[1]), serverThreadName);
            ++served[parts[0]];
        }
        EXPECT_EQ(served.size(), threads);
        for (const int count : std::as_const(served))
            EXPECT_EQ(count, perThread);
        EXPECT_EQ(m_server->connectionCount(), threads * perThread);

        // Closed, and the cap's worth opened again, round after round: each
        // connection gives its slot back on the thread that served it, so
        // none is refused.
        for (int round = 0; round < 5; ++round) {
            clients.clear();
            ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server->connectionCount() == 0; })) << round;
            clients.resize(threads * perThread);
            for (auto &client : clients) {
                ASSERT_TRUE(client.connect(port));
                client.send(get("/who"));
                const auto answer = client.read();
                ASSERT_TRUE(answer) << round;
                EXPECT_EQ(answer->status, 200);
            }
        }
        clients.clear();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server->connectionCount() == 0; }));
        m_server.reset();
    }
}

// Answers that come later, from another thread and in another order, reach
// the connection they belong to on each network thread; a second answer to
// the same request is dropped, and the connection carries its next request.
TEST_F(HttpServerTest, AnswersThatComeLaterReachTheirOwnConnectionOnEveryThread)
{
    const quint16 port = startServer(3);
    std::vector<LoopbackClient> clients(6);
    for (size_t i = 0; i < clients.size(); ++i) {
        ASSERT_TRUE(clients[i].connect(port));
        clients[i].send(LoopbackClient::request("POST", "/later", QByteArray("c" + QByteArray::number(qulonglong(i)))));
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_held->count() == 6; }));
    EXPECT_EQ(m_held->threads().size(), 3);
    std::thread([&] {
        for (int i = 5; i >= 0; --i)
            m_held->answer("c" + QByteArray::number(i));
    }).join();
    for (size_t i = 0; i < clients.size(); ++i) {
        const auto answer = clients[i].read();
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "c" + QByteArray::number(qulonglong(i)));
    }
    // Answered twice: the second goes nowhere, and the next request waits for
    // its own answer.
    std::thread([&] {
        for (const HttpReply &reply : m_held->replies())
            reply.send(HttpResponse::empty(500));
    }).join();
    clients[4].send(LoopbackClient::request("POST", "/later", "next"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_held->count() == 7; }));
    EXPECT_FALSE(clients[4].read(300));
    m_held->answer("next");
    const auto next = clients[4].read();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(next->body, "next");
}

// At the cap, the connection idle the longest makes room, whichever network
// thread serves it; with none idle, the newcomer is refused.
TEST_F(HttpServerTest, TheCapClosesTheLongestIdleOnAnyThread)
{
    struct Case
    {
        const char *name;
        bool firstIdleFirst; // the first connection (the server's own thread) went idle before the second
    };
    for (const Case &c : {Case{"oldest on the listener's thread", true}, Case{"oldest on the other thread", false}}) {
        SCOPED_TRACE(c.name);
        const quint16 port = startServer(2, 2);
        LoopbackClient first;
        LoopbackClient second;
        ASSERT_TRUE(first.connect(port));
        ASSERT_TRUE(second.connect(port));
        LoopbackClient &earlier = c.firstIdleFirst ? first : second;
        LoopbackClient &later = c.firstIdleFirst ? second : first;
        earlier.send(get("/who"));
        const auto earlierAnswer = earlier.read();
        ASSERT_TRUE(earlierAnswer);
        // A whole millisecond later at least, so the two are told apart.
        QThread::msleep(20);
        later.send(get("/who"));
        const auto laterAnswer = later.read();
        ASSERT_TRUE(laterAnswer);
        EXPECT_NE(earlierAnswer->body, laterAnswer->body) << "both on one thread";

        LoopbackClient third;
        ASSERT_TRUE(third.connect(port));
        third.send(get("/who"));
        EXPECT_EQ(third.read()->status, 200);
        EXPECT_TRUE(earlier.waitClosed());
        later.send(get("/who"));
        const auto again = later.read();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 200);

        // Two newcomers in the middle of a head push out the two idle ones;
        // with both slots busy so, a third newcomer is refused.
        std::vector<LoopbackClient> busy(2);
        for (auto &client : busy) {
            ASSERT_TRUE(client.connect(port));
            client.send("GET /who HTTP/1.1\r\nX-Slow:");
        }
        EXPECT_TRUE(later.waitClosed());
        EXPECT_TRUE(third.waitClosed());
        LoopbackClient refused;
        ASSERT_TRUE(refused.connect(port));
        refused.send(get("/who"));
        EXPECT_FALSE(refused.read(1000));
        EXPECT_TRUE(refused.waitClosed());
        busy[1].send(" 1\r\n\r\n");
        EXPECT_EQ(busy[1].read()->status, 200);
        m_server.reset();
    }
}

// The server stops while requests are under way on every network thread and
// on a worker: every connection is closed, the worker's handler finishes
// first, and the answers that come after the server has gone find nothing.
TEST_F(HttpServerTest, StoppingWithRequestsInFlightOnEveryThread)
{
    const quint16 port = startServer(2);
    std::vector<LoopbackClient> clients(4);
    for (size_t i = 0; i < clients.size(); ++i) {
        ASSERT_TRUE(clients[i].connect(port));
        clients[i].send(LoopbackClient::request("POST", "/later", QByteArray("s" + QByteArray::number(qulonglong(i)))));
    }
    LoopbackClient onWorker;
    ASSERT_TRUE(onWorker.connect(port));
    onWorker.send(get("/worker"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_held->count() == 4; }));
    EXPECT_EQ(m_held->threads().size(), 2);
    ASSERT_TRUE(m_gate->entered.tryAcquire(1, 5000));
    // Half the answers come while the server stops.
    std::thread answering([&] {
        m_held->answer("s0");
        m_held->answer("s3");
    });
    std::thread stopping([&] { m_server.reset(); });
    for (auto &client : clients)
        EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(onWorker.waitClosed());
    m_gate->release.release();
    stopping.join();
    answering.join();
    // The rest after it is gone.
    for (const QByteArray body : {"s0", "s1", "s2", "s3"})
        m_held->answer(body);
}

// Many connections at once, with requests answered on the network thread
// and later from other threads, some connections closing after an answer:
// every request gets its own answer, and none is lost.
TEST_F(HttpServerTest, NothingAcceptedIsLostOnManyThreads)
{
    const quint16 port = startServer(3);
    constexpr int clients = 12;
    constexpr int perClient = 60;
    std::atomic<int> answered = 0;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            LoopbackClient client;
            for (int i = 0; i < perClient; ++i) {
                if (!client.isConnected() && !client.connect(port)) {
                    ++wrong;
                    return;
                }
                const QByteArray body = QByteArray::number(c) + '-' + QByteArray::number(i);
                const bool closing = i % 10 == 9;
                const bool now = i % 3 == 0;
                if (now)
                    client.send(closing ? QByteArray("GET /who HTTP/1.1\r\nConnection: close\r\n\r\n") : get("/who"));
                else
                    client.send(LoopbackClient::request("POST", "/echo", body,
                                                        closing ? QList<std::pair<QByteArray, QByteArray>>{{"Connection", "close"}}
                                                                : QList<std::pair<QByteArray, QByteArray>>{}));
                const auto answer = client.read();
                if (answer && answer->status == 200 && (now || answer->body == body))
                    ++answered;
                else
                    ++wrong;
                if (closing)
                    client.close();
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(answered, clients * perClient);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server->connectionCount() == 0; }));
}

} // namespace

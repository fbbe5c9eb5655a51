#include "core/server/WebhookServer.h"

#include "core/line/LineSignature.h"
#include "core/processor/WebhookJournal.h"

#include "Coro.h"
#include "HttpStandIn.h"
#include "LineWebhookEvents.h"
#include "LoopbackClient.h"
#include "TempHome.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QPromise>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <QCoro/QCoroFuture>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

// Readable failure messages for texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace Ostrel;
using TestSupport::LoopbackClient;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

namespace {

const QString accountA = QStringLiteral("aaaa0001");
const QString accountB = QStringLiteral("bbbb0002");
const QString secretA = QStringLiteral("secret-of-a");
const QString secretB = QStringLiteral("secret-of-b");

QByteArray eventsBody(const QStringList &eventIds)
{
    QJsonArray events;
    for (const QString &id : eventIds)
        events.append(TestSupport::TextMessageEvent::bare(id).toJson());
    return TestSupport::webhookBody(events);
}

// A valid webhook body with no events, padded to exactly `size` bytes.
QByteArray paddedEmptyBody(qsizetype size)
{
    const QByteArray head = R"({"destination":")";
    const QByteArray tail = R"(","events":[]})";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

Headers signedWith(const QByteArray &body, const QString &secret)
{
    return {{"X-Line-Signature", LineSignature::compute(body, secret).toLatin1()}};
}

// What the accounts' hooks and handlers saw, from the server's threads.
struct Recorder
{
    mutable QMutex lock;
    QList<std::pair<QByteArray, std::optional<QString>>> forwarded;
    QList<std::pair<QString, QStringList>> handled; // account, event ids

    qsizetype forwardCount() const
    {
        QMutexLocker l(&lock);
        return forwarded.size();
    }
    qsizetype handledCount() const
    {
        QMutexLocker l(&lock);
        return handled.size();
    }
    QList<std::pair<QString, QStringList>> handledCopy() const
    {
        QMutexLocker l(&lock);
        return handled;
    }
};

struct AccountConfig
{
    std::optional<QString> secret;
};

WebhookServer::Hardening quick()
{
    WebhookServer::Hardening h;
    h.headerTimeout = std::chrono::milliseconds(3000);
    h.bodyTimeout = std::chrono::milliseconds(3000);
    h.writeTimeout = std::chrono::milliseconds(3000);
    h.warningBurst = 1000;
    return h;
}

class WebhookServerTest : public TestSupport::TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        m_log = std::make_unique<EventLog>(path(QStringLiteral("logs")));
        m_accounts.insert(accountA, {secretA});
        m_accounts.insert(accountB, {secretB});
        m_accounts.insert(QStringLiteral("nosecret"), {std::nullopt});
        m_accounts.insert(QStringLiteral("emptysecret"), {QString()});
    }

    void TearDown() override
    {
        m_server.reset();
        m_log.reset();
        TempHome::TearDown();
    }

    WebhookResolver resolver()
    {
        return [this](const std::optional<QString> &account) -> std::optional<WebhookTarget> {
            QMutexLocker locker(&m_lock);
            const QString id = account ? *account : m_defaultAccount.value_or(QString());
            if (!m_accounts.contains(id))
                return std::nullopt;
            WebhookTarget target;
            target.secret = m_secretReaders.contains(id) ? m_secretReaders.value(id)
                                                         : fixedSecret(m_accounts.value(id).secret);
            target.handle = [this, id](LineWebhookBody body) -> QCoro::Task<void> {
                return handle(id, std::move(body));
            };
            target.forward = [this](const QByteArray &body, const std::optional<QString> &signature) {
                {
                    QMutexLocker l(&m_recorder.lock);
                    m_recorder.forwarded.append({body, signature});
                }
                if (m_onForward)
                    m_onForward(body);
            };
            if (m_intake) {
                target.intake = [this, id](const LineWebhookBody &body) { return m_intake(id, body); };
            }
            if (m_intakeThen) {
                target.intakeThen = [this, id](const LineWebhookBody &body, WebhookTarget::IntakeDone done) {
                    m_intakeThen(id, body, std::move(done));
                };
                // An account with a reader of its own stands for one whose
                // secret is not in the keychain cache.
                const bool atHand = !m_secretReaders.contains(id);
                const std::optional<QString> secret = m_accounts.value(id).secret;
                target.cachedSecret = [atHand, secret]() -> std::optional<std::optional<QString>> {
                    if (!atHand)
                        return std::nullopt;
                    return std::optional<std::optional<QString>>(std::in_place, secret);
                };
            }
            return target;
        };
    }

    // The default handler records the event ids; tests may put a gate in front.
    virtual QCoro::Task<void> handle(QString account, LineWebhookBody body)
    {
        QStringList ids;
        for (const LineEvent &e : body.events)
            ids.append(e.webhookEventId.value_or(QString()));
        {
            QMutexLocker l(&m_recorder.lock);
            m_recorder.handled.append({account, ids});
        }
        co_return;
    }

    void startServer(WebhookServer::Hardening hardening = quick())
    {
        m_server = std::make_unique<WebhookServer>(0, resolver(), *m_log, hardening);
        const auto result = TestSupport::runCoro(m_server->start());
        ASSERT_TRUE(result && result->hasValue()) << (result && !result->hasValue() ? result->error().message.toStdString() : "");
        ASSERT_TRUE(m_server->isRunning());
    }

    void setDefaultAccount(std::optional<QString> id)
    {
        QMutexLocker locker(&m_lock);
        m_defaultAccount = std::move(id);
    }

    std::optional<LoopbackClient::Response> send(const QByteArray &bytes)
    {
        LoopbackClient client;
        EXPECT_TRUE(client.connect(m_server->port()));
        client.send(bytes);
        return client.read();
    }

    std::optional<LoopbackClient::Response> post(const QByteArray &target, const QByteArray &body,
                                                 const Headers &headers = {})
    {
        return send(LoopbackClient::request("POST", target, body, headers));
    }

    QStringList messages(LogLevel level, const QString &category = QStringLiteral("webhook")) const
    {
        QStringList out;
        for (const LogEntry &e : m_log->recentEntries()) {
            if (e.level == level && e.category == category)
                out.append(e.message);
        }
        return out;
    }

    // The check of the body that holds "SLOW" (its forwarding hook) held until
    // released: a slow check. Set before the server starts.
    struct HeldCheck
    {
        std::atomic<bool> started = false;
        QSemaphore release;
    };
    void holdTheSlowBody(HeldCheck &held)
    {
        m_onForward = [&held](const QByteArray &body) {
            if (body.contains("SLOW")) {
                held.started = true;
                held.release.acquire();
            }
        };
    }

    std::unique_ptr<EventLog> m_log;
    std::unique_ptr<WebhookServer> m_server;
    Recorder m_recorder;
    QMutex m_lock;
    QHash<QString, AccountConfig> m_accounts;
    std::optional<QString> m_defaultAccount;
    std::function<void(const QByteArray &)> m_onForward; // set before the server starts
    // Readers that stand in for the keyring of an account, set before the server starts.
    QHash<QString, WebhookTarget::SecretReader> m_secretReaders;
    // The accounts' durable intake, when set (before the server starts).
    std::function<bool(const QString &account, const LineWebhookBody &body)> m_intake;
    // The accounts' intake that answers later, when set (before the server
    // starts); the secrets of the accounts without a reader of their own are
    // then known without waiting.
    std::function<void(const QString &account, const LineWebhookBody &body, WebhookTarget::IntakeDone done)>
        m_intakeThen;

    // An intake that answers later and at once, recording what it took like
    // the default handler, and on which thread.
    void recordingIntakeThen()
    {
        m_intakeThen = [this](const QString &account, const LineWebhookBody &body, WebhookTarget::IntakeDone done) {
            QStringList ids;
            for (const LineEvent &e : body.events)
                ids.append(e.webhookEventId.value_or(QString()));
            {
                QMutexLocker l(&m_recorder.lock);
                m_recorder.handled.append({account, ids});
                m_intakeThreads.insert(ids.value(0), QThread::currentThread()->objectName());
            }
            done(true);
        };
    }
    QString intakeThread(const QString &firstId) const
    {
        QMutexLocker l(&m_recorder.lock);
        return m_intakeThreads.value(firstId);
    }
    QHash<QString, QString> m_intakeThreads; // first event id to the thread's name, under m_recorder.lock

    void answersEveryRowOfTheWebhookTable();
    void concurrentIntakeLosesAndDoublesNothing(const std::shared_ptr<WebhookJournal> &journal);

    // Starts the server with an account whose secret read blocks until it is
    // let go, and posts one body ("E-waiting") for it; meanwhile a body of
    // another account ("E-other") and the health check must be answered and
    // the waiting body not. Gives the waiting body's answer, once the read has
    // been let go.
    std::optional<LoopbackClient::Response> postBehindAStalledSecret()
    {
        const QString stalling = QStringLiteral("cccc0003");
        QSemaphore entered;
        QSemaphore release;
        m_accounts.insert(stalling, {secretA});
        m_secretReaders.insert(stalling, [&]() -> std::optional<QString> {
            entered.release();
            release.acquire();
            return secretA;
        });
        startServer();

        const QByteArray waiting = eventsBody({QStringLiteral("E-waiting")});
        std::optional<LoopbackClient::Response> waitingResponse;
        std::atomic<bool> answered = false;
        std::thread first([&] {
            waitingResponse = post("/webhook/" + stalling.toLatin1(), waiting, signedWith(waiting, secretA));
            answered = true;
        });
        // EXPECT, not ASSERT: the thread is let go and joined whatever happens.
        EXPECT_TRUE(entered.tryAcquire(1, 5000)) << "the secret was never asked for";

        const QByteArray other = eventsBody({QStringLiteral("E-other")});
        const auto otherResponse = post("/webhook/aaaa0001", other, signedWith(other, secretA));
        EXPECT_TRUE(otherResponse && otherResponse->status == 200);
        const auto health = send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_TRUE(health && health->status == 200);
        EXPECT_FALSE(answered) << "answered before its secret was read";
        release.release();
        first.join();
        return waitingResponse;
    }
};

const QString serverThread = QStringLiteral("webhook-server");

// The intake's answers held until the test gives them, from any thread.
class HeldIntakes
{
public:
    void take(const LineWebhookBody &body, WebhookTarget::IntakeDone done)
    {
        QMutexLocker l(&m_lock);
        m_held.append({body.events.value(0).webhookEventId.value_or(QString()),
                       QThread::currentThread()->objectName(), std::move(done)});
    }
    qsizetype count() const
    {
        QMutexLocker l(&m_lock);
        return m_held.size();
    }
    // A copy of the answer of the request whose first event is `id`.
    WebhookTarget::IntakeDone done(const QString &id) const
    {
        QMutexLocker l(&m_lock);
        for (const Held &held : m_held) {
            if (held.id == id)
                return held.done;
        }
        ADD_FAILURE() << "no intake of " << id.toStdString();
        return [](bool) {};
    }
    QString thread(const QString &id) const
    {
        QMutexLocker l(&m_lock);
        for (const Held &held : m_held) {
            if (held.id == id)
                return held.thread;
        }
        return {};
    }

private:
    struct Held
    {
        QString id;
        QString thread;
        WebhookTarget::IntakeDone done;
    };
    mutable QMutex m_lock;
    QList<Held> m_held;
};

QByteArray signedRequest(const QByteArray &target, const QByteArray &body, const QString &secret)
{
    return LoopbackClient::request("POST", target, body, signedWith(body, secret));
}

// Events padded to well over what the server's thread verifies itself.
QByteArray largeEventsBody(const QStringList &eventIds)
{
    const QByteArray body = eventsBody(eventIds);
    return body.left(body.size() - 1) + ",\"padding\":\"" + QByteArray(300 * 1024, 'p') + "\"}";
}

TEST_F(WebhookServerTest, AnswersEveryRowOfTheWebhookTable)
{
    answersEveryRowOfTheWebhookTable();
}

// The same checks and answers when the events go to an intake that answers
// later, most of them on the server's thread.
TEST_F(WebhookServerTest, AnswersEveryRowOfTheWebhookTableThroughAnIntakeThatAnswersLater)
{
    recordingIntakeThen();
    answersEveryRowOfTheWebhookTable();
    EXPECT_EQ(intakeThread(QStringLiteral("E1")), serverThread);
}

void WebhookServerTest::answersEveryRowOfTheWebhookTable()
{
    startServer();
    const QByteArray events = eventsBody({QStringLiteral("E1")});
    const QByteArray notJson = "this is not json";
    const QByteArray noEvents = R"({"destination":"U0","events":[]})";
    const QByteArray exactlyMax = paddedEmptyBody(WebhookServer::maxBodyBytes);
    const QByteArray oneMore = paddedEmptyBody(WebhookServer::maxBodyBytes + 1);

    struct Case
    {
        const char *name;
        QByteArray target;
        QByteArray body;
        Headers headers;
        int status;
        QString warning; // empty: no warning at all
        bool forwarded;
        bool handled;
    };
    const Case cases[] = {
        {"default route without a default account", "/webhook", events, signedWith(events, secretA), 404,
         QStringLiteral("收到未知帳號的 webhook：(預設)"), false, false},
        {"unknown account", "/webhook/zzzz9999", events, signedWith(events, secretA), 404,
         QStringLiteral("收到未知帳號的 webhook：zzzz9999"), false, false},
        {"body one byte over the cap", "/webhook/aaaa0001", oneMore, signedWith(oneMore, secretA), 413, {}, false,
         false},
        {"account without secret", "/webhook/nosecret", events, signedWith(events, secretA), 401,
         QStringLiteral("收到 webhook 但帳號尚未設定 Channel Secret"), false, false},
        {"account with empty secret, unsigned", "/webhook/emptysecret", events, {}, 401,
         QStringLiteral("收到 webhook 但帳號尚未設定 Channel Secret"), false, false},
        {"no signature header", "/webhook/aaaa0001", events, {}, 401,
         QStringLiteral("簽章驗證失敗，丟棄請求（%1 bytes）").arg(events.size()), false, false},
        {"signature of another secret", "/webhook/aaaa0001", events, signedWith(events, secretB), 401,
         QStringLiteral("簽章驗證失敗，丟棄請求（%1 bytes）").arg(events.size()), false, false},
        {"the right signature twice", "/webhook/aaaa0001", events,
         signedWith(events, secretA) + signedWith(events, secretA), 401,
         QStringLiteral("簽章驗證失敗，丟棄請求（%1 bytes）").arg(events.size()), false, false},
        {"a wrong signature before the right one", "/webhook/aaaa0001", events,
         signedWith(events, secretB) + signedWith(events, secretA), 401,
         QStringLiteral("簽章驗證失敗，丟棄請求（%1 bytes）").arg(events.size()), false, false},
        {"signature followed by white space", "/webhook/aaaa0001", noEvents,
         {{"X-Line-Signature", LineSignature::compute(noEvents, secretA).toLatin1() + " \t"}}, 200, {}, true, false},
        {"signed body that is no webhook body", "/webhook/aaaa0001", notJson, signedWith(notJson, secretA), 200,
         QStringLiteral("無法解析 webhook 內容"), true, false},
        {"signed verification request without events", "/webhook/aaaa0001", noEvents,
         signedWith(noEvents, secretA), 200, {}, true, false},
        {"signed body of exactly the cap", "/webhook/aaaa0001", exactlyMax, signedWith(exactlyMax, secretA), 200, {},
         true, false},
        {"signed events", "/webhook/aaaa0001", events, signedWith(events, secretA), 200, {}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype logged = m_log->recentEntries().size();
        const qsizetype forwardedBefore = m_recorder.forwardCount();
        const qsizetype handledBefore = m_recorder.handledCount();
        const auto response = post(c.target, c.body, c.headers);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->reason, HttpResponse::reasonPhrase(c.status));
        EXPECT_EQ(response->header("Content-Length"), QByteArray("0"));
        EXPECT_TRUE(response->body.isEmpty());
        EXPECT_EQ(response->header("Server"), QByteArray("Vorsk"));

        const auto entries = m_log->recentEntries().mid(logged);
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(entries.isEmpty()) << entries.value(0).message.toStdString();
        } else {
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries[0].level, LogLevel::Warning);
            EXPECT_EQ(entries[0].category, QStringLiteral("webhook"));
            EXPECT_EQ(entries[0].message, c.warning);
        }
        EXPECT_EQ(m_recorder.forwardCount() - forwardedBefore, c.forwarded ? 1 : 0);
        if (c.forwarded) {
            QMutexLocker l(&m_recorder.lock);
            EXPECT_EQ(m_recorder.forwarded.last().first, c.body); // byte for byte
            // The signature as sent, without the white space around the header value.
            EXPECT_EQ(m_recorder.forwarded.last().second,
                      std::optional<QString>(QString::fromLatin1(c.headers.value(0).second.trimmed())));
        }
        if (c.handled) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return m_recorder.handledCount() == handledBefore + 1; }));
        }
    }
    // Nothing was handed over for the cases that must not start any handling.
    EXPECT_EQ(m_recorder.handledCount(), 1);
    EXPECT_EQ(m_recorder.handledCopy().value(0).second, QStringList{QStringLiteral("E1")});
}

TEST_F(WebhookServerTest, PathAccountWinsOverTheDefaultAccount)
{
    setDefaultAccount(accountA);
    startServer();
    const QByteArray body = eventsBody({QStringLiteral("B1")});
    // The default route takes the default account's secret.
    EXPECT_EQ(post("/webhook", body, signedWith(body, secretA))->status, 200);
    // The path's account is resolved, never the default one.
    EXPECT_EQ(post("/webhook/bbbb0002", body, signedWith(body, secretA))->status, 401);
    EXPECT_EQ(post("/webhook/bbbb0002?from=line", body, signedWith(body, secretB))->status, 200);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.handledCount() == 2; }));
    const auto handled = m_recorder.handledCopy();
    EXPECT_EQ(handled[0].first, accountA);
    EXPECT_EQ(handled[1].first, accountB);
}

TEST_F(WebhookServerTest, HealthAndTheRoutesThatDoNotExist)
{
    startServer(); // no default account, and the route table does not matter here
    const auto health = send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->reason, "OK");
    EXPECT_EQ(health->body, R"({"status":"ok","service":"vorsk"})");
    EXPECT_EQ(health->body, WebhookServer::healthBody());
    EXPECT_EQ(health->header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(health->header("Content-Length"), QByteArray::number(health->body.size()));

    const QByteArray misses[] = {
        "POST /health HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        "HEAD /health HTTP/1.1\r\n\r\n",
        "GET /webhook HTTP/1.1\r\n\r\n",
        "POST /webhook/ HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        "POST /webhook/a/b HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        "GET /favicon.ico HTTP/1.1\r\n\r\n",
    };
    for (const QByteArray &request : misses) {
        const auto response = send(request);
        ASSERT_TRUE(response) << request.constData();
        EXPECT_EQ(response->status, 404) << request.constData();
    }
    EXPECT_TRUE(messages(LogLevel::Warning).isEmpty());
}

TEST_F(WebhookServerTest, KeepsAliveUnlessTheBodyWasLeftUnread)
{
    startServer();
    const QByteArray body = eventsBody({QStringLiteral("K1")});
    LoopbackClient client;
    ASSERT_TRUE(client.connect(m_server->port()));
    // Pipelined: three requests in one write, answered in order on one connection.
    client.send(LoopbackClient::request("POST", "/webhook/aaaa0001", body, signedWith(body, secretA))
                + "GET /health HTTP/1.1\r\n\r\n"
                + LoopbackClient::request("POST", "/webhook/aaaa0001", body)); // unsigned: 401, body was read
    EXPECT_EQ(client.read()->status, 200);
    EXPECT_EQ(client.read()->status, 200);
    const auto unauthorized = client.read();
    ASSERT_TRUE(unauthorized);
    EXPECT_EQ(unauthorized->status, 401);
    EXPECT_EQ(unauthorized->header("Connection"), std::nullopt);
    // The 404 of an unknown account leaves the body unread: the connection ends.
    client.send(LoopbackClient::request("POST", "/webhook/zzzz9999", body));
    const auto notFound = client.read();
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->status, 404);
    EXPECT_EQ(notFound->header("Connection"), QByteArray("close"));
    EXPECT_TRUE(client.waitClosed());

    // A declared length over the cap is refused before any of the body is sent.
    ASSERT_TRUE(client.connect(m_server->port()));
    client.send("POST /webhook/aaaa0001 HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n");
    const auto tooLarge = client.read();
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->status, 413);
    EXPECT_TRUE(client.waitClosed());

    // An HTTP/1.0 client that asks for keep-alive gets it.
    ASSERT_TRUE(client.connect(m_server->port()));
    client.send("GET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    const auto http10 = client.read();
    ASSERT_TRUE(http10);
    EXPECT_EQ(http10->header("Connection"), QByteArray("keep-alive"));
    client.send("GET /health HTTP/1.0\r\n\r\n");
    EXPECT_EQ(client.read()->header("Connection"), QByteArray("close"));
    EXPECT_TRUE(client.waitClosed());
}

TEST_F(WebhookServerTest, ExpectContinueAndChunkedBodies)
{
    startServer();
    const QByteArray body = eventsBody({QStringLiteral("C1")});
    LoopbackClient client;
    ASSERT_TRUE(client.connect(m_server->port()));
    Headers expect = signedWith(body, secretA);
    expect.append(std::pair<QByteArray, QByteArray>("Expect", "100-continue"));
    // The head alone; the body follows only after the interim answer.
    const QByteArray request = LoopbackClient::request("POST", "/webhook/aaaa0001", body, expect);
    client.send(request.left(request.size() - body.size()));
    const auto interim = client.read();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    client.send(body);
    EXPECT_EQ(client.read()->status, 200);

    // An unknown account gets its final answer instead of the go-ahead.
    ASSERT_TRUE(client.connect(m_server->port()));
    client.send("POST /webhook/zzzz9999 HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(client.read()->status, 404);
    EXPECT_TRUE(client.waitClosed());

    // Any other expectation cannot be met.
    ASSERT_TRUE(client.connect(m_server->port()));
    client.send("POST /webhook/aaaa0001 HTTP/1.1\r\nExpect: something-else\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(client.read()->status, 417);

    // A chunked body is verified like any other.
    ASSERT_TRUE(client.connect(m_server->port()));
    const QByteArray first = body.left(20), second = body.mid(20);
    client.send("POST /webhook/aaaa0001 HTTP/1.1\r\nTransfer-Encoding: chunked\r\nX-Line-Signature: "
                + LineSignature::compute(body, secretA).toLatin1() + "\r\n\r\n" + QByteArray::number(first.size(), 16)
                + "\r\n" + first + "\r\n" + QByteArray::number(second.size(), 16) + "\r\n" + second + "\r\n0\r\n\r\n");
    EXPECT_EQ(client.read()->status, 200);

    // A chunked body is counted as it arrives and refused the moment it passes the cap.
    ASSERT_TRUE(client.connect(m_server->port()));
    client.send("POST /webhook/aaaa0001 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(client.send(chunk)); // exactly 1 MiB so far
    client.send("1\r\ny\r\n");
    const auto refused = client.read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_recorder.handledCount() == 2; }));
    EXPECT_EQ(m_recorder.forwardCount(), 2);
}

TEST_F(WebhookServerTest, AmbiguouslyFramedSignedRequestsAreRefused)
{
    startServer();
    const QByteArray hello = "hello";
    const QByteArray elloG = "elloG";
    const QByteArray signature = LineSignature::compute(elloG, secretA).toLatin1();
    const QByteArray requests[] = {
        // Read leniently, the lone CR swallows the "h" and the signed body is "elloG".
        "POST /webhook/aaaa0001 HTTP/1.1\r\nX-Line-Signature: " + signature + "\r\nContent-Length: 5\r\n\r" + hello
            + "G",
        "POST /webhook/aaaa0001 HTTP/1.1\r\nX-Line-Signature: " + signature
            + "\r\nTransfer-Encoding:\r\nContent-Length: 5\r\n\r\nelloG",
        "POST /webhook/aaaa0001 HTTP/1.0\r\nX-Line-Signature: " + signature
            + "\r\nX-Note: a\r\n b\r\nContent-Length: 5\r\n\r\nelloG",
    };
    for (const QByteArray &request : requests) {
        LoopbackClient client;
        ASSERT_TRUE(client.connect(m_server->port()));
        client.send(request);
        const auto response = client.read();
        ASSERT_TRUE(response) << request.constData();
        EXPECT_EQ(response->status, 400) << request.constData();
        EXPECT_TRUE(client.waitClosed()) << request.constData();
    }
    EXPECT_EQ(m_recorder.forwardCount(), 0);
    EXPECT_EQ(m_recorder.handledCount(), 0);

    // HTTP/1.0 with a chunked body is answered, and the connection then ends.
    const QByteArray body = eventsBody({QStringLiteral("T1")});
    LoopbackClient client;
    ASSERT_TRUE(client.connect(m_server->port()));
    client.send("POST /webhook/aaaa0001 HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n"
                "X-Line-Signature: "
                + LineSignature::compute(body, secretA).toLatin1() + "\r\n\r\n" + QByteArray::number(body.size(), 16)
                + "\r\n" + body + "\r\n0\r\n\r\n");
    const auto answered = client.read();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(answered->header("Connection"), QByteArray("close"));
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_recorder.handledCount() == 1; }));
}

TEST_F(WebhookServerTest, HeaderLimitsAnswer431)
{
    startServer();
    QByteArray manyFields = "GET /health HTTP/1.1\r\n";
    for (int i = 0; i < 1001; ++i)
        manyFields += "X-" + QByteArray::number(i) + ": 1\r\n";
    QByteArray fewEnough = "GET /health HTTP/1.1\r\n";
    for (int i = 0; i < 1000; ++i)
        fewEnough += "X-" + QByteArray::number(i) + ": 1\r\n";
    const struct
    {
        const char *name;
        QByteArray request;
        int status;
    } cases[] = {
        {"one field of 81,920 bytes", "GET /health HTTP/1.1\r\nX: " + QByteArray(81920 - 1, 'v') + "\r\n\r\n", 200},
        {"one field over 81,920 bytes", "GET /health HTTP/1.1\r\nX: " + QByteArray(81920, 'v') + "\r\n\r\n", 431},
        {"header list over 81,920 bytes",
         "GET /health HTTP/1.1\r\nA: " + QByteArray(41000, 'v') + "\r\nB: " + QByteArray(41000, 'v') + "\r\n\r\n",
         431},
        {"1,000 fields", fewEnough + "\r\n", 200},
        {"1,001 fields", manyFields + "\r\n", 431},
        {"garbage", "\x16\x03\x01 hello\r\n\r\n", 400},
    };
    for (const auto &c : cases) {
        LoopbackClient client;
        ASSERT_TRUE(client.connect(m_server->port()));
        client.send(c.request);
        const auto response = client.read();
        ASSERT_TRUE(response) << c.name;
        EXPECT_EQ(response->status, c.status) << c.name;
        if (c.status != 200) {
            EXPECT_TRUE(client.waitClosed()) << c.name;
        }
    }
}

TEST_F(WebhookServerTest, SlowClientsAreCutOff)
{
    WebhookServer::Hardening h = quick();
    h.headerTimeout = std::chrono::milliseconds(300);
    h.bodyTimeout = std::chrono::milliseconds(300);
    startServer(h);

    // Connected but silent: closed without a word.
    LoopbackClient silent;
    ASSERT_TRUE(silent.connect(m_server->port()));
    // Half a head: 408.
    LoopbackClient slowHead;
    ASSERT_TRUE(slowHead.connect(m_server->port()));
    slowHead.send("POST /webhook/aaaa0001 HTTP/1.1\r\nContent-Le");
    // The head but only part of the body: the body could not be collected, 413.
    LoopbackClient slowBody;
    ASSERT_TRUE(slowBody.connect(m_server->port()));
    slowBody.send("POST /webhook/aaaa0001 HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789");

    const auto headAnswer = slowHead.read();
    ASSERT_TRUE(headAnswer);
    EXPECT_EQ(headAnswer->status, 408);
    EXPECT_TRUE(slowHead.waitClosed());
    const auto bodyAnswer = slowBody.read();
    ASSERT_TRUE(bodyAnswer);
    EXPECT_EQ(bodyAnswer->status, 413);
    EXPECT_TRUE(slowBody.waitClosed());
    EXPECT_FALSE(silent.read(2000));
    EXPECT_TRUE(silent.waitClosed(100));

    // An idle kept-alive connection has no time-out of its own.
    LoopbackClient idle;
    ASSERT_TRUE(idle.connect(m_server->port()));
    idle.send("GET /health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(idle.read()->status, 200);
    QThread::msleep(700);
    idle.send("GET /health HTTP/1.1\r\n\r\n");
    const auto again = idle.read();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
}

TEST_F(WebhookServerTest, ConnectionCapClosesTheLongestIdleOrRefuses)
{
    WebhookServer::Hardening h = quick();
    h.maxConnections = 3;
    startServer(h);
    std::vector<LoopbackClient> idle(3);
    for (auto &client : idle) {
        ASSERT_TRUE(client.connect(m_server->port()));
        client.send("GET /health HTTP/1.1\r\n\r\n");
        ASSERT_EQ(client.read()->status, 200);
        QThread::msleep(20); // so that the first one is the longest idle
    }
    // A fourth connection takes the place of the longest idle one.
    LoopbackClient fourth;
    ASSERT_TRUE(fourth.connect(m_server->port()));
    fourth.send("GET /health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(fourth.read()->status, 200);
    EXPECT_TRUE(idle[0].waitClosed());
    idle[1].send("GET /health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(idle[1].read()->status, 200);

    // With every slot busy in the middle of a request, a newcomer is refused.
    std::vector<LoopbackClient> busy(3);
    for (auto &client : busy) {
        ASSERT_TRUE(client.connect(m_server->port()));
        client.send("GET /health HTTP/1.1\r\nX-Slow:");
    }
    // The busy ones pushed out the idle ones, one each.
    EXPECT_TRUE(idle[1].waitClosed());
    EXPECT_TRUE(idle[2].waitClosed());
    EXPECT_TRUE(fourth.waitClosed());
    LoopbackClient refused;
    ASSERT_TRUE(refused.connect(m_server->port()));
    refused.send("GET /health HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(refused.read(2000));
    // The busy ones are still served once they finish their heads.
    busy[0].send(" 1\r\n\r\n");
    EXPECT_EQ(busy[0].read()->status, 200);
}

TEST_F(WebhookServerTest, WarningsFromOutsideAreRateLimitedAndEscaped)
{
    WebhookServer::Hardening h = quick();
    h.warningBurst = 2;
    h.warningWindow = std::chrono::milliseconds(400);
    startServer(h);
    const QByteArray body = eventsBody({QStringLiteral("W1")});
    // A line break and an overlong identifier from the caller's path.
    EXPECT_EQ(post("/webhook/evil%0A%5Bwebhook%5D%20fake", body)->status, 404);
    EXPECT_EQ(post("/webhook/" + QByteArray(100, 'z'), body)->status, 404);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(post("/webhook/zzzz" + QByteArray::number(i), body)->status, 404);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(post("/webhook/aaaa0001", body)->status, 401);

    const QString summaryUnknown = QStringLiteral("收到未知帳號的 webhook：0.4 秒內另有 5 筆未逐筆記錄");
    const QString summarySignature = QStringLiteral("簽章驗證失敗，丟棄請求：0.4 秒內另有 1 筆未逐筆記錄");
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const auto lines = messages(LogLevel::Warning);
        return lines.contains(summaryUnknown) && lines.contains(summarySignature);
    }));
    const QString signatureLine = QStringLiteral("簽章驗證失敗，丟棄請求（%1 bytes）").arg(body.size());
    const QStringList expected = {
        QStringLiteral("收到未知帳號的 webhook：evil\\u000a[webhook] fake"),
        QStringLiteral("收到未知帳號的 webhook：") + QString(64, u'z') + QStringLiteral("…"),
        signatureLine,
        signatureLine,
    };
    QStringList lines = messages(LogLevel::Warning);
    lines.removeAll(summaryUnknown);
    lines.removeAll(summarySignature);
    EXPECT_EQ(lines, expected);

    // A new window logs again.
    EXPECT_EQ(post("/webhook/zzzz9", body)->status, 404);
    EXPECT_EQ(messages(LogLevel::Warning).last(), QStringLiteral("收到未知帳號的 webhook：zzzz9"));
}

// The hand-over: a handler that waits on a gate stands for a slow processor.
class WebhookHandoverTest : public WebhookServerTest
{
protected:
    QCoro::Task<void> handle(QString account, LineWebhookBody body) override
    {
        const QString first = body.events.value(0).webhookEventId.value_or(QString());
        if (account == accountA && first == QStringLiteral("E0"))
            co_await m_gate.future();
        if (first == QStringLiteral("E5"))
            throw std::runtime_error("the processor failed");
        co_await WebhookServerTest::handle(account, std::move(body));
    }

    QPromise<void> m_gate;
};

TEST_F(WebhookHandoverTest, AnswersAtOnceAndHandsOverInOrder)
{
    m_gate.start();
    startServer();
    LoopbackClient client;
    ASSERT_TRUE(client.connect(m_server->port()));
    for (int i = 0; i < 20; ++i) {
        const QByteArray body = eventsBody({QStringLiteral("E%1").arg(i), QStringLiteral("E%1b").arg(i)});
        client.send(LoopbackClient::request("POST", "/webhook/aaaa0001", body, signedWith(body, secretA)));
        // Answered while the first body still waits at the gate.
        ASSERT_EQ(client.read()->status, 200) << i;
    }
    // Another account is not held up by the first one's slow handler.
    const QByteArray other = eventsBody({QStringLiteral("B0")});
    EXPECT_EQ(post("/webhook/bbbb0002", other, signedWith(other, secretB))->status, 200);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.handledCount() == 1; }));
    EXPECT_EQ(m_recorder.handledCopy()[0].first, accountB);

    m_gate.finish();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.handledCount() == 20; }));
    QStringList order;
    for (const auto &[account, ids] : m_recorder.handledCopy()) {
        if (account == accountA)
            order.append(ids.join(u'+'));
    }
    QStringList expected;
    for (int i = 0; i < 20; ++i) {
        if (i != 5) // the handler that failed did not change anything else
            expected.append(QStringLiteral("E%1+E%1b").arg(i));
    }
    EXPECT_EQ(order, expected);
}

TEST_F(WebhookServerTest, ChecksRunSideBySideAndHandOverInArrivalOrder)
{
    HeldCheck held;
    holdTheSlowBody(held);
    startServer();
    const QByteArray slow = eventsBody({QStringLiteral("SLOW")});
    const QByteArray fast = eventsBody({QStringLiteral("FAST")});
    const QByteArray other = eventsBody({QStringLiteral("OTHER")});
    LoopbackClient first;
    ASSERT_TRUE(first.connect(m_server->port()));
    first.send(LoopbackClient::request("POST", "/webhook/aaaa0001", slow, signedWith(slow, secretA)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return held.started.load(); }));

    // While that check is held, the server goes on with everything else.
    EXPECT_EQ(send("GET /health HTTP/1.1\r\n\r\n")->status, 200);
    EXPECT_EQ(post("/webhook/bbbb0002", other, signedWith(other, secretB))->status, 200);
    EXPECT_EQ(post("/webhook/aaaa0001", fast, signedWith(fast, secretA))->status, 200);
    // The other account is handed its body; the later body of the first account
    // waits for the one that arrived before it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.handledCount() == 1; }));
    EXPECT_EQ(m_recorder.handledCopy()[0].second, QStringList{QStringLiteral("OTHER")});
    EXPECT_FALSE(TestSupport::waitUntil([&] { return m_recorder.handledCount() > 1; }, 300));

    held.release.release();
    EXPECT_EQ(first.read()->status, 200);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.handledCount() == 3; }));
    const auto handled = m_recorder.handledCopy();
    EXPECT_EQ(handled[1].second, QStringList{QStringLiteral("SLOW")});
    EXPECT_EQ(handled[2].second, QStringList{QStringLiteral("FAST")});
}

// Two connections kept open at once are served by the two network threads.
// Bodies of one account sent over them one after the other reach the intake
// in the order they were sent, whichever thread took them; and bodies handed
// over through the queue keep their order of arrival across the threads.
TEST_F(WebhookServerTest, BothNetworkThreadsTakeOneAccountsBodiesInTheirOrder)
{
    QMutex lock;
    QStringList taken;
    QSet<QThread *> threads;
    QSet<QString> names;
    m_intakeThen = [&](const QString &, const LineWebhookBody &body, WebhookTarget::IntakeDone done) {
        {
            QMutexLocker l(&lock);
            taken.append(body.events.value(0).webhookEventId.value_or(QString()));
            threads.insert(QThread::currentThread());
            names.insert(QThread::currentThread()->objectName());
        }
        done(true);
    };
    startServer();
    LoopbackClient clients[2];
    for (auto &client : clients)
        ASSERT_TRUE(client.connect(m_server->port()));
    QStringList sent;
    for (int i = 0; i < 10; ++i) {
        const QString id = QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0'));
        LoopbackClient &client = clients[i % 2];
        client.send(signedRequest("/webhook/aaaa0001", eventsBody({id}), secretA));
        const auto answer = client.read();
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->status, 200) << i;
        sent.append(id);
    }
    QMutexLocker l(&lock);
    EXPECT_EQ(taken, sent);
    EXPECT_EQ(threads.size(), 2);
    EXPECT_EQ(names, QSet<QString>{serverThread});
}

TEST_F(WebhookServerTest, HandOverKeepsTheOrderOfArrivalAcrossNetworkThreads)
{
    HeldCheck held;
    holdTheSlowBody(held);
    startServer();
    // Opened before any other, so each has a network thread of its own.
    LoopbackClient first;
    LoopbackClient second;
    ASSERT_TRUE(first.connect(m_server->port()));
    ASSERT_TRUE(second.connect(m_server->port()));
    const QByteArray slow = eventsBody({QStringLiteral("SLOW")});
    const QByteArray fast = eventsBody({QStringLiteral("FAST")});
    first.send(signedRequest("/webhook/aaaa0001", slow, secretA));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return held.started.load(); }));
    second.send(signedRequest("/webhook/aaaa0001", fast, secretA));
    const auto fastAnswer = second.read();
    ASSERT_TRUE(fastAnswer);
    EXPECT_EQ(fastAnswer->status, 200);
    // The later body waits for the one that arrived before it.
    EXPECT_FALSE(TestSupport::waitUntil([&] { return m_recorder.handledCount() > 0; }, 300));
    held.release.release();
    EXPECT_EQ(first.read()->status, 200);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_recorder.handledCount() == 2; }));
    const auto handled = m_recorder.handledCopy();
    EXPECT_EQ(handled[0].second, QStringList{QStringLiteral("SLOW")});
    EXPECT_EQ(handled[1].second, QStringList{QStringLiteral("FAST")});
}

TEST_F(WebhookServerTest, StartStopAndASecondStart)
{
    startServer();
    const quint16 port = m_server->port();
    EXPECT_NE(port, 0);
    EXPECT_EQ(messages(LogLevel::Info), QStringList{QStringLiteral("HTTP 服務已啟動 127.0.0.1:%1").arg(port)});
    // A second start returns at once: no probe, no second line.
    const auto again = TestSupport::runCoro(m_server->start());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->hasValue());
    EXPECT_EQ(messages(LogLevel::Info).size(), 1);
    EXPECT_TRUE(TestSupport::runCoro(WebhookServer::probeLocal(port)).value_or(false));

    m_server->stop();
    EXPECT_FALSE(m_server->isRunning());
    LoopbackClient client;
    EXPECT_FALSE(client.connect(port));
    EXPECT_FALSE(TestSupport::runCoro(WebhookServer::probeLocal(port)).value_or(true));
    m_server->stop(); // harmless twice
    EXPECT_TRUE(messages(LogLevel::Error).isEmpty());
}

TEST_F(WebhookServerTest, StopDuringStartCancelsIt)
{
    m_server = std::make_unique<WebhookServer>(0, resolver(), *m_log, quick());
    auto starting = m_server->start(); // runs until its first wait
    m_server->stop();
    const auto result = TestSupport::runCoro(std::move(starting));
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->hasValue());
    EXPECT_EQ(result->error().kind, WebhookServerError::Kind::Cancelled);
    EXPECT_FALSE(m_server->isRunning());
}

// A port held by another process fails the start, whatever that process answers.
class PortTakenTest : public WebhookServerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(PortTakenTest, FailsWithTheTimeoutErrorAndLogsTheEnd)
{
    const bool answersLikeUs = GetParam();
    TestSupport::HttpStandIn other(answersLikeUs ? TestSupport::HttpStandIn::always(200, WebhookServer::healthBody())
                                                 : TestSupport::HttpStandIn::always(404));
    ASSERT_NE(other.port(), 0);
    EXPECT_EQ(TestSupport::runCoro(WebhookServer::probeLocal(other.port())).value_or(!answersLikeUs), answersLikeUs);

    m_server = std::make_unique<WebhookServer>(other.port(), resolver(), *m_log, quick());
    const auto result = TestSupport::runCoro(m_server->start());
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->hasValue());
    const WebhookServerError &error = result->error();
    EXPECT_EQ(error.kind, WebhookServerError::Kind::StartTimeout);
    EXPECT_EQ(error.domain, QStringLiteral("Vorsk"));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, QStringLiteral("HTTP 服務啟動逾時（port %1 可能被佔用）").arg(other.port()));
    EXPECT_FALSE(m_server->isRunning());
    const QStringList errors = messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("HTTP 服務結束："))) << errors[0].toStdString();
    EXPECT_TRUE(messages(LogLevel::Info).isEmpty());
    // The failed task stays in place: a second start does nothing.
    const auto again = TestSupport::runCoro(m_server->start());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->hasValue());
    EXPECT_FALSE(m_server->isRunning());
}

INSTANTIATE_TEST_SUITE_P(OtherProcess, PortTakenTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "AnswersWithOurMarker" : "AnswersSomethingElse"; });

TEST_F(WebhookServerTest, TheSecretProviderForm)
{
    Recorder seen;
    m_server = std::make_unique<WebhookServer>(
        0,
        [](const std::optional<QString> &account) -> std::optional<QString> {
            return account == QStringLiteral("known") ? std::optional(secretA) : std::nullopt;
        },
        [&seen](LineWebhookBody body) -> QCoro::Task<void> {
            QMutexLocker l(&seen.lock);
            seen.handled.append({QString(), {body.events.value(0).webhookEventId.value_or(QString())}});
            co_return;
        },
        *m_log, quick());
    ASSERT_TRUE(TestSupport::runCoro(m_server->start()).value_or(unexpected(WebhookServerError{})).hasValue());
    const QByteArray body = eventsBody({QStringLiteral("P1")});
    EXPECT_EQ(post("/webhook/known", body, signedWith(body, secretA))->status, 200);
    // Every account resolves; one without secret is refused for that reason.
    EXPECT_EQ(post("/webhook/other", body, signedWith(body, secretA))->status, 401);
    EXPECT_EQ(messages(LogLevel::Warning).last(), QStringLiteral("收到 webhook 但帳號尚未設定 Channel Secret"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return seen.handledCount() == 1; }));
}

// A secret waiting for LINE's word is tried after the stored one, on the
// network thread as on a worker, and the target hears of each request it
// verified; one that neither verifies is refused.
TEST_F(WebhookServerTest, APendingSecretVerifiesBesideTheStoredOne)
{
    const QString pending = QStringLiteral("1b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1b");
    for (const bool atHand : {false, true}) {
        std::atomic<int> verifiedWithPending{0};
        std::atomic<int> handled{0};
        m_server = std::make_unique<WebhookServer>(
            0,
            [&, atHand](const std::optional<QString> &) -> std::optional<WebhookTarget> {
                WebhookTarget target;
                target.secret = fixedSecret(secretA);
                target.pendingSecret = fixedSecret(pending);
                target.pendingVerified = [&verifiedWithPending] { ++verifiedWithPending; };
                target.intakeThen = [&handled](const LineWebhookBody &, WebhookTarget::IntakeDone done) {
                    ++handled;
                    done(true);
                };
                if (atHand) {
                    target.cachedSecret = [] {
                        return std::optional<std::optional<QString>>(std::in_place, secretA);
                    };
                }
                return target;
            },
            *m_log, quick());
        ASSERT_TRUE(TestSupport::runCoro(m_server->start()).value_or(unexpected(WebhookServerError{})).hasValue());
        const QByteArray body = eventsBody({QStringLiteral("P1")});
        EXPECT_EQ(post("/webhook/a", body, signedWith(body, secretA))->status, 200) << atHand;
        EXPECT_EQ(verifiedWithPending.load(), 0) << "the stored secret verified it";
        EXPECT_EQ(post("/webhook/a", body, signedWith(body, pending))->status, 200) << atHand;
        EXPECT_EQ(verifiedWithPending.load(), 1);
        EXPECT_EQ(post("/webhook/a", body, signedWith(body, secretB))->status, 401) << atHand;
        EXPECT_EQ(verifiedWithPending.load(), 1);
        EXPECT_EQ(handled.load(), 2);
        m_server.reset();
    }
}

} // namespace

// A keyring that does not answer holds up only the request that waits for it:
// the server's network thread reads no secret, so other requests are answered.
TEST_F(WebhookServerTest, ASecretThatIsSlowToReadHoldsUpOnlyItsOwnRequest)
{
    const auto waiting = postBehindAStalledSecret();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->status, 200);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_recorder.handledCount() == 2; }));
}

// The same with an intake that answers later: the secret that is not known
// without waiting is read on a worker, the one at hand on the network thread.
TEST_F(WebhookServerTest, ASecretNotAtHandIsReadOnAWorker)
{
    recordingIntakeThen();
    const auto waiting = postBehindAStalledSecret();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->status, 200);
    EXPECT_EQ(intakeThread(QStringLiteral("E-other")), serverThread);
    EXPECT_NE(intakeThread(QStringLiteral("E-waiting")), serverThread);
}

// 200 tells LINE the events will not come again, so it goes out only once the
// intake has them; an intake that could not take them is answered 503.
TEST_F(WebhookServerTest, TheAnswerWaitsForTheIntakeAndTellsOfItsFailure)
{
    QSemaphore entered;
    QSemaphore release;
    m_intake = [&](const QString &, const LineWebhookBody &body) {
        const QString first = body.events.value(0).webhookEventId.value_or(QString());
        if (first == QStringLiteral("E-held")) {
            entered.release();
            release.acquire();
        }
        return first != QStringLiteral("E-refused");
    };
    startServer();

    const QByteArray held = eventsBody({QStringLiteral("E-held")});
    std::optional<LoopbackClient::Response> heldResponse;
    std::thread first([&] { heldResponse = post("/webhook/aaaa0001", held, signedWith(held, secretA)); });
    ASSERT_TRUE(entered.tryAcquire(1, 5000)) << "the intake was never called";
    // Meanwhile the server answers others.
    const QByteArray refused = eventsBody({QStringLiteral("E-refused")});
    const auto refusedResponse = post("/webhook/aaaa0001", refused, signedWith(refused, secretA));
    ASSERT_TRUE(refusedResponse);
    EXPECT_EQ(refusedResponse->status, 503);
    EXPECT_EQ(messages(LogLevel::Warning), QStringList{QStringLiteral("webhook 事件無法保存，已請 LINE 重送")});
    EXPECT_FALSE(heldResponse) << "answered before the intake had the events";

    release.release();
    first.join();
    ASSERT_TRUE(heldResponse);
    EXPECT_EQ(heldResponse->status, 200);
    // With an intake, nothing goes the in-memory way as well.
    EXPECT_EQ(m_recorder.handledCount(), 0);
}

// Many connections at once into a real journal: every event answered 200 is
// in it exactly once, nothing refused is, and each connection's events keep
// their order. Small bodies and bodies large enough to be read in many parts.
TEST_F(WebhookServerTest, ConcurrentIntakeLosesAndDoublesNothing)
{
    auto journal = WebhookJournal::open(path(QStringLiteral("intake.sqlite")));
    ASSERT_TRUE(journal);
    std::shared_ptr<WebhookJournal> intake = *journal;
    m_intake = [intake](const QString &, const LineWebhookBody &body) {
        return intake->append(body.events, QDateTime::currentDateTimeUtc()).hasValue();
    };
    concurrentIntakeLosesAndDoublesNothing(intake);
}

// An intake that answers later: a writer thread of its own appends what it
// was given to the journal, a batch at a time, and answers each body after
// its append, on its own thread.
class JournalWriter
{
public:
    explicit JournalWriter(std::shared_ptr<WebhookJournal> journal)
        : m_journal(std::move(journal)), m_thread([this] { run(); })
    {
    }
    ~JournalWriter()
    {
        {
            QMutexLocker l(&m_lock);
            m_stopping = true;
        }
        m_wake.wakeAll();
        m_thread.join();
    }
    void take(const LineWebhookBody &body, WebhookTarget::IntakeDone done)
    {
        {
            QMutexLocker l(&m_lock);
            m_queue.append({body.events, std::move(done)});
        }
        m_wake.wakeAll();
    }

private:
    void run()
    {
        QMutexLocker l(&m_lock);
        while (true) {
            while (m_queue.isEmpty() && !m_stopping)
                m_wake.wait(&m_lock);
            if (m_queue.isEmpty())
                return;
            auto batch = std::exchange(m_queue, {});
            l.unlock();
            for (auto &[events, done] : batch)
                done(m_journal->append(events, QDateTime::currentDateTimeUtc()).hasValue());
            l.relock();
        }
    }

    std::shared_ptr<WebhookJournal> m_journal;
    QMutex m_lock;
    QWaitCondition m_wake;
    QList<std::pair<QList<LineEvent>, WebhookTarget::IntakeDone>> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

TEST_F(WebhookServerTest, ConcurrentIntakeThatAnswersLaterLosesAndDoublesNothing)
{
    auto journal = WebhookJournal::open(path(QStringLiteral("intake.sqlite")));
    ASSERT_TRUE(journal);
    auto writer = std::make_shared<JournalWriter>(*journal);
    m_intakeThen = [writer](const QString &, const LineWebhookBody &body, WebhookTarget::IntakeDone done) {
        writer->take(body, std::move(done));
    };
    concurrentIntakeLosesAndDoublesNothing(*journal);
    m_server->stop();
}

void WebhookServerTest::concurrentIntakeLosesAndDoublesNothing(const std::shared_ptr<WebhookJournal> &intake)
{
    startServer();

    constexpr int connections = 8;
    constexpr int perConnection = 24;
    QMutex lock;
    QStringList accepted;
    int refused = 0;
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            LoopbackClient client;
            if (!client.connect(m_server->port()))
                return;
            const bool toB = c % 2 == 1;
            for (int i = 0; i < perConnection; ++i) {
                const QString id = QStringLiteral("C%1-%2").arg(c).arg(i, 3, 10, QLatin1Char('0'));
                QByteArray body = eventsBody({id, id + u'b'});
                if (i % 6 == 5) // well over one read of the connection
                    body = body.left(body.size() - 1) + ",\"padding\":\"" + QByteArray(300 * 1024, 'p') + "\"}";
                const bool forged = i % 5 == 4;
                const QString secret = toB != forged ? secretB : secretA;
                client.send(LoopbackClient::request("POST", toB ? "/webhook/bbbb0002" : "/webhook/aaaa0001", body,
                                                    signedWith(body, secret)));
                const auto answer = client.read();
                QMutexLocker locker(&lock);
                if (answer && answer->status == 200 && !forged)
                    accepted << id << id + u'b';
                else if (answer && answer->status == 401 && forged)
                    ++refused;
            }
        });
    }
    for (auto &t : clients)
        t.join();
    EXPECT_EQ(refused, connections * (perConnection / 5));

    const auto waiting = intake->next(0, 10000);
    ASSERT_TRUE(waiting);
    QStringList journalled;
    for (const auto &entry : *waiting)
        journalled.append(entry.event.webhookEventId.value_or(QString()));
    // Nothing doubled, nothing lost, nothing refused let in.
    QStringList sortedJournal = journalled;
    sortedJournal.sort();
    accepted.sort();
    EXPECT_EQ(sortedJournal, accepted);
    EXPECT_EQ(accepted.size(), connections * (perConnection - perConnection / 5) * 2);
    // Each connection's events in the order it sent them.
    for (int c = 0; c < connections; ++c) {
        const QString prefix = QStringLiteral("C%1-").arg(c);
        QStringList own;
        for (const QString &id : std::as_const(journalled)) {
            if (id.startsWith(prefix))
                own.append(id);
        }
        QStringList ordered = own;
        ordered.sort();
        EXPECT_EQ(own, ordered) << c;
    }
}

// An intake that answers later is answered in its own order, not the order
// the requests arrived in; while it holds its answers the server goes on with
// everything else, a refusal is answered 503, and each connection carries its
// next request afterwards.
TEST_F(WebhookServerTest, AnIntakeThatAnswersLaterIsAnsweredInItsOwnOrder)
{
    HeldIntakes held;
    m_intakeThen = [&](const QString &, const LineWebhookBody &body, WebhookTarget::IntakeDone done) {
        if (body.events.value(0).webhookEventId == QStringLiteral("E-now")) {
            done(true); // before the call returns
            return;
        }
        held.take(body, std::move(done));
    };
    startServer();

    std::vector<LoopbackClient> clients(3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(clients[i].connect(m_server->port()));
        const QByteArray body = eventsBody({QStringLiteral("E-%1").arg(i + 1)});
        clients[i].send(signedRequest("/webhook/aaaa0001", body, secretA));
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return held.count() == 3; }));
    const QByteArray now = eventsBody({QStringLiteral("E-now")});
    EXPECT_EQ(post("/webhook/bbbb0002", now, signedWith(now, secretB))->status, 200);
    EXPECT_EQ(send("GET /health HTTP/1.1\r\n\r\n")->status, 200);

    std::thread([done = held.done(QStringLiteral("E-3"))] { done(true); }).join();
    const auto third = clients[2].read();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 200);
    held.done(QStringLiteral("E-1"))(false);
    const auto first = clients[0].read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 503);
    EXPECT_EQ(first->header("Connection"), std::nullopt);
    EXPECT_EQ(messages(LogLevel::Warning), QStringList{QStringLiteral("webhook 事件無法保存，已請 LINE 重送")});
    held.done(QStringLiteral("E-2"))(true);
    const auto second = clients[1].read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    // Small bodies whose secret is at hand are taken on the server's thread.
    for (const char *id : {"E-1", "E-2", "E-3"})
        EXPECT_EQ(held.thread(QString::fromLatin1(id)), serverThread) << id;

    // A connection's next request waits for its own answer: a stray second
    // answer to the request before does not answer it.
    const QByteArray next = eventsBody({QStringLiteral("E-4")});
    clients[1].send(signedRequest("/webhook/aaaa0001", next, secretA));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return held.count() == 4; }));
    held.done(QStringLiteral("E-2"))(false);
    held.done(QStringLiteral("E-4"))(true);
    const auto fourth = clients[1].read();
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->status, 200);
    EXPECT_EQ(m_recorder.handledCount(), 0); // nothing went the in-memory way
}

// A connection that closes while its intake has not answered yet leaves
// nothing behind: the late answer goes nowhere and the server goes on.
TEST_F(WebhookServerTest, AConnectionThatClosesBeforeItsIntakeAnswersChangesNothingElse)
{
    HeldIntakes held;
    m_intakeThen = [&](const QString &, const LineWebhookBody &body, WebhookTarget::IntakeDone done) {
        held.take(body, std::move(done));
    };
    startServer();
    {
        LoopbackClient gone;
        ASSERT_TRUE(gone.connect(m_server->port()));
        gone.send(signedRequest("/webhook/aaaa0001", eventsBody({QStringLiteral("E-gone")}), secretA));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return held.count() == 1; }));
    }
    EXPECT_EQ(send("GET /health HTTP/1.1\r\n\r\n")->status, 200);
    held.done(QStringLiteral("E-gone"))(true);

    LoopbackClient later;
    ASSERT_TRUE(later.connect(m_server->port()));
    for (const char *id : {"E-later1", "E-later2"}) {
        later.send(signedRequest("/webhook/aaaa0001", eventsBody({QString::fromLatin1(id)}), secretA));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !held.thread(QString::fromLatin1(id)).isEmpty(); }));
        held.done(QString::fromLatin1(id))(true);
        const auto answer = later.read();
        ASSERT_TRUE(answer) << id;
        EXPECT_EQ(answer->status, 200) << id;
    }
}

// Intakes may answer after the server has stopped, and after it is gone:
// their answers find nothing to go to, and nothing is logged for them.
TEST_F(WebhookServerTest, IntakesThatAnswerAfterTheServerStoppedFindNothingToAnswer)
{
    HeldIntakes held;
    m_intakeThen = [&](const QString &, const LineWebhookBody &body, WebhookTarget::IntakeDone done) {
        held.take(body, std::move(done));
    };
    startServer();
    const QList<QByteArray> bodies = {eventsBody({QStringLiteral("E-a")}), eventsBody({QStringLiteral("E-b")}),
                                      largeEventsBody({QStringLiteral("E-big")})};
    std::vector<std::optional<LoopbackClient::Response>> answers(bodies.size());
    std::vector<std::thread> clients;
    for (qsizetype i = 0; i < bodies.size(); ++i)
        clients.emplace_back([&, i] { answers[i] = post("/webhook/aaaa0001", bodies[i], signedWith(bodies[i], secretA)); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return held.count() == 3; }));
    EXPECT_EQ(held.thread(QStringLiteral("E-a")), serverThread);
    EXPECT_NE(held.thread(QStringLiteral("E-big")), serverThread);

    m_server->stop();
    for (auto &client : clients)
        client.join();
    for (const auto &answer : answers)
        EXPECT_FALSE(answer); // closed without an answer
    std::thread([&] {
        held.done(QStringLiteral("E-a"))(true);
        held.done(QStringLiteral("E-b"))(false);
    }).join();
    m_server.reset();
    held.done(QStringLiteral("E-big"))(false);
    EXPECT_TRUE(messages(LogLevel::Warning).isEmpty());
}

// A large body is verified, decoded and handed over on a worker thread, so a
// slow one does not hold up the small ones, which the server's thread takes.
TEST_F(WebhookServerTest, ALargeBodyIsTakenOnAWorkerAndHoldsUpNoOther)
{
    HeldCheck held;
    holdTheSlowBody(held);
    recordingIntakeThen();
    startServer();
    const QByteArray slow = largeEventsBody({QStringLiteral("SLOW")});
    LoopbackClient first;
    ASSERT_TRUE(first.connect(m_server->port()));
    first.send(signedRequest("/webhook/aaaa0001", slow, secretA));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return held.started.load(); }));

    const QByteArray fast = eventsBody({QStringLiteral("FAST")});
    EXPECT_EQ(post("/webhook/aaaa0001", fast, signedWith(fast, secretA))->status, 200);
    EXPECT_EQ(send("GET /health HTTP/1.1\r\n\r\n")->status, 200);
    held.release.release();
    const auto answer = first.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(intakeThread(QStringLiteral("FAST")), serverThread);
    EXPECT_NE(intakeThread(QStringLiteral("SLOW")), serverThread);
    EXPECT_FALSE(intakeThread(QStringLiteral("SLOW")).isEmpty());
}


// A large body arrives in many reads, some of them cut in the middle of the
// body and one holding the start of the next request; the server takes the
// body whole (the same bytes go to the forwarding hook, the events to the
// intake) and the request behind it unharmed.
TEST_F(WebhookServerTest, ALargeBodyInPiecesArrivesWholeWithTheRequestBehindIt)
{
    recordingIntakeThen();
    startServer();
    const QByteArray large = largeEventsBody({QStringLiteral("L1"), QStringLiteral("L2")});
    const QByteArray small = eventsBody({QStringLiteral("S1")});
    const QByteArray bytes = LoopbackClient::request("POST", "/webhook/aaaa0001", large, signedWith(large, secretA))
                             + LoopbackClient::request("POST", "/webhook/aaaa0001", small, signedWith(small, secretA));
    LoopbackClient client;
    ASSERT_TRUE(client.connect(m_server->port()));
    // Uneven pieces, the last of them across the end of the large body.
    const qsizetype pieces[] = {100, 4093, 1, 65536, 70000, 12345};
    qsizetype sent = 0;
    for (int i = 0; sent < bytes.size(); ++i) {
        const qsizetype piece = qMin(pieces[i % std::size(pieces)], bytes.size() - sent);
        ASSERT_TRUE(client.send(bytes.mid(sent, piece)));
        sent += piece;
    }
    const auto first = client.read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    const auto second = client.read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    {
        QMutexLocker l(&m_recorder.lock);
        ASSERT_EQ(m_recorder.forwarded.size(), 2);
        EXPECT_TRUE(m_recorder.forwarded[0].first == large);
        EXPECT_TRUE(m_recorder.forwarded[1].first == small);
    }
    EXPECT_EQ(m_recorder.handledCopy(),
              (QList<std::pair<QString, QStringList>>{{accountA, {QStringLiteral("L1"), QStringLiteral("L2")}},
                                                      {accountA, {QStringLiteral("S1")}}}));
}

/*
 * Makes real TLS handshakes against small loopback servers and checks how they end: the socket
 * handed back encrypted, an error reported, or the connection closed with no callback. The servers
 * live on the test's own thread, so they and the queued outcomes advance only while its event loop
 * turns, which is why the checks wait for a condition first. A Record gathers what the callbacks
 * saw and on which thread they ran, and the servers' counters tell from the far end whether a
 * connection was closed.
 */
#include "TlsHandshakeThreads.h"

#include "Coro.h"
#include "HttpStandIn.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using TestSupport::TlsHandshakeThreads;
using TestSupport::HttpStandIn;

namespace {

// Accepts over TLS on this thread and answers "ping" with "pong"; counts the
// connections their peers closed, in the handshake or after.
class PongServer final : public QTcpServer
{
public:
    PongServer() { listen(QHostAddress::LocalHost); }

    quint16 port() const { return serverPort(); }

    int closed = 0;

protected:
    // The server's side of the handshake runs on the test's thread. The socket is a child of the
    // server and is not added to its pending connections.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setSslConfiguration(HttpStandIn::loopbackServerConfiguration());
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket] {
            if (socket->readAll() == "ping")
                socket->write("pong");
        });
        QObject::connect(socket, &QAbstractSocket::disconnected, this, [this] { ++closed; });
        socket->startServerEncryption();
    }
};

// Accepts and says nothing; counts the connections their peers closed.
class SilentServer
{
public:
    SilentServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal may stand for several connections, so the queue is drained.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++accepted;
                QObject::connect(socket, &QAbstractSocket::disconnected, socket, [this] { ++closed; });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server.serverPort(); }

    int accepted = 0;
    int closed = 0;

private:
    QTcpServer m_server;
};

// A loopback port bound and never listened on: connections to it are refused,
// and no test running beside this one can take it while it is held.
class RefusingPort
{
public:
    // The port in the zeroed address stays 0, which lets the system pick a free one; getsockname
    // then reads back which it was. If either call fails, m_port stays 0.
    RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_fd); }
    Q_DISABLE_COPY_MOVE(RefusingPort)

    quint16 port() const { return m_port; }

private:
    int m_fd;
    quint16 m_port = 0;
};

// What one handshake's callbacks saw. An empty outcome means `done` never ran, while an outcome
// with a null socket means it ran with a failure.
struct Record
{
    std::optional<TlsHandshakeThreads::Outcome> outcome;
    QThread *beganOn = nullptr;
    QThread *doneOn = nullptr;
};

// Both callbacks write to `record` by reference, the first of them on a handshake thread, so it
// must stay in place and alive until the outcome is in or the threads are gone.
std::shared_ptr<TlsHandshakeThreads::Handoff> connectTo(TlsHandshakeThreads &threads, quint16 port, QObject *receiver,
                                                        Record &record)
{
    return threads.start(
        new QSslSocket,
        [port, &record](QSslSocket &socket) {
            record.beganOn = QThread::currentThread();
            socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
            return true;
        },
        receiver,
        [&record](TlsHandshakeThreads::Outcome outcome) {
            record.doneOn = QThread::currentThread();
            record.outcome = std::move(outcome);
        });
}

TEST(TlsHandshakeThreads, HandshakesRunOnTheirThreadsAndEncryptedSocketsComeBack)
{
    HttpStandIn::trustLoopbackCertificate();
    PongServer server;
    QObject receiver;
    std::vector<std::unique_ptr<QSslSocket>> sockets;
    {
        TlsHandshakeThreads threads(2, QStringLiteral("handshake-test"));
        // Sized up front, so the references the callbacks hold are not moved by growth.
        std::vector<Record> records(6);
        for (Record &record : records)
            connectTo(threads, server.port(), &receiver, record);
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return std::all_of(records.begin(), records.end(), [](const Record &r) { return r.outcome.has_value(); });
        }));
        // Six handshakes share the two threads: the first two calls each start one, and the other
        // four take turns on them.
        EXPECT_EQ(threads.threadCount(), 2);
        for (Record &record : records) {
            ASSERT_NE(record.outcome->socket, nullptr) << record.outcome->errorString.toStdString();
            // The socket comes back without a parent, so the vector takes ownership to have it
            // deleted.
            sockets.emplace_back(record.outcome->socket);
            EXPECT_NE(record.beganOn, QThread::currentThread());
            EXPECT_EQ(record.doneOn, QThread::currentThread());
            EXPECT_EQ(sockets.back()->thread(), QThread::currentThread());
            EXPECT_EQ(sockets.back()->parent(), nullptr);
            EXPECT_TRUE(sockets.back()->isEncrypted());
        }
        // Checked on the first two since a new thread is started for each until the limit is
        // reached; records 0 and 2 would share one.
        EXPECT_NE(records[0].beganOn, records[1].beganOn);
    }
    // The sockets are the receiver's, on its thread, and outlive the threads
    // that made their handshakes.
    for (auto &socket : sockets) {
        QByteArray got;
        QObject::connect(socket.get(), &QIODevice::readyRead, socket.get(), [&] { got += socket->readAll(); });
        socket->write("ping");
        ASSERT_TRUE(TestSupport::waitUntil([&] { return got == "pong"; }));
    }
}

// Runs the failing handshakes one by one through the same threads, so a failure must also leave
// its thread fit for the next case.
TEST(TlsHandshakeThreads, AFailedHandshakeComesBackAsItsError)
{
    PongServer trusted;
    SilentServer silent;
    QTcpServer closing;
    QObject::connect(&closing, &QTcpServer::newConnection, &closing, [&] {
        while (QTcpSocket *socket = closing.nextPendingConnection())
            socket->close();
    });
    closing.listen(QHostAddress::LocalHost);
    const RefusingPort refusing;

    // `trust` picks the default configuration the socket is made under, and `begins` is what the
    // start callback returns.
    struct Case
    {
        const char *name;
        quint16 port;
        bool trust;
        bool begins;
        QAbstractSocket::SocketError error;
    };
    // In the last row the socket is never connected, so it still has the error value of a fresh
    // socket, and that is what is reported.
    const Case cases[] = {
        {"untrusted certificate", trusted.port(), false, true, QAbstractSocket::SslHandshakeFailedError},
        {"connection refused", refusing.port(), true, true, QAbstractSocket::ConnectionRefusedError},
        {"closed during the handshake", closing.serverPort(), true, true, QAbstractSocket::RemoteHostClosedError},
        {"could not begin", trusted.port(), true, false, QAbstractSocket::UnknownSocketError},
    };
    // Taken after the loopback certificate has been trusted, so this copy of the default
    // configuration includes it.
    const QSslConfiguration trusting = [] {
        HttpStandIn::trustLoopbackCertificate();
        return QSslConfiguration::defaultConfiguration();
    }();
    QSslConfiguration untrusting = trusting;
    // Putting the system's authorities in place of the whole list drops the loopback certificate
    // and leaves the other settings alike.
    untrusting.setCaCertificates(QSslConfiguration::systemCaCertificates());
    TlsHandshakeThreads threads(2, QStringLiteral("handshake-test"));
    QObject receiver;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the socket is made: a QSslSocket copies the default configuration when
        // it is constructed.
        QSslConfiguration::setDefaultConfiguration(c.trust ? trusting : untrusting);
        Record record;
        // The pointer turns null when the socket is deleted, which is how the test sees the
        // deletion happen on the other thread.
        QPointer<QSslSocket> socket = new QSslSocket;
        threads.start(
            socket,
            [&](QSslSocket &s) {
                if (!c.begins)
                    return false;
                s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), c.port);
                return true;
            },
            &receiver, [&](TlsHandshakeThreads::Outcome outcome) { record.outcome = std::move(outcome); });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return record.outcome.has_value(); }));
        EXPECT_EQ(record.outcome->socket, nullptr);
        EXPECT_EQ(record.outcome->error, c.error) << record.outcome->errorString.toStdString();
        // The failed socket was deleted where it failed.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return socket.isNull(); }));
    }
    // The default is shared by the whole process, so the trusting one is put back for whatever
    // runs next.
    QSslConfiguration::setDefaultConfiguration(trusting);
    EXPECT_EQ(silent.accepted, 0);
}

// Covers three ways for `done` not to run: an explicit cancel, a receiver destroyed first, and the
// threads destroyed with a handshake still under way.
TEST(TlsHandshakeThreads, ACancelledOrAbandonedHandshakeNeverComesBackAndItsConnectionCloses)
{
    HttpStandIn::trustLoopbackCertificate();
    SilentServer silent;
    PongServer answering;
    // Declared outside the block so that they outlive the threads, and a callback that came late
    // would still have a record to write to.
    Record cancelled;
    Record abandoned;
    Record stillAway;
    {
        TlsHandshakeThreads threads(2, QStringLiteral("handshake-test"));
        QObject receiver;
        auto handoff = connectTo(threads, silent.port(), &receiver, cancelled);
        connectTo(threads, silent.port(), &receiver, stillAway);
        // Both connections must have reached the server before the cancel, or there would be no
        // close for it to count.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return silent.accepted == 2; }));
        TlsHandshakeThreads::cancel(handoff);
        // One close out of two connections: the cancel has not touched the handshake beside it.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return silent.closed == 1; }));

        // A receiver gone before its socket is back: the encrypted socket that
        // comes back is closed instead.
        auto gone = std::make_unique<QObject>();
        connectTo(threads, answering.port(), gone.get(), abandoned);
        // The event loop has not run since the start, so the receiver is gone before any outcome
        // can be delivered.
        gone.reset();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return answering.closed == 1; }));
        // The last one is still away as the threads go.
    }
    // The second close comes from the destructor of the threads, but the server notices it only
    // once its own event loop runs again.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return silent.closed == 2; }));
    // Gives an outcome still queued for this thread its chance to arrive before the records are
    // checked for being empty.
    QCoreApplication::processEvents();
    EXPECT_FALSE(cancelled.outcome);
    EXPECT_FALSE(abandoned.outcome);
    EXPECT_FALSE(stillAway.outcome);
}

} // namespace

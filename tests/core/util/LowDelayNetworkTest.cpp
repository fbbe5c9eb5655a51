#include "core/util/LowDelayNetwork.h"

#include "core/line/LineClient.h"
#include "core/server/HttpFetch.h"

#include "Coro.h"
#include "LineStandIn.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

using namespace Ostrel;
using TestSupport::LineStandIn;

namespace {

// Says which side of a socket must carry the port: a client's socket has the server's port as its
// peer, the server's accepted socket has it as its local one.
enum class End { Local, Peer };

// Ports are stored in network byte order, hence ntohs(). Other address families give 0, which
// matches no port a server listens on.
quint16 portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    return 0;
}

// The connected TCP sockets of this process whose local or peer port is `port`,
// each with whether Nagle's algorithm is off on it.
QList<bool> noDelayOfSockets(End end, quint16 port)
{
    QList<bool> found;
    const QStringList names = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const int fd = name.toInt();
        int protocol = 0;
        socklen_t length = sizeof protocol;
        // The call fails for descriptors that are not sockets, such as files and pipes; the
        // protocol then sorts out UNIX and UDP sockets.
        if (getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || protocol != IPPROTO_TCP)
            continue;
        sockaddr_storage address{};
        socklen_t addressLength = sizeof address;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        // A listening socket has no peer and is dropped here; it shares its local port with the
        // accepted sockets and would otherwise be reported among them.
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue;
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &addressLength);
        if (portOf(end == End::Peer ? peer : address) != port)
            continue;
        int noDelay = 0;
        // getsockopt() writes the length back, so it is set anew before each use.
        length = sizeof noDelay;
        getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
        found.append(noDelay != 0);
    }
    return found;
}

// The address is taken by value because a coroutine keeps its own copy of such parameters across
// the wait. The manager is only referred to and must outlive the task.
QCoro::Task<bool> postThrough(QNetworkAccessManager &network, QUrl url)
{
    const QNetworkRequest request = HttpFetch::request(url);
    auto sending = HttpFetch::send(network, "POST", request, QByteArrayLiteral("{\"events\":[]}"),
                                   std::chrono::milliseconds(5000));
    const HttpFetch::Result result = co_await sending;
    co_return result.status == 200;
}

} // namespace

// The client's end of each kept-alive connection has Nagle's algorithm off once
// an exchange went over it; the stand-in's ends (other sockets of the process)
// are left as they were.
TEST(LowDelayNetworkTest, ConnectionsOfTheLineClientSendWithoutDelay)
{
    LineStandIn line;
    LineClient client([] { return std::optional<QString>(QStringLiteral("token")); }, line.endpoints());
    for (int i = 0; i < 3; ++i) {
        const auto sent = TestSupport::runCoro(client.startLoading(QStringLiteral("U1"), 20));
        ASSERT_TRUE(sent && sent->hasValue());
    }
    const QList<bool> clientEnds = noDelayOfSockets(End::Peer, quint16(line.apiUrl().port()));
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(clientEnds.isEmpty()); // the stand-in keeps connections open
    for (const bool off : clientEnds)
        EXPECT_TRUE(off);
    for (const bool off : noDelayOfSockets(End::Local, quint16(line.apiUrl().port())))
        EXPECT_FALSE(off);
}

TEST(LowDelayNetworkTest, ProbesAndForwardsSendWithoutDelayWhereAPlainManagerWouldNot)
{
    LineStandIn peer;
    peer.setRequireAuthorization(false);
    const quint16 port = quint16(peer.apiUrl().port());
    QUrl url = peer.apiUrl();
    url.setPath(QStringLiteral("/forward"));

    // A plain manager leaves the option off: what the check below would see
    // without ours.
    {
        // Lives in a scope of its own, because destroying the manager closes its connection.
        QNetworkAccessManager plain;
        const auto answered = TestSupport::runCoro(postThrough(plain, url));
        ASSERT_TRUE(answered && *answered);
        const QList<bool> ends = noDelayOfSockets(End::Peer, port);
        ASSERT_EQ(ends.size(), 1);
        EXPECT_FALSE(ends.first());
    }
    // The plain connection has to be gone before the next part, which expects exactly one socket
    // towards this port.
    TestSupport::waitUntil([&] { return noDelayOfSockets(End::Peer, port).isEmpty(); });

    HttpFetch::TransientClient transient;
    // Two posts but one socket afterwards: the second travelled over the kept connection, which
    // still has the option set.
    for (int i = 0; i < 2; ++i) {
        const auto answered = TestSupport::runCoro(postThrough(*transient, url));
        ASSERT_TRUE(answered && *answered);
    }
    const QList<bool> ends = noDelayOfSockets(End::Peer, port);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_TRUE(ends.first());
}

// Only sockets towards the given port are changed.
TEST(LowDelayNetworkTest, LeavesSocketsToOtherPortsAlone)
{
    LineStandIn first;
    LineStandIn second;
    first.setRequireAuthorization(false);
    second.setRequireAuthorization(false);
    QNetworkAccessManager plain;
    QUrl a = first.apiUrl();
    QUrl b = second.apiUrl();
    // Leaves one open connection to each server, both made by the same plain manager and so both
    // still with the option off.
    ASSERT_TRUE(TestSupport::runCoro(postThrough(plain, a)).value_or(false));
    ASSERT_TRUE(TestSupport::runCoro(postThrough(plain, b)).value_or(false));

    // The result counts sockets that were changed, not those that match the port, which is why a
    // repeated call gives 0.
    EXPECT_EQ(LowDelayNetwork::disableNagleTowards(quint16(a.port())), 1);
    EXPECT_EQ(noDelayOfSockets(End::Peer, quint16(a.port())), QList<bool>{true});
    EXPECT_EQ(noDelayOfSockets(End::Peer, quint16(b.port())), QList<bool>{false});
    // Nothing left to change the second time.
    EXPECT_EQ(LowDelayNetwork::disableNagleTowards(quint16(a.port())), 0);
}

#include "core/util/LowDelayNetwork.h"

#include <QNetworkReply>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

namespace Ostrel {

namespace {

std::optional<quint16> peerPort(int fd)
{
    int protocol = 0;
    socklen_t length = sizeof protocol;
    if (getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || protocol != IPPROTO_TCP)
        return std::nullopt;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
        return std::nullopt; // not connected (a listener, or a connect under way)
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port);
    return std::nullopt;
}

quint16 portOf(const QUrl &url)
{
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return quint16(url.port(secure ? 443 : 80));
}

} // namespace

int LowDelayNetwork::disableNagleTowards(quint16 port)
{
    DIR *directory = opendir("/proc/self/fd");
    if (!directory)
        return 0;
    const int own = dirfd(directory);
    int set = 0;
    while (const dirent *entry = readdir(directory)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        const int socket = int(fd);
        if (peerPort(socket) != port)
            continue;
        int noDelay = 0;
        socklen_t length = sizeof noDelay;
        if (getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) != 0 || noDelay != 0)
            continue;
        noDelay = 1;
        if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) == 0)
            ++set;
    }
    closedir(directory);
    return set;
}

QNetworkReply *LowDelayNetwork::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    const QUrl url = request.url();
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0
        && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return reply;
    const quint16 port = portOf(url);
    const auto apply = [port] { disableNagleTowards(port); };
    // Qt's HTTP thread waits for the handlers of `encrypted` before it writes
    // the first request of a TLS connection.
    connect(reply, &QNetworkReply::encrypted, reply, apply, Qt::DirectConnection);
    // A plain connection gets it once its first request is sent, which leaves
    // in one write anyway (HTTP/1.1 writes head and body together). Only a
    // request that opened a connection looks: a request on a kept-alive
    // connection would read the whole descriptor table for nothing, on every
    // request.
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
        const auto connecting = std::make_shared<bool>(false);
        connect(reply, &QNetworkReply::socketStartedConnecting, reply, [connecting] { *connecting = true; });
        connect(reply, &QNetworkReply::requestSent, reply, [connecting, apply] {
            if (std::exchange(*connecting, false))
                apply();
        });
    }
    return reply;
}

} // namespace Ostrel

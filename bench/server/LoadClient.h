#pragma once

// The loopback load generator of the server benchmarks: blocking HTTP/1.1
// keep-alive clients on 127.0.0.1 (the tests' LoopbackClient), one thread per
// connection, every run bounded by a request count and a deadline.

#include "LoopbackClient.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <optional>

namespace BenchSupport {

using TestSupport::LoopbackClient;

// Sends and reads one answer, connecting first when the client is not
// connected; the status, or nothing when the connection failed or ended (the
// client is then closed, so the next exchange reconnects). A server that
// announces the end of the connection is followed.
std::optional<int> exchange(LoopbackClient &client, quint16 port, const QByteArray &request, int timeoutMs = 10000);

struct LoadResult
{
    qint64 ok = 0;       // answers with the expected status
    qint64 failed = 0;   // other answers, resets, time-outs
    double seconds = 0;
    QList<double> latenciesUs; // of the expected answers, sorted

    double perSecond() const { return seconds > 0 ? double(ok) / seconds : 0; }
    double percentile(double p) const;
};

// Runs `connections` keep-alive clients that send `request` again and again
// until `maxRequests` have been sent in all or the time is up.
LoadResult runLoad(quint16 port, const QByteArray &request, int expectedStatus, int connections,
                   std::chrono::milliseconds duration, qint64 maxRequests);

// One POST with Content-Length and the given extra header lines.
inline QByteArray postRequest(const QByteArray &target, const QByteArray &body,
                              const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    return LoopbackClient::request("POST", target, body, headers);
}

} // namespace BenchSupport

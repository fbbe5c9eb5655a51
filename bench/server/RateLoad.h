#pragma once

// A load generator for the intake benchmark: keep-alive HTTP/1.1 connections on
// 127.0.0.1 driven from a few epoll threads (not a thread per connection), each
// connection with one request in flight, sent again as soon as its answer is
// in. Cheap enough per request that the server, not the client, is measured.

#include <QByteArray>

#include <chrono>
#include <vector>

namespace BenchSupport {

struct RateResult
{
    long long ok = 0;     // answers with the expected status
    long long failed = 0; // other answers, resets, connections that failed
    double seconds = 0;
    std::vector<double> latenciesUs; // of the expected answers, sorted
    double clientCpuSeconds = 0; // taken by the load threads themselves

    double perSecond() const { return seconds > 0 ? double(ok) / seconds : 0; }
    double percentile(double p) const;
};

// Runs `connections` connections spread over `threads` threads until
// `maxRequests` answers are in or `duration` is over.
RateResult driveLoad(unsigned short port, const QByteArray &request, int expectedStatus, int connections,
                     int threads, std::chrono::milliseconds duration, long long maxRequests);

} // namespace BenchSupport

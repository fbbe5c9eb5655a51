#pragma once

// The loopback load generator of the server benchmarks: blocking HTTP/1.1
// keep-alive clients on 127.0.0.1, one thread per connection, every run bounded
// by a request count and a deadline.

#include <QByteArray>
#include <QList>

#include <chrono>
#include <optional>

namespace BenchSupport {

class LoadClient
{
public:
    LoadClient() = default;
    ~LoadClient();
    LoadClient(const LoadClient &) = delete;
    LoadClient &operator=(const LoadClient &) = delete;

    bool connect(quint16 port);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    bool send(const QByteArray &bytes);
    // The status of one answer (its body skipped by Content-Length), or nothing
    // when the connection ends or nothing comes within the time.
    std::optional<int> readStatus(int timeoutMs = 10000);
    // Sends and reads one answer, reconnecting first when the connection was closed.
    std::optional<int> exchange(quint16 port, const QByteArray &request);

private:
    bool fill(int timeoutMs);

    int m_fd = -1;
    QByteArray m_buffer;
};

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

// One request with Content-Length and the given extra header lines.
QByteArray postRequest(const QByteArray &target, const QByteArray &body, const QList<std::pair<QByteArray, QByteArray>> &headers);

} // namespace BenchSupport

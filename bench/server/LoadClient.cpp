#include "LoadClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace BenchSupport {

LoadClient::~LoadClient()
{
    close();
}

bool LoadClient::connect(quint16 port)
{
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only, always
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    return true;
}

void LoadClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
}

bool LoadClient::send(const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return m_fd >= 0;
}

bool LoadClient::fill(int timeoutMs)
{
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char chunk[65536];
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n <= 0)
        return false;
    m_buffer.append(chunk, qsizetype(n));
    return true;
}

std::optional<int> LoadClient::readStatus(int timeoutMs)
{
    if (m_fd < 0)
        return std::nullopt;
    qsizetype headEnd;
    while ((headEnd = m_buffer.indexOf("\r\n\r\n")) < 0) {
        if (!fill(timeoutMs))
            return std::nullopt;
    }
    const QByteArray head = m_buffer.left(headEnd);
    const int status = head.mid(9, 3).toInt();
    qsizetype length = 0;
    bool closing = false;
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray lower = line.trimmed().toLower();
        if (lower.startsWith("content-length:"))
            length = lower.mid(15).trimmed().toLongLong();
        else if (lower == "connection: close")
            closing = true;
    }
    while (m_buffer.size() < headEnd + 4 + length) {
        if (!fill(timeoutMs))
            return std::nullopt;
    }
    m_buffer.remove(0, headEnd + 4 + length);
    if (closing)
        close();
    return status;
}

std::optional<int> LoadClient::exchange(quint16 port, const QByteArray &request)
{
    if (m_fd < 0 && !connect(port))
        return std::nullopt;
    if (!send(request)) {
        close();
        return std::nullopt;
    }
    const auto status = readStatus();
    if (!status)
        close();
    return status;
}

double LoadResult::percentile(double p) const
{
    if (latenciesUs.isEmpty())
        return 0;
    const qsizetype index = qMin(latenciesUs.size() - 1, qsizetype(p / 100.0 * double(latenciesUs.size())));
    return latenciesUs[index];
}

LoadResult runLoad(quint16 port, const QByteArray &request, int expectedStatus, int connections,
                   std::chrono::milliseconds duration, qint64 maxRequests)
{
    using Clock = std::chrono::steady_clock;
    std::atomic<qint64> issued = 0;
    std::mutex lock;
    LoadResult total;
    const auto started = Clock::now();
    const auto deadline = started + duration;
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&] {
            LoadClient client;
            QList<double> latencies;
            qint64 ok = 0, failed = 0;
            while (Clock::now() < deadline && issued.fetch_add(1) < maxRequests) {
                const auto t0 = Clock::now();
                const auto status = client.exchange(port, request);
                const auto t1 = Clock::now();
                if (status == expectedStatus) {
                    ++ok;
                    latencies.append(std::chrono::duration<double, std::micro>(t1 - t0).count());
                } else {
                    ++failed;
                }
            }
            std::lock_guard guard(lock);
            total.ok += ok;
            total.failed += failed;
            total.latenciesUs += latencies;
        });
    }
    for (auto &t : threads)
        t.join();
    total.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::sort(total.latenciesUs.begin(), total.latenciesUs.end());
    return total;
}

QByteArray postRequest(const QByteArray &target, const QByteArray &body,
                       const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    QByteArray out = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

} // namespace BenchSupport

/*
 * Generates HTTP load on the loopback interface from a few threads, each running its own epoll
 * loop over a fixed share of the connections. A connection has at most one request under way: it
 * is sent, its answer is parsed out of the received bytes, and the next request starts at once on
 * the same socket. The threads share only the counter of issued requests and the deadline while
 * they run. Each adds its tallies and its own CPU time to the total under a lock when its last
 * connection falls idle, and the latencies are sorted after the join.
 */
#include "RateLoad.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include <ctime>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace BenchSupport {

namespace {

using Clock = std::chrono::steady_clock;

// One slot of a worker, reused for request after request. The socket outlives a single exchange,
// while the other fields are reset when the next one begins; fd is -1 whenever no socket is open.
struct Connection
{
    int fd = -1;
    size_t sent = 0;
    std::string received;
    Clock::time_point startedAt;
    bool inFlight = false;
};

// Only the text is lowered, so the prefix has to be given in lower case.
bool iequalsPrefix(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// The answer at the front of `buffer`: its status, its length in bytes and
// whether the server closes after it; length 0 while it is not complete.
struct Answer
{
    int status = 0;
    size_t length = 0;
    bool close = false;
};

Answer parseAnswer(const std::string &buffer)
{
    Answer answer;
    const size_t headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos || buffer.size() < 12)
        return answer;
    // The status follows the nine characters of "HTTP/1.1 ", and the size check above guarantees
    // its three digits are there.
    answer.status = std::atoi(buffer.c_str() + 9);
    size_t contentLength = 0;
    // Starts after the status line. In an answer without header fields this already lies past
    // headEnd, so the loop does not run.
    size_t line = buffer.find("\r\n") + 2;
    while (line < headEnd) {
        const size_t next = buffer.find("\r\n", line);
        const std::string_view field(buffer.data() + line, next - line);
        if (iequalsPrefix(field, "content-length:"))
            contentLength = size_t(std::atoll(std::string(field.substr(15)).c_str()));
        else if (iequalsPrefix(field, "connection:") && field.find("lose") != std::string_view::npos)
            answer.close = true;
        line = next + 2;
    }
    // The length stays 0 until the whole body is in, and callers go by the length, not by the
    // status, which may be set already. With the blank line found at 40 and a Content-Length of 2,
    // the answer is complete at 46 bytes.
    if (buffer.size() < headEnd + 4 + contentLength)
        return answer;
    answer.length = headEnd + 4 + contentLength;
    return answer;
}

int connectTo(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The connect above blocks until it is settled; only then does the socket become non-blocking,
    // as the edge-triggered loop needs. TCP_NODELAY keeps the tail of a request from waiting for
    // an acknowledgement.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

} // namespace

double RateResult::percentile(double p) const
{
    if (latenciesUs.empty())
        return 0;
    // The cap matters at p = 100: with 1000 latencies, 50 gives index 500, but 100 would give
    // 1000, one past the end.
    const size_t index = std::min(latenciesUs.size() - 1, size_t(p / 100.0 * double(latenciesUs.size())));
    return latenciesUs[index];
}

RateResult driveLoad(unsigned short port, const QByteArray &request, int expectedStatus, int connections,
                     int threads, std::chrono::milliseconds duration, long long maxRequests)
{
    std::atomic<long long> issued = 0;
    std::mutex lock;
    RateResult total;
    const auto started = Clock::now();
    const auto deadline = started + duration;
    const std::string_view bytes(request.constData(), size_t(request.size()));

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<Connection> own;
            // Deals the connections out in turn: 16 over 2 threads gives one the even numbers and
            // the other the odd ones, 8 each.
            for (int c = t; c < connections; c += threads)
                own.emplace_back();
            const int poll = ::epoll_create1(EPOLL_CLOEXEC);
            std::vector<double> latencies;
            latencies.reserve(1 << 16);
            long long ok = 0, failed = 0;
            // Counts this thread's connections with a request in flight. The event loop ends when
            // it reaches 0, so each change of inFlight has to be matched here.
            int busy = 0;

            // Opens the connection when needed and sends the next request; false
            // when no further request may be sent.
            const auto begin = [&](size_t index) -> bool {
                Connection &c = own[index];
                // The time is checked before a number is drawn. A number once drawn is spent, even
                // if the connect below then fails.
                if (Clock::now() >= deadline || issued.fetch_add(1) >= maxRequests)
                    return false;
                if (c.fd < 0) {
                    c.fd = connectTo(port);
                    if (c.fd < 0) {
                        ++failed;
                        return false;
                    }
                    epoll_event event{};
                    // Registered once for both directions and edge-triggered, so no epoll_ctl is
                    // needed between requests. In return, pump has to go on until the socket would
                    // block, or no further event may come.
                    event.events = EPOLLIN | EPOLLOUT | EPOLLET;
                    event.data.u64 = index;
                    ::epoll_ctl(poll, EPOLL_CTL_ADD, c.fd, &event);
                }
                c.sent = 0;
                c.received.clear();
                c.inFlight = true;
                // Taken after any connect, so the latency covers the request and its answer but
                // not the opening of the connection.
                c.startedAt = Clock::now();
                ++busy;
                return true;
            };
            const auto drop = [&](size_t index) {
                Connection &c = own[index];
                if (c.fd >= 0) {
                    ::epoll_ctl(poll, EPOLL_CTL_DEL, c.fd, nullptr);
                    ::close(c.fd);
                }
                c.fd = -1;
                // An answered connection has already been taken off the busy count, so dropping it
                // must not lower the count again.
                if (c.inFlight) {
                    c.inFlight = false;
                    --busy;
                }
            };
            // Writes what is left of the request and reads what has come of the
            // answer; an answered connection goes on with its next request.
            const auto pump = [&](size_t index) {
                Connection &c = own[index];
                char buffer[16384];
                while (c.inFlight) {
                    while (c.sent < bytes.size()) {
                        // MSG_NOSIGNAL turns a write to a closed connection into an error here
                        // instead of a SIGPIPE that would end the process.
                        const ssize_t n = ::send(c.fd, bytes.data() + c.sent, bytes.size() - c.sent, MSG_NOSIGNAL);
                        if (n > 0) {
                            c.sent += size_t(n);
                            continue;
                        }
                        // The socket's buffer is full. The answer is still looked for below, and
                        // the event for renewed room brings pump back to send from c.sent on.
                        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                            break;
                        // A connection lost in mid-request is not reopened: pump returns without
                        // calling begin, so the slot stays idle for the rest of the run.
                        ++failed;
                        drop(index);
                        return;
                    }
                    bool answered = false;
                    while (!answered) {
                        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                            return;
                        if (n <= 0) {
                            ++failed; // closed or reset before the answer
                            drop(index);
                            return;
                        }
                        c.received.append(buffer, size_t(n));
                        const Answer answer = parseAnswer(c.received);
                        if (answer.length == 0)
                            continue;
                        const double us =
                            std::chrono::duration<double, std::micro>(Clock::now() - c.startedAt).count();
                        c.inFlight = false;
                        --busy;
                        if (answer.status == expectedStatus) {
                            ++ok;
                            latencies.push_back(us);
                        } else {
                            ++failed;
                        }
                        // With the descriptor back at -1, begin opens a new connection for the
                        // next request.
                        if (answer.close)
                            drop(index);
                        answered = true;
                    }
                    if (!begin(index))
                        return;
                }
            };

            for (size_t i = 0; i < own.size(); ++i) {
                if (begin(i))
                    pump(i);
            }
            epoll_event events[64];
            while (busy > 0) {
                // The wait is limited to 100 ms so that the time limit below is checked even when
                // no socket stirs.
                const int n = ::epoll_wait(poll, events, 64, 100);
                for (int i = 0; i < n; ++i)
                    pump(size_t(events[i].data.u64));
                // No request starts after the deadline; those already sent get up to 10 more
                // seconds.
                if (Clock::now() > deadline + std::chrono::seconds(10))
                    break; // answers that never came count as failed
            }
            for (size_t i = 0; i < own.size(); ++i) {
                if (own[i].inFlight)
                    ++failed;
                drop(i);
            }
            ::close(poll);
            // The clock covers this thread alone. The intake benchmark subtracts the sum from the
            // CPU time of its process, which also runs the server.
            timespec cpu{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            std::lock_guard guard(lock);
            total.clientCpuSeconds += double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
            total.ok += ok;
            total.failed += failed;
            total.latenciesUs.insert(total.latenciesUs.end(), latencies.begin(), latencies.end());
        });
    }
    for (auto &w : workers)
        w.join();
    // Runs until the last thread has ended, so the wait for late answers counts towards the time
    // behind the rate.
    total.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::sort(total.latenciesUs.begin(), total.latenciesUs.end());
    return total;
}

} // namespace BenchSupport

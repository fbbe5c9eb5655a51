/*
 * Drives a server with blocking clients, one thread per connection, and times each exchange from
 * before the send until the answer is read. The threads draw on one shared request counter and one
 * deadline, keep their tallies to themselves while running, and merge them under a lock as they
 * end. The latencies are sorted only after every thread is joined, and the percentile relies on
 * that order.
 */
#include "LoadClient.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace BenchSupport {

std::optional<int> exchange(LoopbackClient &client, quint16 port, const QByteArray &request, int timeoutMs)
{
    if (!client.isConnected() && !client.connect(port))
        return std::nullopt;
    if (!client.send(request)) {
        client.close();
        return std::nullopt;
    }
    const auto answer = client.read(timeoutMs);
    if (!answer) {
        client.close();
        return std::nullopt;
    }
    if (answer->header("connection").value_or(QByteArray()).compare("close", Qt::CaseInsensitive) == 0)
        client.close();
    return answer->status;
}

double LoadResult::percentile(double p) const
{
    if (latenciesUs.isEmpty())
        return 0;
    // The cap keeps p = 100 inside the list: of 200 latencies, 99 gives index 198, while 100 gives
    // 200, cut to 199.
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
            LoopbackClient client;
            QList<double> latencies;
            qint64 ok = 0, failed = 0;
            // The deadline is tested first, so a late thread takes no number. The counter may run
            // past maxRequests, but no more exchanges than that start.
            while (Clock::now() < deadline && issued.fetch_add(1) < maxRequests) {
                const auto t0 = Clock::now();
                const auto status = exchange(client, port, request);
                const auto t1 = Clock::now();
                // An exchange that got no answer returns an empty optional, which equals no status
                // and so counts as failed.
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

} // namespace BenchSupport
